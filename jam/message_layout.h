// How one posted message is laid out in a JAM base: its text for the .JDT
// file, its header and subfields for the .JHR file and its .JDX record.
// Pure functions of the message (its MSGID serial included), its number,
// the clock reading and where the files end; PostJam (post_msg.h) writes what they give.
#ifndef VOCERAL_JAM_MESSAGE_LAYOUT_H_
#define VOCERAL_JAM_MESSAGE_LAYOUT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "jam/records.h"
#include "platform/env.h"
#include "posting/ftn_text.h"
#include "posting/message.h"

namespace jam {

// Names, subject and addresses are stored as given, cut to this many bytes.
inline constexpr std::size_t kMaxFieldBytes = 100;

// Attribute of a posting: written here (LOCAL), an echomail message
// (TYPEECHO), not yet sent (SENT clear), so that a tosser exports it.
inline constexpr std::uint32_t kPostedAttribute = kMsgLocal | kMsgTypeEcho;

// The texts a JAM posting shares with the other FidoNet-style formats
// (posting/ftn_text.h).
using posting::AddressText;
using posting::kCharsetKludge;
using posting::LocalUnixSeconds;
using posting::MsgIdText;
using posting::StoredText;
using posting::TzUtcText;

// The subfields of a posting, in this order: OADDRESS, SENDERNAME,
// RECEIVERNAME, SUBJECT, MSGID, PID (when the message names a program),
// FTSKLUDGE (kCharsetKludge), TZUTC.
std::vector<Subfield> PostingSubfields(const posting::Message& message, std::string_view msgid,
                                       std::string_view tzutc);

// Everything one posting appends.
struct LaidOutMessage {
  std::vector<std::uint8_t> text;          // for the .JDT file, at txt_offset
  MessageHeader header;                    // its fields, for tests and traces
  std::vector<std::uint8_t> header_bytes;  // header and subfields, for the .JHR file
  IndexRecord index;                       // for the .JDX file
};

// Lays out `message` as message `number`, its text at `txt_offset` of the
// .JDT file and its header at `header_offset` of the .JHR file, written at
// `now` (local time, with its UTC offset). The caller has checked that the
// offsets and lengths fit their 32-bit fields.
LaidOutMessage LayOutMessage(const posting::Message& message, std::uint32_t number,
                             const platform::DateTime& now, std::uint32_t txt_offset,
                             std::uint32_t header_offset);

}  // namespace jam

#endif  // VOCERAL_JAM_MESSAGE_LAYOUT_H_
