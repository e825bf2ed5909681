// Texts that FidoNet-style formats store with a posting, in no format's
// layout: the MSGID, PID, CHRS and TZUTC kludge texts, the address, the
// stored text (lines ending in CR) and the FTS-0001 date. JAM stores the
// kludges as subfields, Squish as its control information, *.MSG as ^A
// lines of the message.
#ifndef VOCERAL_POSTING_FTN_TEXT_H_
#define VOCERAL_POSTING_FTN_TEXT_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/env.h"
#include "posting/message.h"

namespace posting {

// Seconds from 1970-01-01 00:00 to the local date and time `local` as if it
// were UTC ("Unix seconds of local time"); 32-bit (it wraps in 2106).
// Dates before 1970 give 0.
std::uint32_t LocalUnixSeconds(const platform::DateTime& local);

// The TZUTC text: the offset from UTC as [-]hhmm, a minus sign for zones
// west of Greenwich and no sign otherwise ("-0300", "0100", "0000",
// "0545").
std::string TzUtcText(std::int16_t offset_minutes);

// "zone:net/node", each number in decimal.
std::string AddressText(const NetAddress& address);

// The MSGID text: "zone:net/node 0123abcd" (8 lower-case hex digits; the
// serial is the message's msgid_serial, unique on the machine).
std::string MsgIdText(const NetAddress& origin, std::uint32_t serial);

// The text of the CHRS kludge every posting of these formats carries
// (FTS-5003): the text's character set, code page 437 (level 2, 8-bit).
inline constexpr char kCharsetKludge[] = "CHRS: CP437 2";

// The message's text lines as stored: every line of the body, the tear
// line and the origin line (those that are not empty), each ending in a
// carriage return. The program identification is not a text line.
std::string StoredText(const Message& message);

// The FTS-0001 date and time "DD Mon YY  HH:MM:SS" (19 characters: two
// spaces between year and hour; "14 Mar 26  09:30:15").
std::string FtsDateText(const platform::DateTime& local);

}  // namespace posting

#endif  // VOCERAL_POSTING_FTN_TEXT_H_
