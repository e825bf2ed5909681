// A Hudson base that another program wrote to after one of our postings was
// interrupted (its journal, posting/journal.h, no longer matches the base):
// what of the posting the base holds, and how the base is made consistent
// again without touching the other program's messages (the contract of
// posting::Reconciler, posting/journal_recovery.h).
//
// Our update writes, in this order: the MSGINFO.BBS counters in place (the
// highest number X, the total and the board's total raised by one), the
// MSGIDX.BBS record at n, the MSGTXT.BBS blocks, the MSGHDR.BBS record at n
// and the MSGTOIDX.BBS record at n (n: the record count of the three
// parallel files before). A kill leaves a prefix of these; another program
// then appends its messages at each file's end, numbered from the highest
// on. So the parallel files hold, from record n on, our record (or not: a
// prefix of MSGIDX, MSGHDR, MSGTOIDX) and then the same number j of the
// other program's records each. What is done:
//
//   our records at n             done
//   ---------------------------  ------------------------------------------
//   all three, not deleted       kept as they are (kPostingKept)
//   none                         the counters lowered by one if they count
//                                the posting (kPostingNeutralised), else
//                                nothing (kNothingLeft)
//   some, or marked deleted      the parallel files put back in step: a
//   already                      deleted placeholder inserted at n in each
//                                file that lacks our record (the records
//                                after it move up one, their bytes
//                                unchanged), ours marked deleted where it
//                                is, then the counters lowered by one if
//                                they count it (kPostingNeutralised)
//
// Our text blocks are left unreferenced where no header of ours points at
// them. The deleted marks are the format's own (records.h): the header's
// attribute bit 0 (an inserted header is ours, deleted, with no text
// block), MSGIDX.BBS number 65535, MSGTOIDX.BBS "* Deleted *".
//
// Whether the counters count the posting: with k the other program's
// headers after ours that are not deleted (k_b on our board), O the
// journal's counters before and C the current ones, C.total = O.total + k
// + 1 (and likewise our board's) says they count it, C.total = O.total + k
// says they do not. When neither holds (the other program did more than
// append), the write order decides: our update raised the counters before
// writing any record, and a reconcile lowers them after marking every
// record, so a record of ours not yet deleted (or one still missing) means
// they count it; otherwise they are left as they are (and a line says so:
// the totals may then be one off, which the board's own tools mend), as no
// trace in the base tells a lowering made from one still to make.
//
// Each write is synced before the next, in the order above (MSGIDX.BBS,
// MSGHDR.BBS, MSGTOIDX.BBS, MSGINFO.BBS): a kill or a failed write at any
// point leaves a base that the next run's reconcile finishes, without
// counting anything twice.
//
// Refused, with nothing written (kNotReconciled: the journal is kept, its
// reason says why): a journal that is not one posting's update of a Hudson
// base, parallel files that do not have the form above (a partial record,
// more records than a base numbers, counts that are not our prefix plus j
// each), and any failed read, write or sync (with the operation and the
// host path; the next run tries again).
#ifndef VOCERAL_HUDSON_RECONCILE_H_
#define VOCERAL_HUDSON_RECONCILE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/env.h"
#include "posting/journal.h"
#include "posting/journal_recovery.h"

namespace hudson {

// The base's five files in the order of kBaseFileNames (records.h), open:
// read-only is enough to plan, reading and writing to reconcile.
struct ReconcileFiles {
  std::array<platform::File*, 5> files{};
  // The host path of file i, or of the journal for posting::kJournalFile.
  std::function<std::string(std::size_t)> host_path;
};

// One write of a reconcile: bytes at an offset of one file.
struct ReconcileWrite {
  std::size_t file = 0;  // index into ReconcileFiles::files
  std::uint64_t offset = 0;
  std::vector<std::uint8_t> bytes;
};

struct ReconcilePlan {
  // The outcome, the trace lines of what was found and what is done, and
  // for kNotReconciled the reason.
  posting::Reconciliation result;
  std::vector<ReconcileWrite> writes;  // in the order they are made
};

// Reads the base and works out the reconcile; writes nothing (so that
// hudson-dump tells what the next run does).
ReconcilePlan PlanReconcile(const posting::Journal& journal, bool record_committed,
                            const ReconcileFiles& files);

// PlanReconcile, then its writes, each synced before the next. A failed
// write or sync ends it with kNotReconciled ("Reconcile failed <n> Writing
// MsgHdr.BBS" and the operation and host path as its reason).
posting::Reconciliation Reconcile(const posting::Journal& journal, bool record_committed,
                                  const ReconcileFiles& files);

}  // namespace hudson

#endif  // VOCERAL_HUDSON_RECONCILE_H_
