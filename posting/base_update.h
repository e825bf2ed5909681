// The one journaled update of a message base, whatever its format: the
// existence checks, the lock, the hot journal's recovery, the journal, the
// writes, the sync, the posting's record, the commit point and the rollback
// of a failed step (the protocol and the hot-journal rule: journal.h).
//
// A format supplies a BaseFormat: its files, its lock range, its journal's
// name and its plan (the update's ranges as journal entries, and the writes
// with their trace lines); this file does the rest, the same for every
// format.
//
// Phases: checks with no file open; the lock file open and the lock taken;
// the locked update; unlock and close. The lock is released before the files
// are closed on every path, and the lock file is opened exactly once per
// call (base_lock.h).
//
// Termination: a request pending when the lock is about to be taken (or
// arriving while another holder's lock is waited for) ends the call there,
// with nothing written. From the lock to the close of the files the call
// runs as a critical update and reaches no check point, so a request
// arriving meanwhile takes effect after the caller's next check point.
#ifndef VOCERAL_POSTING_BASE_UPDATE_H_
#define VOCERAL_POSTING_BASE_UPDATE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/failure.h"
#include "posting/base_lock.h"
#include "posting/journal.h"
#include "posting/journal_recovery.h"
#include "posting/message.h"
#include "posting/message_base.h"

namespace posting {

// A file of a base.
struct BaseFile {
  std::string name;           // as the configuration spells it: what is opened
  std::string entry_name;     // its name in the base directory: the journal's
  std::string trace_name;     // in trace lines
  PostStatus missing_status;  // when it is missing
  PostStatus status;          // when a step on it fails (its sync, say)
  // A file the format made, empty, for this update (a format whose message
  // is a file of its own: the exclusive creation is its claim). A call that
  // fails (refused, locked out, rolled back) removes it, once the files are
  // closed, when it is left empty and no journal of this call stays to name
  // it; a fatal error leaves it.
  bool remove_if_left_empty = false;
};

// The file index by which a step names the journal.
inline constexpr std::size_t kJournalFile = static_cast<std::size_t>(-1);

// A step of the update failed, or the base cannot take the message: the
// posting ends with `status`, and whatever the update wrote is rolled back.
// Raised by a format's plan and by the update's own steps.
struct StepFailure {
  PostStatus status;
  platform::DosError error;
  std::size_t file;       // the failing file's index, or kJournalFile
  std::string operation;  // the reason's step ("leer", "escribir", ...)
  // The trace line is "Error <n>" and this (which starts with a space), or,
  // for a refusal with no DOS error, this alone without its space.
  std::string suffix;
  std::string detail;  // the reason's detail, or empty
};

// Raises StepFailure when `error` is not kOk.
void CheckStep(platform::DosError error, PostStatus status, std::size_t file, std::string operation,
               std::string suffix, std::string detail = {});

// One write of the update: a part of one journal entry's new bytes, written
// at its place in the file.
struct PlannedWrite {
  PlannedWrite() = default;
  PlannedWrite(std::size_t entry_, std::size_t first_, std::size_t count_, PostStatus status_,
               std::string suffix_)
      : entry(entry_), first(first_), count(count_), status(status_), suffix(std::move(suffix_)) {}

  std::size_t entry = 0;  // index into the plan's journal entries
  std::size_t first = 0;  // the part: new_bytes[first, first + count)
  std::size_t count = 0;
  PostStatus status = kPosted;            // when it fails
  std::vector<std::string> trace_before;  // lines before the positioning
  std::string seek_suffix;                // the failure's suffix for it
  std::string trace_before_write;         // a line after it (empty: none)
  std::string suffix;                     // the failure's suffix for the write
  std::string trace_after;                // a line after the write (empty: none)
};

// Everything the update writes, worked out before its first write.
struct UpdatePlan {
  std::uint32_t number = 0;  // the new message's
  Journal journal;           // its ranges; the record is added by the update
  // In the order they are made; together they write every entry's new bytes.
  std::vector<PlannedWrite> writes;
};

// The base's files as the update has them open.
class OpenFiles {
 public:
  OpenFiles(platform::Env& env, std::span<const BaseFile> specs);
  OpenFiles(const OpenFiles&) = delete;
  OpenFiles& operator=(const OpenFiles&) = delete;
  ~OpenFiles();

  std::size_t size() const { return specs_.size(); }
  const BaseFile& spec(std::size_t i) const { return specs_[i]; }
  platform::File& operator[](std::size_t i) { return *files_[i]; }
  bool is_open(std::size_t i) const { return files_[i] != nullptr; }
  // The host path of file `i` (kJournalFile: the journal's), for reasons.
  std::string HostPath(std::size_t i) const;

