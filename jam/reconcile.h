// A JAM area that another program wrote to after a posting of ours was cut
// short (a toss into the area after the kill): what BaseFormat::Reconcile
// does for JAM (posting/journal_recovery.h, posting::Reconciler).
//
// The posting's update (post_msg.h) writes, in this order: the text at the
// .JDT file's end, the message header at the .JHR file's end, the index
// record at the .JDX file's end, the fixed header with ActiveMsgs and
// ModCounter raised. Another program that writes the area after a kill
// appends its messages after whatever the update left and counts them into
// ActiveMsgs as it found it. So, with O the journal's ActiveMsgs before the
// update, k the messages not deleted that the index gains after our place,
// and C the ActiveMsgs found:
//   - our header in place and indexed, C = O + k + 1: the posting is whole
//     (kPostingKept);
//   - our header in place and indexed, C = O + k: the fixed header was not
//     written: the header is marked deleted (kPostingNeutralised);
//   - our header in place and not indexed: marked deleted; it is counted
//     only when C = O + k + 1, and then ActiveMsgs is lowered by one;
//   - our header not in place: nothing of the posting is reachable; an
//     ActiveMsgs of O + k + 1 is lowered by one (kNothingLeft otherwise);
//   - a journal that is not the shape of our update, or a fixed header
//     without the signature or of another base number: kNotReconciled (the
//     journal is kept).
// An indexed header of ours whose ActiveMsgs fits neither count is kept
// when the record was committed or, as the other program may have deleted
// messages meanwhile, left as it is (kPostingKept, said in the trace).
// Every write raises ModCounter. The header is marked before ActiveMsgs is
// written, each synced, so that a second run over a half-done
// reconciliation (its header found marked) only finishes the count. Writes
// nothing else: the other program's messages, the text and the index are
// left as they are.
#ifndef VOCERAL_JAM_RECONCILE_H_
#define VOCERAL_JAM_RECONCILE_H_

#include "posting/base_update.h"
#include "posting/journal.h"
#include "posting/journal_recovery.h"

namespace jam {

// Files are the area's, open, in the order kHdr (.JHR), kTxt (.JDT), kIdx
// (.JDX) of post_msg.cc.
posting::Reconciliation ReconcileArea(const posting::Journal& journal, bool record_committed,
                                      posting::OpenFiles& files);

}  // namespace jam

#endif  // VOCERAL_JAM_RECONCILE_H_
