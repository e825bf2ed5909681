// PostJam: appends one message to a JAM message base under the base's lock
// (1 byte at offset 0 of the .JHR file); JamBase, the JAM implementation of
// the posting seam.
#ifndef VOCERAL_JAM_POST_MSG_H_
#define VOCERAL_JAM_POST_MSG_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/env.h"
#include "posting/message.h"
#include "posting/message_base.h"

namespace jam {

// When set, names a file to which each posting appends the line "<the
// base's host path without its extension> <message number>" and CR LF,
// the list by which tossers learn which areas have new mail.
inline constexpr char kEchomailListVariable[] = "VOCERAL_ECHOMAIL_JAM";

// Whether `base_dir` (BaseDir of the configuration) names a JAM base: its
// last component (after the last "\" or "/") ends in ".JHR", in any case.
bool NamesJamBase(std::string_view base_dir);

// Posts `message` into the JAM base whose header file is `header_name`
// (e.g. "\BBS\JAM\GENERAL.JHR"; the .JDT and .JDX files have the same name
// with their extensions; all three are found as Env::Open finds names).
// The message's board is not used: a JAM base is a single area. Returns the
// status, the new message's number (BaseMsgNum plus the index records
// before it) and, for every status but kPosted, the reason, which the trace
// gets too ("Posting failed: ...").
//
// Statuses: a missing .JHR file, a header file shorter than 1,024 bytes or
// without the signature, a failing step on the fixed header, and the
// journal are kInfoFailed; a missing .JDX file, an index out of step with
// the headers, and a failing step on the index are kIndexFailed; a failing
// step on the message headers kHeaderFailed, on the text kTextFailed; a
// .JHR or .JDT file that the message would take past 4 GiB (its offsets
// are 32-bit) kHeaderFailed or kTextFailed; a lock held by another program
// kLockRefused. Every refusal happens before anything is written. On any
// failure after the first write the base is put back from the update's
// journal. Failures that no status covers (opening a file, closing the
// .JHR file after a refused lock) raise FatalIoError, after the lock has
// been released; a close that fails once the posting is durable is traced
// ("Close failed <n> GENERAL.JDT") and the posting stands.
//
// The update, under the lock: a journal left by a killed writer is rolled
// back first (or, when the base is not what that writer can have left,
// base and journal stay as they are and the call returns kInfoFailed):
// the area's own journal, then a VOCERAL.JNL of an older version in the
// directory when it is this area's (JournalScope::kShared: one that is not
// whole, or names another file, is left alone and traced); the fixed
// header is read (it is never read before the lock is granted); the
// journal (posting/journal.h; the area's, "\BBS\JAM\GENERAL.VJN", see
// kJournalExtension) is written and made durable; the text is appended to the .JDT file, the
// header and its subfields to the .JHR file, the index record to the .JDX
// file, and the fixed header is written back with ActiveMsgs and
// ModCounter raised by one (wrapping); the three files are synced, the
// posting's record committed (posting::PostingRecord) and the journal
// removed durably; then the echomail list gets its line (a failure
// there is traced and leaves the posting standing). Then the lock is
// released.
//
// A termination request pending just before the lock is attempted ends the
// call there (RunExit, nothing written); from the lock to the closing of
// the files the call is a critical update with no check point in it.
[[nodiscard]] posting::PostResult PostJam(platform::Env& env, posting::TraceSink& trace,
                                          const posting::Message& message,
                                          std::string_view header_name,
                                          posting::PostingRecord* record = nullptr);

// The JAM base whose header file is `header_name`.
class JamBase final : public posting::MessageBase {
 public:
  JamBase(platform::Env& env, posting::TraceSink& trace, std::string header_name)
      : env_(env), trace_(trace), header_name_(std::move(header_name)) {}
  [[nodiscard]] posting::PostResult Post(const posting::Message& message,
                                         posting::PostingRecord* record) override {
    return PostJam(env_, trace_, message, header_name_, record);
  }

 private:
  platform::Env& env_;
  posting::TraceSink& trace_;
  std::string header_name_;
};

}  // namespace jam

#endif  // VOCERAL_JAM_POST_MSG_H_
