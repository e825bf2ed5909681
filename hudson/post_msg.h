// PostMsg: appends one message to a Hudson message base under the shared
// region lock (1 byte at offset 407 of MSGINFO.BBS); HudsonBase, the
// Hudson implementation of the posting seam.
#ifndef VOCERAL_HUDSON_POST_MSG_H_
#define VOCERAL_HUDSON_POST_MSG_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/env.h"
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

// Posts `message` into the base whose five file names are `base_dir` +
// "MSGINFO.BBS" etc. Never changes its input. Returns the status, the new
// message's number (the highest message number plus one, 16-bit) and, for
// every status but kPosted, the reason, which the trace gets too ("Posting
// failed: ..."). On any failure after the lock was taken the base is put
// back from the update's journal (posting/journal_recovery.h). Failures that
// no status covers (opening, closing) raise FatalIoError, after the lock
// has been released.
//
// Before the first write the call leaves a journal (posting/journal.h) in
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
[[nodiscard]] posting::PostResult PostMsg(platform::Env& env, posting::TraceSink& trace,
                                          const posting::Message& message,
                                          std::string_view base_dir,
                                          posting::PostingRecord* record = nullptr);

// The Hudson base in one directory ("" or a name ending in a separator).
class HudsonBase final : public posting::MessageBase {
 public:
  HudsonBase(platform::Env& env, posting::TraceSink& trace, std::string base_dir)
      : env_(env), trace_(trace), base_dir_(std::move(base_dir)) {}
  [[nodiscard]] posting::PostResult Post(const posting::Message& message,
                                         posting::PostingRecord* record) override {
    return PostMsg(env_, trace_, message, base_dir_, record);
  }

 private:
  platform::Env& env_;
  posting::TraceSink& trace_;
  std::string base_dir_;
};

}  // namespace hudson

#endif  // VOCERAL_HUDSON_POST_MSG_H_
