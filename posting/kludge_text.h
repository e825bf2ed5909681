// The texts of the identification lines every format stores with a posting
// (as JAM subfields, or as ^A kludge lines of a stored message): the
// origin's address, the MSGID, the TZUTC offset, and the clock reading they
// are made of. Pure functions, in no format's layout.
#ifndef VOCERAL_POSTING_KLUDGE_TEXT_H_
#define VOCERAL_POSTING_KLUDGE_TEXT_H_

#include <cstdint>
#include <string>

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

}  // namespace posting

#endif  // VOCERAL_POSTING_KLUDGE_TEXT_H_
