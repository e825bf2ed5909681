// The Hudson message base as a format of the one journaled update
// (posting/base_update.h): its five files, the lock on byte 407 of
// MSGINFO.BBS (records.h), and the plan of a posting.
#ifndef VOCERAL_HUDSON_POST_MSG_H_
#define VOCERAL_HUDSON_POST_MSG_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/env.h"
#include "posting/base_update.h"
#include "posting/message.h"
#include "posting/message_base.h"

namespace hudson {

// The posting statuses under the names of the Hudson files.
using PostStatus = posting::PostStatus;
inline constexpr PostStatus kPosted = posting::kPosted;
inline constexpr PostStatus kMsgInfoFailed = posting::kInfoFailed;
inline constexpr PostStatus kMsgIdxFailed = posting::kIndexFailed;
inline constexpr PostStatus kMsgHdrFailed = posting::kHeaderFailed;
inline constexpr PostStatus kMsgTxtFailed = posting::kTextFailed;
inline constexpr PostStatus kMsgToIdxFailed = posting::kRecipientIndexFailed;
inline constexpr PostStatus kLockRefused = posting::kLockRefused;
inline constexpr PostStatus kInvalidRequest = posting::kInvalidRequest;

// At most this many lines: the text, the tear line and the origin line.
inline constexpr int kMaxMessageLines = 210;

// The text as the base stores it: the identification as a kludge line
// (byte 1, "PID: ", the identification), with charset_kludge the line
// byte 1, "CHRS: CP437 2", then every line of the text, the tear line and
// the origin line, each ending in a carriage return.
std::string StoredText(const posting::Message& message);

// The base whose five file names are `base_dir` + "MSGINFO.BBS" etc. ("" or
// a name ending in a separator).
//
// Its plan, under the lock: reads the counters and checks that the base's
// last header is readable (a base whose counters run ahead of its headers
// is not posted to; counters of no message agree with headers that are all
// marked deleted), raises the counters (the highest message number 65535
// is refused: it would wrap to 0), positions each appended file at its true
// end (stepping forward while another process extends it, at most 64
// records), refuses three record counts that differ and text that would
// start beyond block 65535 of MSGTXT.BBS (a header cannot point at it), and
// builds the index record, the text blocks, the header and the
// recipient-index record. The writes follow in the order readers of the base
// expect it to grow: the counters, the index record, the text blocks (one
// write each), the header and the recipient index.
//
// Before anything is opened, a board outside 1 to 200 or more than 210
// lines are refused (kInvalidRequest); each of the five files must exist,
// the first one missing naming the status. The journal of an interrupted
// posting that another program's writes overtook is reconciled
// (reconcile.h).
std::unique_ptr<posting::BaseFormat> NewHudsonFormat(std::string_view base_dir);

// Posts `message` into the base in `base_dir` (PostWithJournal with the
// Hudson format).
[[nodiscard]] posting::PostResult PostMsg(platform::Env& env, posting::TraceSink& trace,
                                          const posting::Message& message,
                                          std::string_view base_dir,
                                          posting::PostingRecord* record = nullptr,
                                          const posting::UpdateOptions& options = {});

}  // namespace hudson

#endif  // VOCERAL_HUDSON_POST_MSG_H_
