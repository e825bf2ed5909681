// The journal on disk (journal.h): writing it before an update, and
// putting a base back from it, for a run's own failed update and for the
// update of a writer that was killed. One replay serves both.
#ifndef VOCERAL_POSTING_JOURNAL_RECOVERY_H_
#define VOCERAL_POSTING_JOURNAL_RECOVERY_H_

#include <functional>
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
// With `listed` (the journal's directory as its format listed it), entries
// of the name in another letter case are looked for among its names
// (Env::CreateExclusiveIn). Returns the first failure.
platform::DosError WriteJournal(platform::Env& env, const std::string& path, const Journal& journal,
                                bool* created, const platform::DirectoryListing* listed = nullptr);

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
  // The posting was committed (the base holds its whole update and its
  // configuration the new schedule): the journal was removed, the base
  // kept as it is.
  kCommitted,
  // Another program wrote to the base after the interrupted update (the
  // base is no longer what the update can have left): the format
  // reconciled the two (Reconciler) and the journal was removed. Examined
  // only: the next run hands it to the format.
  kReconciled,
};

// What a format made of an interrupted update that another program's
// writes have overtaken (a toss into the area after the kill).
struct Reconciliation {
  enum class Outcome {
    kNotReconciled,  // nothing written; the journal is kept (reason)
    kPostingKept,    // the base holds the whole posting: it stands
    // What of the posting the base holds is marked deleted and uncounted,
    // in the format's own way; the other program's messages unchanged.
    kPostingNeutralised,
    kNothingLeft,  // nothing of the update is left to neutralise
  };
  Outcome outcome = Outcome::kNotReconciled;
  std::vector<std::string> lines;  // trace lines of what was found and done
  platform::Failure reason;        // for kNotReconciled
};

// Makes the base consistent after an interrupted update that another
// program's writes overtook: given the journal (all its entries name the
// base's files) and whether its record was committed. Writes only what
// the update wrote (its own records, marked deleted) and the counters,
// and syncs what it wrote; run again on what it left (a kill or a failure
// half way), it finishes the job without counting anything twice.
using Reconciler = std::function<Reconciliation(const Journal& journal, bool record_committed)>;

struct RecoveryResult {
  Recovery outcome = Recovery::kNoJournal;
  platform::Failure reason;  // for kKept
};

// What a run does with the journal at `journal_path` by the hot-journal rule
// (journal.h), without any write: so hudson-dump tells what the next posting
// run does. `lines` are the trace lines up to the verdict; `reason` is set
// for kKept. With `listed` (the journal's directory as its format listed
// it), the journal is looked for among its names (Env::GetOwnEntryKindIn).
struct JournalExamination {
  Recovery outcome = Recovery::kNoJournal;
  std::vector<std::string> lines;
  platform::Failure reason;
  Journal journal;
};
// `reconciles`: whether the base's format reconciles a base that another
// program wrote to since (kReconciled); otherwise such a journal is kept.
JournalExamination ExamineJournal(platform::Env& env, const std::string& journal_path,
                                  std::span<const JournalTarget> targets, bool locked,
                                  bool reconciles = false,
                                  const platform::DirectoryListing* listed = nullptr);

// With the base's files open and its lock taken (`locked`; false when the
// file system has no locks): applies the hot-journal rule (journal.h) to
// the journal at `journal_path`, if any. Trace lines: "Journal found :
// <its name>", then "Interrupted update rolled back", "Interrupted posting
// completed", "Journal incomplete, removed", or the reasons and "Journal
// kept, message base left as it is". A base that another program wrote to
// since the interrupted update goes to `reconcile` (when given): "Journal:
// the base changed since" and its lines, then "Interrupted posting kept",
// "Interrupted posting neutralised" or "Interrupted update left nothing",
// and the journal is removed. Without a lock nothing shows that the
// journal's writer is gone, so the journal is kept; a journal name that is
// not a regular file (a link, a FIFO, a directory) is kept too, neither
// read nor removed. I/O failures keep the journal (as a partly done
// rollback still matches it, the next run does the rest). Writes nothing
// but the base's files and the journal's removal. Raises only what the
// trace sink raises. `listed` as at ExamineJournal.
RecoveryResult RecoverInterruptedUpdate(platform::Env& env, TraceSink& trace,
                                        const std::string& journal_path,
                                        std::span<const JournalTarget> targets, bool locked,
                                        const Reconciler& reconcile = {},
                                        const platform::DirectoryListing* listed = nullptr);

// Whether the journal's record was committed: the file it names holds
// exactly its bytes (a journal without a record, a read failure or a
// missing file: false). Only reads.
bool RecordCommitted(platform::Env& env, const Journal& journal);

}  // namespace posting

#endif  // VOCERAL_POSTING_JOURNAL_RECOVERY_H_
