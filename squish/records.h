// Record layouts of a Squish message area: the base header and the frames
// of the .SQD file, the message header (XMSG) inside a frame, the .SQI
// index record, and the hash the index keys recipient names with.
//
// An area named ADS is three files in one directory: ADS.SQD (a 256-byte
// base header, then frames, each a 28-byte frame header followed by
// frame_length bytes: the XMSG, the control information and the text),
// ADS.SQI (one 12-byte record per message, in message order) and ADS.SQL
// (last-read pointers, which a posting does not touch). The frames of the
// messages form a doubly linked list from begin_frame to last_frame; free
// frames form another. Every number is little-endian, at the offset given
// below; offsets are 32-bit. Records are plain structs with explicit
// codecs: Decode reads exactly kSize bytes, Encode writes exactly kSize
// bytes.
#ifndef VOCERAL_SQUISH_RECORDS_H_
#define VOCERAL_SQUISH_RECORDS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace squish {

// The extensions of the files, appended to the area's path without its
// extension.
inline constexpr char kDataExtension[] = ".SQD";
inline constexpr char kIndexExtension[] = ".SQI";
inline constexpr char kLastReadExtension[] = ".SQL";
// The update journal of this program's postings (posting/journal.h), one
// per area beside its files: "ADS.VSJ". Not JAM's ".VJN", so that a JAM
// area and a Squish area of one name in one directory, each under its own
// lock, never share a journal. No Squish program gives its files this
// extension.
inline constexpr char kJournalExtension[] = ".VSJ";

// The byte every writer of a Squish area locks for its whole update: the
// first of the .SQD file.
inline constexpr std::uint32_t kLockOffset = 0;
inline constexpr std::uint32_t kLockLength = 1;

// Whether `name` names a Squish area: its last component (after the last
// "\" or "/") is a base name and ".SQD", in any letter case.
bool NamesSquishArea(std::string_view name);

// The offset that stands for "no frame" in every frame link.
inline constexpr std::uint32_t kNullFrame = 0;

// The base header at the start of the .SQD file.
//   0 u16 len (256), 2 u16 reserved, 4 u32 num_msg, 8 u32 high_msg,
//   12 u32 skip_msg, 16 u32 high_water, 20 u32 uid (the next UMSGID),
//   24 80 bytes base name, 104 u32 begin_frame, 108 u32 last_frame,
//   112 u32 free_frame, 116 u32 last_free_frame, 120 u32 end_frame,
//   124 u32 max_msg, 128 u16 keep_days, 130 u16 sz_sqhdr (28),
//   132 124 reserved bytes (kept as found).
struct BaseHeader {
  static constexpr std::size_t kSize = 256;
  static constexpr std::size_t kNameSize = 80;
  static constexpr std::size_t kReservedSize = 124;
  std::uint16_t len = kSize;
  std::uint16_t reserved_word = 0;
  std::uint32_t num_msg = 0;
  std::uint32_t high_msg = 0;
  std::uint32_t skip_msg = 0;
  std::uint32_t high_water = 0;
  std::uint32_t uid = 1;
  std::array<std::uint8_t, kNameSize> base{};
  std::uint32_t begin_frame = kNullFrame;
  std::uint32_t last_frame = kNullFrame;
  std::uint32_t free_frame = kNullFrame;
  std::uint32_t last_free_frame = kNullFrame;
  std::uint32_t end_frame = kSize;
  std::uint32_t max_msg = 0;
  std::uint16_t keep_days = 0;
  std::uint16_t sz_sqhdr = 28;
  std::array<std::uint8_t, kReservedSize> reserved{};

  static BaseHeader Decode(std::span<const std::uint8_t, kSize> bytes);
  void Encode(std::span<std::uint8_t, kSize> bytes) const;
  friend bool operator==(const BaseHeader&, const BaseHeader&) = default;
};

// The mark at the start of every frame header.
inline constexpr std::uint32_t kFrameId = 0xAFAE4453;
enum FrameType : std::uint16_t { kFrameNormal = 0, kFrameFree = 1 };

// A frame header; frame_length bytes follow it.
//   0 u32 id, 4 u32 next_frame, 8 u32 prev_frame, 12 u32 frame_length
//   (the bytes after this header that the frame owns), 16 u32 msg_length
//   (the bytes of them in use: XMSG, control information and text),
//   20 u32 clen (the control information's), 24 u16 frame_type,
//   26 u16 reserved.
struct FrameHeader {
  static constexpr std::size_t kSize = 28;
  static constexpr std::size_t kNextFrameOffset = 4;
  std::uint32_t id = kFrameId;
  std::uint32_t next_frame = kNullFrame;
  std::uint32_t prev_frame = kNullFrame;
  std::uint32_t frame_length = 0;
  std::uint32_t msg_length = 0;
  std::uint32_t clen = 0;
  std::uint16_t frame_type = kFrameNormal;
  std::uint16_t reserved = 0;

  static FrameHeader Decode(std::span<const std::uint8_t, kSize> bytes);
  void Encode(std::span<std::uint8_t, kSize> bytes) const;
  friend bool operator==(const FrameHeader&, const FrameHeader&) = default;
};

