// PostMsg: appends one message to a Hudson message base under the shared
// region lock (1 byte at offset 407 of MSGINFO.BBS).
#ifndef VOCERAL_HUDSON_POST_MSG_H_
#define VOCERAL_HUDSON_POST_MSG_H_

#include <cstdint>
#include <string_view>

#include "doorkit/door_kit.h"
#include "hudson/records.h"

namespace hudson {

// Status codes of PostMsg.
enum PostStatus : std::uint16_t {
  kPosted = 0,
  kNotEnabled = 1,     // all six posting switches off; nothing touched
  kMsgInfoFailed = 2,  // MSGINFO.BBS missing, or reading, seeking or writing it failed; or the
                       // journal could not be written or removed, or was kept
  kMsgIdxFailed = 3,
  kMsgHdrFailed = 4,
  kMsgTxtFailed = 5,  // also: the text would start beyond block 65535 (the base must be packed)
  kMsgToIdxFailed = 6,
  kLockRefused = 7,
  kInvalidRequest = 8,  // board outside 1..200 or line count above 210
};

// Posts state.outgoing with entries 0..line_count of state.lines into the base
// whose five file names are `base_dir` + "MSGINFO.BBS" etc. Always sets entry 0
// to the program-identification line first. On any failure after the lock was
// taken the base is restored to its bytes before the call. Failures that no
// status covers (opening, record counts, closing) raise FatalIoError, after
// the lock has been released.
//
// Before the first write the call leaves a rollback journal (journal.h) in
// the base directory and removes it once every write is durable; a journal
// left by a writer that was killed is rolled back first (or, when the base
// is not what that writer can have left, the call leaves it all alone and
// returns kMsgInfoFailed). Text that would start beyond block 65535 of
// MSGTXT.BBS, which a header cannot point at, is refused with
// kMsgTxtFailed before anything is written.
//
// A termination request pending just before the lock is attempted ends the
// call there (RunExit, nothing written); from the lock to the closing of the
// files the call is a critical update with no check point in it.
[[nodiscard]] PostStatus PostMsg(doorkit::DoorKit& kit, PostingState& state,
                                 std::int16_t line_count, std::string_view base_dir);

}  // namespace hudson

#endif  // VOCERAL_HUDSON_POST_MSG_H_
