// The journal on disk (journal.h): writing it before an update, and
// putting a base back from it, for a run's own failed update and for the
// update of a writer that was killed. One replay serves both.
#ifndef VOCERAL_POSTING_JOURNAL_RECOVERY_H_
#define VOCERAL_POSTING_JOURNAL_RECOVERY_H_

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"
#include "platform/failure.h"
#include "posting/journal.h"
#include "posting/message_base.h"

namespace posting {

// A file of the base, open for reading and writing, as the journal's
// entries name it.
struct JournalTarget {
  std::string_view file;        // the name the entries use ("MSGIDX.BBS")
  std::string_view trace_name;  // in trace lines ("MsgIdx.BBS")
  platform::File* handle = nullptr;
};

// Creates the journal at `path` (exclusively: kFileExists when any entry of
// that name is there, a link included), writes it and makes it durable (its
// data, then its directory entry). *created is set once the file exists.
// Returns the first failure.
platform::DosError WriteJournal(platform::Env& env, const std::string& path, const Journal& journal,
                                bool* created);

struct Replay {
  // The base is what the journal's update can have left: every file is at
  // least as long as before, holds nothing beyond the update's ranges, and
  // each byte of a range is the old one, the new one or (past the old
  // length) a zero. When not, nothing was written.
  bool matches = true;
  // The base was put back entirely (every changed file synced).
  bool restored = false;
  // One line per file that does not match ("Journal: MsgIdx.BBS holds
  // data beyond the update's append") or per failed step of the putting
  // back ("Rollback failed 5 Truncating MsgTxt.BBS").
  std::vector<std::string> lines;
};

// The check of ReplayJournal alone: whether the base matches, and the
// lines of what does not. Writes nothing (read-only targets do).
Replay CheckJournal(const Journal& journal, std::span<const JournalTarget> targets);

// Puts the base back to the journal's "before" when it matches: each file
// cut back to its old length and its old bytes written back where they
// differ, then synced; a file already as it was is not written. A step
// that fails leaves that file and goes on with the next. Never throws.
// An entry naming a file not among `targets` is a mismatch.
Replay ReplayJournal(const Journal& journal, std::span<const JournalTarget> targets);

enum class Recovery {
  kNoJournal,
  kRolledBack,         // an interrupted update was put back; journal removed
  kIncompleteRemoved,  // a journal cut short in its writing was removed
  kKept,               // base and journal left alone; see the reason
  kForeign,            // not this base's journal (JournalScope::kShared): left alone
  // The base holds the whole update of a journal with a record: the
  // posting happened; its record was stored and the journal removed.
  kCompleted,
};

// Who may write a journal of the given name.
enum class JournalScope {
  // Only writers that hold this base's lock: a journal there is this
  // base's, whatever it holds.
  kThisBase,
  // Writers of other bases too, under their own locks (the one name an
  // older version gave the journals of every JAM area of a directory). A
  // journal there is this base's only when it is whole and each of its
  // entries names one of the targets; one that is not whole, is of another
  // version, is not a regular file, cannot be read or names another file
  // may be another writer's, at work or gone: it is left alone (kForeign),
  // never removed, with a trace line that says why.
  kShared,
};

struct RecoveryResult {
  Recovery outcome = Recovery::kNoJournal;
  platform::Failure reason;  // for kKept
  // For kCompleted: whether the caller's own posting is still to be made
  // (PostingRecord::Recovered; true without a record hook).
  bool still_due = true;
};

// What a run would do with the journal at `journal_path` (the steps of
// RecoverInterruptedUpdate below, without any write: so hudson-dump tells
// what the next posting run does). kRolledBack: the journal matches the
// base and a replay puts it back; kCompleted: the journal has a record and
// the base holds its whole update, so the record is stored and the journal
// removed; kIncompleteRemoved: cut short, removed;
// kKept: see the reason. `lines` are the trace lines up to the verdict.
struct JournalExamination {
  Recovery outcome = Recovery::kNoJournal;
  std::vector<std::string> lines;
  platform::Failure reason;
  Journal journal;
};
JournalExamination ExamineJournal(platform::Env& env, const std::string& journal_path,
                                  std::span<const JournalTarget> targets, bool locked,
                                  JournalScope scope = JournalScope::kThisBase);

// With the base's files open and its lock taken (`locked`; false when the
// file system has no locks): when the base directory holds a journal
// (`journal_path`), replays it and removes it. Trace lines: "Journal found
// : <its name>", then "Interrupted update rolled back", "Journal
// incomplete, removed", or the reasons and "Journal kept, message base
// left as it is". Without a lock nothing shows that the journal's writer
// is gone, so the journal is kept; a journal name that is not a regular
// file (a link, a FIFO, a directory) is kept too, neither read nor
// removed. I/O failures keep the journal (as a
// partly done rollback still matches it, the next run does the rest).
// A journal with a record whose base holds the whole update is not rolled
// back: the record is stored (by `record`'s Recovered when given, else by
// StoreRecordedFile) and the journal removed, trace line "Interrupted
// posting completed"; a store that fails keeps the journal (the next run
// tries again). Raises only what the trace sink raises.
RecoveryResult RecoverInterruptedUpdate(platform::Env& env, TraceSink& trace,
                                        const std::string& journal_path,
                                        std::span<const JournalTarget> targets, bool locked,
                                        JournalScope scope = JournalScope::kThisBase,
                                        PostingRecord* record = nullptr);

// How long StoreRecordedFile waits for the file's claim.
inline constexpr int kRecordClaimWaitMs = 2000;

// Makes the file at `host_path` hold `bytes`: under its claim
// (platform/file_claim.h), waiting at most kRecordClaimWaitMs, it is read
// and, when it holds other bytes, replaced by the store
// (platform/file_replacement.h). A claim held by another run beyond the
// wait is kLockViolation, nothing written: that run has read the file and
// will replace it, so writing beside it could be lost or undo its decision;
// the caller keeps the journal and the run after tries again. A host
// without locks stores without a claim. *why names a failure.
platform::DosError StoreRecordedFile(platform::Env& env, const std::string& host_path,
                                     std::span<const std::uint8_t> bytes, platform::Failure* why);

// Whether the file at `host_path` holds exactly `bytes` (a read failure
// or a missing file: false).
bool FileHolds(platform::Env& env, const std::string& host_path,
               std::span<const std::uint8_t> bytes);

}  // namespace posting

#endif  // VOCERAL_POSTING_JOURNAL_RECOVERY_H_