// Message attribute bits (XMSG attr).
inline constexpr std::uint32_t kMsgPrivate = 0x0001;
inline constexpr std::uint32_t kMsgCrash = 0x0002;
inline constexpr std::uint32_t kMsgRead = 0x0004;
inline constexpr std::uint32_t kMsgSent = 0x0008;
inline constexpr std::uint32_t kMsgFile = 0x0010;
inline constexpr std::uint32_t kMsgInTransit = 0x0020;
inline constexpr std::uint32_t kMsgOrphan = 0x0040;
inline constexpr std::uint32_t kMsgKillSent = 0x0080;
inline constexpr std::uint32_t kMsgLocal = 0x0100;
inline constexpr std::uint32_t kMsgHold = 0x0200;
inline constexpr std::uint32_t kMsgFileRequest = 0x0800;
inline constexpr std::uint32_t kMsgReceiptRequest = 0x1000;
inline constexpr std::uint32_t kMsgIsReceipt = 0x2000;
inline constexpr std::uint32_t kMsgAuditRequest = 0x4000;
inline constexpr std::uint32_t kMsgUpdateRequest = 0x8000;
inline constexpr std::uint32_t kMsgScanned = 0x00010000;

// A FidoNet address as XMSG stores it: 0 u16 zone, 2 u16 net, 4 u16 node,
// 6 u16 point.
struct NetAddr {
  std::uint16_t zone = 0;
  std::uint16_t net = 0;
  std::uint16_t node = 0;
  std::uint16_t point = 0;
  friend bool operator==(const NetAddr&, const NetAddr&) = default;
};

// A DOS date and time: the date word first (bits 0-4 day, 5-8 month, 9-15
// years since 1980), then the time word (bits 0-4 seconds / 2, 5-10
// minutes, 11-15 hours).
struct DosStamp {
  std::uint16_t date = 0;
  std::uint16_t time = 0;
  friend bool operator==(const DosStamp&, const DosStamp&) = default;
};

// The message header of a frame (XMSG), right after the frame header.
//   0 u32 attr, 4 36 bytes from, 40 36 bytes to, 76 72 bytes subject,
//   148 NetAddr orig, 156 NetAddr dest, 164 DosStamp date_written,
//   168 DosStamp date_arrived, 172 s16 utc_ofs, 174 u32 replyto,
//   178 9 x u32 replies, 214 u32 umsgid, 218 20 bytes FTS-0001 date.
// The strings are NUL-padded; one that fills its field has no NUL.
struct Xmsg {
  static constexpr std::size_t kSize = 238;
  static constexpr std::size_t kNameSize = 36;
  static constexpr std::size_t kSubjectSize = 72;
  static constexpr std::size_t kFtsDateSize = 20;
  static constexpr std::size_t kReplies = 9;
  std::uint32_t attr = 0;
  std::array<std::uint8_t, kNameSize> from{};
  std::array<std::uint8_t, kNameSize> to{};
  std::array<std::uint8_t, kSubjectSize> subject{};
  NetAddr orig;
  NetAddr dest;
  DosStamp date_written;
  DosStamp date_arrived;
  std::int16_t utc_ofs = 0;
  std::uint32_t replyto = 0;
  std::array<std::uint32_t, kReplies> replies{};
  std::uint32_t umsgid = 0;
  std::array<std::uint8_t, kFtsDateSize> fts_date{};

  static Xmsg Decode(std::span<const std::uint8_t, kSize> bytes);
  void Encode(std::span<std::uint8_t, kSize> bytes) const;
  friend bool operator==(const Xmsg&, const Xmsg&) = default;
};

// The bytes of a NUL-padded field up to its first NUL (all of them when it
// has none).
std::string FieldText(std::span<const std::uint8_t> field);
// `text` into a NUL-padded field, cut to leave at least one NUL (a field
// of n bytes holds n - 1 bytes of text).
template <std::size_t N>
std::array<std::uint8_t, N> TextField(std::string_view text) {
  std::array<std::uint8_t, N> field{};
  for (std::size_t i = 0; i < text.size() && i + 1 < N; ++i) {
    field[i] = static_cast<std::uint8_t>(text[i]);
  }
  return field;
}

// The top bit of an index record's hash: the message has been received.
inline constexpr std::uint32_t kHashReceived = 0x80000000;

// A .SQI record: 0 u32 frame offset (of the message's frame in the .SQD
// file), 4 u32 umsgid, 8 u32 hash (SquishHash of the recipient, its top
// bit set once the message is received). Record n is message n + 1.
struct IndexRecord {
  static constexpr std::size_t kSize = 12;
  std::uint32_t frame_offset = kNullFrame;
  std::uint32_t umsgid = 0;
  std::uint32_t hash = 0;

  static IndexRecord Decode(std::span<const std::uint8_t, kSize> bytes);
  void Encode(std::span<std::uint8_t, kSize> bytes) const;
  friend bool operator==(const IndexRecord&, const IndexRecord&) = default;
};

// The format's hash of a recipient name: for each byte (the ASCII letters
// A-Z lowered, every other byte as its unsigned value) h = (h << 4) + c,
// and when the top four bits g = h & 0xF0000000 are not all clear,
// h |= g >> 24 and h |= g (an OR, as the format defines it, where other
// hashes of this family use an exclusive or); the result is h with its top
// bit cleared. The empty name gives 0.
std::uint32_t SquishHash(std::string_view name);

}  // namespace squish

#endif  // VOCERAL_SQUISH_RECORDS_H_
