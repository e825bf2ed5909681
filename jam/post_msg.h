// The JAM message base as a format of the one journaled update
// (posting/base_update.h): one area's .JHR, .JDT and .JDX files, the lock
// on byte 0 of the .JHR file (records.h), and the plan of a posting.
#ifndef VOCERAL_JAM_POST_MSG_H_
#define VOCERAL_JAM_POST_MSG_H_

#include <memory>
#include <string_view>

#include "platform/env.h"
#include "posting/base_update.h"
#include "posting/message.h"
#include "posting/message_base.h"

namespace jam {

// When set, names a file to which each posting appends the line "<the
// base's host path without its extension> <message number>" and CR LF,
// the list by which tossers learn which areas have new mail.
inline constexpr char kEchomailListVariable[] = "VOCERAL_ECHOMAIL_JAM";

// The JAM area whose header file is `header_name` (e.g.
// "\BBS\JAM\GENERAL.JHR"; the .JDT and .JDX files and the journal
// "GENERAL.VJN" are the same name with their extensions, in the letter
// case of the named file's extension, found as Env::Open finds names: the
// exact spelling first). The message's board is not used: a JAM base is a
// single area. The new message's number is BaseMsgNum plus the index
// records before it.
//
// Statuses: a missing .JHR file, a header file shorter than 1,024 bytes or
// without the signature, ActiveMsgs at its 32-bit limit, a failing step on
// the fixed header, and the journal are kInfoFailed; a missing .JDX file, an
// index out of step with the headers, and a failing step on the index are
// kIndexFailed; a failing step on the message headers kHeaderFailed, on the
// text kTextFailed; a .JHR or .JDT file that the message would take past
// 4 GiB (its offsets are 32-bit) kHeaderFailed or kTextFailed. Three files
// whose names do not resolve to one family (a "GENERAL.JDX" beside
// "general.jhr" and "general.jdt") are refused (kInfoFailed) before
// anything is opened.
//
// The writes: the text appended to the .JDT file, the header and its
// subfields to the .JHR file, the index record to the .JDX file, and the
// fixed header written back with ActiveMsgs and ModCounter raised by one
// (ModCounter wrapping). After the commit point the echomail list gets its
// line (a failure there is traced and leaves the posting standing).
std::unique_ptr<posting::BaseFormat> NewJamFormat(std::string_view header_name);

// Posts `message` into the JAM area `header_name` (PostWithJournal with the
// JAM format).
[[nodiscard]] posting::PostResult PostJam(platform::Env& env, posting::TraceSink& trace,
                                          const posting::Message& message,
                                          std::string_view header_name,
                                          posting::PostingRecord* record = nullptr,
                                          const posting::UpdateOptions& options = {});

}  // namespace jam

#endif  // VOCERAL_JAM_POST_MSG_H_
