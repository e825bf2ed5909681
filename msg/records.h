// The stored message of a *.MSG area (one file per message, "N.MSG"): the
// 190-byte header, every number a little-endian u16 at its offset:
//   0    from        36 bytes, NUL-terminated (35 characters at most)
//   36   to          36 bytes, NUL-terminated
//   72   subject     72 bytes, NUL-terminated
//   144  date_time   20 bytes: "DD Mon YY  HH:MM:SS" and a NUL
//   164  times_read    166  dest_node   168  orig_node   170  cost
//   172  orig_net      174  dest_net    176  dest_zone   178  orig_zone
//   180  dest_point    182  orig_point  184  reply_to    186  attribute
//   188  next_reply
// then the text: lines ending in CR (kludge lines start with ^A), the whole
// ended by a NUL.
//
// The area's names: a configured name whose last component is "*.MSG" (any
// case) names the area in the directory before it; its messages are the
// entries named by 1 to 8 decimal digits and ".MSG" in any case (what an
// 8.3 name holds). The update journal of the posting into N.MSG is N.MJN
// beside it (its name tells which message it is about, even when it was
// cut short before its first byte).
#ifndef VOCERAL_MSG_RECORDS_H_
#define VOCERAL_MSG_RECORDS_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/env.h"

namespace msg {

inline constexpr std::size_t kHeaderSize = 190;
inline constexpr std::size_t kNameField = 36;
inline constexpr std::size_t kSubjectField = 72;
inline constexpr std::size_t kDateField = 20;

// Attribute bits.
inline constexpr std::uint16_t kAttrPrivate = 0x0001;
inline constexpr std::uint16_t kAttrSent = 0x0008;
inline constexpr std::uint16_t kAttrLocal = 0x0100;

// The highest number an 8.3 message name holds.
inline constexpr std::uint32_t kMaxNumber = 99999999;

inline constexpr char kJournalExtension[] = ".MJN";

struct Header {
  std::string from;
  std::string to;
  std::string subject;
  std::string date_time;
  std::uint16_t times_read = 0;
  std::uint16_t dest_node = 0;
  std::uint16_t orig_node = 0;
  std::uint16_t cost = 0;
  std::uint16_t orig_net = 0;
  std::uint16_t dest_net = 0;
  std::uint16_t dest_zone = 0;
  std::uint16_t orig_zone = 0;
  std::uint16_t dest_point = 0;
  std::uint16_t orig_point = 0;
  std::uint16_t reply_to = 0;
  std::uint16_t attribute = 0;
  std::uint16_t next_reply = 0;

  // Strings are cut to their field less its NUL; the rest is zeros.
  void Encode(std::span<std::uint8_t, kHeaderSize> out) const;
  // A string field ends at its first NUL or at the field's end.
  static Header Decode(std::span<const std::uint8_t, kHeaderSize> in);
  friend bool operator==(const Header&, const Header&) = default;
};

// "DD Mon YY  HH:MM:SS": "03 Jan 27  10:22:48".
std::string DateTimeText(const platform::DateTime& at);

// Whether a configured BaseDir names a *.MSG area: its last component is
// "*.MSG" in any case.
bool NamesMsgArea(std::string_view base_dir);

// The directory of the area `base_dir` names, with its separator ("" for a
// bare "*.MSG": the current directory).
std::string AreaDirectory(std::string_view base_dir);

// The number of a directory entry named as a message ("12.MSG", "0007.msg"),
// or none for any other name.
std::optional<std::uint32_t> MessageNumber(std::string_view entry_name);

// The same for a journal's name ("12.MJN", "12.mjn").
std::optional<std::uint32_t> JournalNumber(std::string_view entry_name);

}  // namespace msg

#endif  // VOCERAL_MSG_RECORDS_H_