  // Opens one file for reading and writing; failure is fatal, naming the
  // file's host path.
  void Open(std::size_t i);
  // Closes one file and returns what the close answered.
  platform::DosError CloseReporting(std::size_t i);
  // Closes every open file, ignoring failures (a failed or refused call's
  // way out, whose status or exception is what the caller is told).
  void CloseAllIgnoringErrors();

 private:
  friend class BaseUpdate;
  platform::Env& env_;
  std::span<const BaseFile> specs_;
  std::string journal_path_;
  std::vector<std::unique_ptr<platform::File>> files_;
};

// What a format supplies.
class BaseFormat {
 public:
  virtual ~BaseFormat() = default;
  // Every file of the base; [0] carries the lock and is opened first.
  virtual std::span<const BaseFile> Files() const = 0;
  // The base as the configuration names it, for the first trace line.
  virtual std::string Location() const = 0;
  virtual LockRange Lock() const = 0;
  // "byte 407 de MSGINFO.BBS": the lock, as the refusal's reason names it.
  virtual std::string LockName() const = 0;
  // The journal's name, beside the base's files.
  virtual std::string JournalPath() const = 0;
  // The journal's directory as the format listed it before the claim (a
  // format that lists it anyway), or null: the update then looks for the
  // journal, and for entries of its name in another letter case, among
  // those names instead of asking the host again
  // (Env::GetOwnEntryKindIn, Env::CreateExclusiveIn). The journal's name
  // must be one only this update makes.
  virtual const platform::DirectoryListing* JournalListing() const { return nullptr; }
  // The reason's detail for a missing file ("falta un archivo de la base").
  virtual std::string MissingFileDetail() const = 0;
  // The trace line before the other files are opened.
  virtual std::string OpeningTrace() const = 0;

  // Before anything is looked at: a request the base cannot take.
  virtual std::optional<PostResult> Refuse(platform::Env& /*env*/, TraceSink& /*trace*/,
                                           const Message& /*message*/) {
    return std::nullopt;
  }
  // Under the lock, with every file open: reads what it needs and works out
  // the update. Raises StepFailure for a failed step or a base that cannot
  // take the message; writes nothing.
  virtual UpdatePlan Plan(platform::Env& env, TraceSink& trace, const Message& message,
                          OpenFiles& files) = 0;
  // Whether Reconcile does the job (a format that has none keeps the
  // journal of an interrupted update that another program's writes have
  // overtaken).
  virtual bool Reconciles() const { return false; }
  // Under the lock, with every file open, when the journal of an
  // interrupted update no longer matches the base because another program
  // wrote to it since: the contract of posting::Reconciler
  // (journal_recovery.h). Raises nothing but what the trace sink raises.
  virtual Reconciliation Reconcile(platform::Env& /*env*/, TraceSink& /*trace*/,
                                   const Journal& /*journal*/, bool /*record_committed*/,
                                   OpenFiles& /*files*/) {
    return {};
  }
  // After the commit point, still under the lock: what the format adds that
  // is no part of the base (its failure is traced, never the posting's).
  virtual void AfterCommit(platform::Env& /*env*/, TraceSink& /*trace*/,
                           const UpdatePlan& /*plan*/) {}
};

// How long an update waits for another program's lock (base_lock.h).
struct UpdateOptions {
  int lock_wait_ms = kDefaultLockWaitMs;
};

// Posts `message` into the base `format` describes, with `record` (may be
// null) committed with it. Trace lines: "Message Base Location : " and the
// format's Location, the steps', and last "Finished PostMsg Function" or
// "Posting failed: status <n>" (the reason is the caller's to report, once).
// Returns the
// status, the number and, for every status but kPosted, the reason. A
// failure no status covers (opening, closing after a refused lock) raises
// FatalIoError after the lock was released and the base rolled back.
[[nodiscard]] PostResult PostWithJournal(platform::Env& env, TraceSink& trace, BaseFormat& format,
                                         const Message& message, PostingRecord* record,
                                         const UpdateOptions& options);

// A MessageBase made of a format.
class JournaledBase final : public MessageBase {
 public:
  JournaledBase(platform::Env& env, TraceSink& trace, std::unique_ptr<BaseFormat> format,
                UpdateOptions options)
      : env_(env), trace_(trace), format_(std::move(format)), options_(options) {}
  [[nodiscard]] PostResult Post(const Message& message, PostingRecord* record) override {
    return PostWithJournal(env_, trace_, *format_, message, record, options_);
  }

 private:
  platform::Env& env_;
  TraceSink& trace_;
  std::unique_ptr<BaseFormat> format_;
  UpdateOptions options_;
};

}  // namespace posting

#endif  // VOCERAL_POSTING_BASE_UPDATE_H_
