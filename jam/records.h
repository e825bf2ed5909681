// Record layouts of a JAM message base: the fixed header and the message
// headers of the .JHR file, their subfields, the .JDX index record, and the
// CRC the format keys names and message ids with.
//
// A base named GENERAL is four files in one directory: GENERAL.JHR (a
// 1,024-byte fixed header, then one message header with its subfields per
// message), GENERAL.JDT (the message texts, back to back, lines ending in
// CR), GENERAL.JDX (one 8-byte index record per message number, from
// BaseMsgNum on) and GENERAL.JLR (last-read pointers, which a posting does
// not touch). Every number is little-endian, at the offset given below.
// Records are plain structs with explicit codecs: Decode reads exactly kSize
// bytes, Encode writes exactly kSize bytes.
#ifndef VOCERAL_JAM_RECORDS_H_
#define VOCERAL_JAM_RECORDS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "posting/area_names.h"

namespace jam {

// The extensions of the four files, appended to the base's path without
// its extension.
inline constexpr char kHeaderExtension[] = ".JHR";
inline constexpr char kTextExtension[] = ".JDT";
inline constexpr char kIndexExtension[] = ".JDX";
inline constexpr char kLastReadExtension[] = ".JLR";
// The update journal of this program's postings (posting/journal.h), one
// per area beside its files: "GENERAL.VJN". Each area's own name, because
// the areas of one directory are locked each by its own .JHR file, and a
// run may only look at a journal that its lock covers. The extension is
// none of JAM's, nor one board programs give their files (.BBS, .BAK,
// .TMP), and with an 8.3 base name the name is an 8.3 name too.
inline constexpr char kJournalExtension[] = ".VJN";

// The byte every writer of a JAM base locks for its whole update: the first
// of the .JHR file.
inline constexpr std::uint32_t kLockOffset = 0;
inline constexpr std::uint32_t kLockLength = 1;

// Whether `name` names a JAM area: its last component (after the last "\"
// or "/") is a base name and ".JHR", in any letter case.
bool NamesJamArea(std::string_view name);

// The name of the area's file with `extension` (one of the above, upper
// case) beside the header file, in the letter case of the header file's
// own extension ("general.jhr" -> "general.jdt").
using posting::CompanionName;

// "JAM" and a zero byte: the first four bytes of the fixed header and of
// every message header.
inline constexpr std::array<std::uint8_t, 4> kSignature = {'J', 'A', 'M', 0};
// The message header revision this layout describes.
inline constexpr std::uint16_t kRevision = 1;

// The fixed header at the start of the .JHR file.
//   0 signature "JAM\0", 4 u32 date_created, 8 u32 mod_counter,
//   12 u32 active_msgs, 16 u32 password_crc, 20 u32 base_msg_num,
//   24 1000 reserved bytes (kept as found: some programs store data there).
struct BaseHeader {
  static constexpr std::size_t kSize = 1024;
  static constexpr std::size_t kReservedSize = 1000;
  std::array<std::uint8_t, 4> signature = kSignature;
  std::uint32_t date_created = 0;  // Unix seconds of local time
  std::uint32_t mod_counter = 0;   // raised by every update of the base
  std::uint32_t active_msgs = 0;   // messages not deleted
  std::uint32_t password_crc = 0xFFFFFFFF;
  std::uint32_t base_msg_num = 1;  // number of the message of index record 0
  std::array<std::uint8_t, kReservedSize> reserved{};

