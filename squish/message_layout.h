// How one posted message is laid out in a Squish area: its frame (frame
// header, XMSG, control information, text) for the .SQD file and its .SQI
// record. Pure functions of the message, its UMSGID, the clock reading and
// where the frame goes; the Squish format (post_msg.h) writes what they
// give.
#ifndef VOCERAL_SQUISH_MESSAGE_LAYOUT_H_
#define VOCERAL_SQUISH_MESSAGE_LAYOUT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"
#include "posting/message.h"
#include "squish/records.h"

namespace squish {

// Attribute of a posting: written here (LOCAL), not yet sent (SENT clear)
// and not yet scanned (SCANNED clear), so that a tosser exports it.
inline constexpr std::uint32_t kPostedAttribute = kMsgLocal;

// `local` as a DOS date and time (seconds halved); a date before 1980 or
// after 2107 gives 0, 0.
DosStamp DosStampOf(const platform::DateTime& local);

// The control information of a posting: "\1MSGID: <msgid>", "\1PID:
// <program>" (when the message names one) and "\1TZUTC: <tzutc>", back to
// back with no line ends, then one NUL, which the frame's clen counts.
std::string ControlInfo(const posting::Message& message, std::string_view msgid,
                        std::string_view tzutc);

// Everything one posting appends.
struct LaidOutMessage {
  FrameHeader frame;                // its fields, for tests and traces
  Xmsg xmsg;                        // likewise
  std::vector<std::uint8_t> bytes;  // frame header, XMSG, control information, text
  std::size_t text_at = 0;          // where in `bytes` the text starts
  IndexRecord index;                // for the .SQI file
};

// Lays out `message` as the message with UMSGID `umsgid` (its MSGID
// serial the message's own), its frame at `frame_offset` of the .SQD file after the frame
// at `prev_frame` (kNullFrame: none), written at `now` (local time, with
// its UTC offset). The text is the stored text (lines ending in CR) and a
// NUL. The caller has checked that the frame fits its 32-bit offsets.
LaidOutMessage LayOutMessage(const posting::Message& message, std::uint32_t umsgid,
                             const platform::DateTime& now, std::uint32_t frame_offset,
                             std::uint32_t prev_frame);

}  // namespace squish

#endif  // VOCERAL_SQUISH_MESSAGE_LAYOUT_H_