  bool has_signature() const { return signature == kSignature; }
  static BaseHeader Decode(std::span<const std::uint8_t, kSize> bytes);
  void Encode(std::span<std::uint8_t, kSize> bytes) const;
  friend bool operator==(const BaseHeader&, const BaseHeader&) = default;
};

// Message attribute bits (Attribute).
inline constexpr std::uint32_t kMsgLocal = 0x00000001;
inline constexpr std::uint32_t kMsgInTransit = 0x00000002;
inline constexpr std::uint32_t kMsgPrivate = 0x00000004;
inline constexpr std::uint32_t kMsgRead = 0x00000008;
inline constexpr std::uint32_t kMsgSent = 0x00000010;
inline constexpr std::uint32_t kMsgKillSent = 0x00000020;
inline constexpr std::uint32_t kMsgTypeLocal = 0x00800000;
inline constexpr std::uint32_t kMsgTypeEcho = 0x01000000;
inline constexpr std::uint32_t kMsgTypeNet = 0x02000000;
inline constexpr std::uint32_t kMsgNoDisplay = 0x20000000;
inline constexpr std::uint32_t kMsgLocked = 0x40000000;
inline constexpr std::uint32_t kMsgDeleted = 0x80000000;

// A message header in the .JHR file; its subfields (subfield_len bytes)
// follow it at once.
//   0 signature "JAM\0", 4 u16 revision, 6 u16 reserved_word,
//   8 u32 subfield_len, 12 u32 times_read, 16 u32 msgid_crc,
//   20 u32 reply_crc, 24 u32 reply_to, 28 u32 reply_1st, 32 u32 reply_next,
//   36 u32 date_written, 40 u32 date_received, 44 u32 date_processed,
//   48 u32 message_number, 52 u32 attribute, 56 u32 attribute2,
//   60 u32 txt_offset, 64 u32 txt_len, 68 u32 password_crc, 72 u32 cost.
struct MessageHeader {
  static constexpr std::size_t kSize = 76;
  std::array<std::uint8_t, 4> signature = kSignature;
  std::uint16_t revision = kRevision;
  std::uint16_t reserved_word = 0;
  std::uint32_t subfield_len = 0;
  std::uint32_t times_read = 0;
  std::uint32_t msgid_crc = 0xFFFFFFFF;
  std::uint32_t reply_crc = 0xFFFFFFFF;
  std::uint32_t reply_to = 0;
  std::uint32_t reply_1st = 0;
  std::uint32_t reply_next = 0;
  std::uint32_t date_written = 0;  // Unix seconds of local time, as all dates
  std::uint32_t date_received = 0;
  std::uint32_t date_processed = 0;
  std::uint32_t message_number = 0;
  std::uint32_t attribute = 0;
  std::uint32_t attribute2 = 0;
  std::uint32_t txt_offset = 0;  // in the .JDT file
  std::uint32_t txt_len = 0;
  std::uint32_t password_crc = 0xFFFFFFFF;
  std::uint32_t cost = 0;

  bool has_signature() const { return signature == kSignature; }
  static MessageHeader Decode(std::span<const std::uint8_t, kSize> bytes);
  void Encode(std::span<std::uint8_t, kSize> bytes) const;
  friend bool operator==(const MessageHeader&, const MessageHeader&) = default;
};

// Subfield kinds (LoID; HiID is 0 for all of them).
enum SubfieldId : std::uint16_t {
  kOAddress = 0,
  kDAddress = 1,
  kSenderName = 2,
  kReceiverName = 3,
  kMsgId = 4,
  kReplyId = 5,
  kSubject = 6,
  kPid = 7,
  kTrace = 8,
  kEnclosedFile = 9,
  kEnclosedFileWithAlias = 10,
  kEnclosedFreq = 11,
  kEnclosedFileWildcard = 12,
  kEnclosedIndirectFile = 13,
  kEmbeddedBinary = 1000,
  kFtsKludge = 2000,
  kSeenBy2D = 2001,
  kPath2D = 2002,
  kFlags = 2003,
  kTzUtcInfo = 2004,
};

// One subfield: 0 u16 lo_id, 2 u16 hi_id, 4 u32 DatLen, 8 DatLen data bytes
// (no terminator).
struct Subfield {
  static constexpr std::size_t kHeaderSize = 8;
  std::uint16_t lo_id = 0;
  std::uint16_t hi_id = 0;
  std::string data;  // code page 437 bytes
  friend bool operator==(const Subfield&, const Subfield&) = default;
};

// The subfields back to back, as they follow a message header.
std::vector<std::uint8_t> EncodeSubfields(std::span<const Subfield> subfields);
// The subfields in `bytes` (subfield_len bytes after a header). A DatLen
// that runs past the end is clamped to the bytes that are there; fewer than
// 8 bytes left over at the end are not a subfield and are ignored.
std::vector<Subfield> DecodeSubfields(std::span<const std::uint8_t> bytes);

// A .JDX record: 0 u32 to_crc (JamCrc of the lower-cased recipient name),
// 4 u32 header_offset (of the message header in the .JHR file). Record n
// is message number base_msg_num + n.
struct IndexRecord {
  static constexpr std::size_t kSize = 8;
  std::uint32_t to_crc = 0;
  std::uint32_t header_offset = 0;

  static IndexRecord Decode(std::span<const std::uint8_t, kSize> bytes);
  void Encode(std::span<std::uint8_t, kSize> bytes) const;
  friend bool operator==(const IndexRecord&, const IndexRecord&) = default;
};

// The format's CRC-32: polynomial EDB88320 (reflected), initial value
// FFFFFFFF, no final complement ("123456789" gives 0x340BC6D9), i.e. the
// complement of the zip CRC-32.
std::uint32_t JamCrc(std::span<const std::uint8_t> bytes);
// JamCrc of `text` with the ASCII letters A-Z lowered (other bytes as they
// are): the key of names and message ids. The empty text gives FFFFFFFF.
std::uint32_t JamCrcLowered(std::string_view text);

}  // namespace jam

#endif  // VOCERAL_JAM_RECORDS_H_
