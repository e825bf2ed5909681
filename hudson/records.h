// Record layouts of the five Hudson message base files.
//
// Every file is a plain sequence of fixed-size records with no header; record
// n starts at byte n * size. Numbers are little-endian; text fields are short
// strings (platform/short_string.h). Records are plain structs with explicit
// codecs: Decode reads exactly kSize bytes, Encode writes exactly kSize bytes.
#ifndef VOCERAL_HUDSON_RECORDS_H_
#define VOCERAL_HUDSON_RECORDS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/short_string.h"

namespace hudson {

inline constexpr int kBoardCount = 200;  // boards 1..200

// The five files of a base, in the order a writer tests, opens and closes
// them; each name is appended to the base directory as it stands.
inline constexpr std::array<const char*, 5> kBaseFileNames = {
    "MSGINFO.BBS", "MSGIDX.BBS", "MSGHDR.BBS", "MSGTXT.BBS", "MSGTOIDX.BBS"};

// The byte every writer of the base locks for the whole update: one past the
// 406 bytes of MSGINFO.BBS, so it guards no data and serves as a token only.
inline constexpr std::uint32_t kLockOffset = 407;
inline constexpr std::uint32_t kLockLength = 1;

// MSGINFO.BBS, exactly one record.
//   0 u16 lowest_message, 2 u16 highest_message, 4 u16 total_messages,
//   6 200 x u16 board_totals (board b at offset 4 + 2b).
struct MsgInfoRecord {
  static constexpr std::size_t kSize = 406;
  std::uint16_t lowest_message = 0;
  std::uint16_t highest_message = 0;
  std::uint16_t total_messages = 0;
  std::array<std::uint16_t, kBoardCount> board_totals{};  // [0] is board 1

  static MsgInfoRecord Decode(std::span<const std::uint8_t, kSize> bytes);
  void Encode(std::span<std::uint8_t, kSize> bytes) const;
  friend bool operator==(const MsgInfoRecord&, const MsgInfoRecord&) = default;
};

// MSGIDX.BBS, one per message: 0 u16 message_number, 2 u8 board. A deleted
// message's record may carry kDeletedIndexNumber.
inline constexpr std::uint16_t kDeletedIndexNumber = 0xFFFF;  // -1
struct MsgIdxRecord {
  static constexpr std::size_t kSize = 3;
  std::uint16_t message_number = 0;
  std::uint8_t board = 0;

  static MsgIdxRecord Decode(std::span<const std::uint8_t, kSize> bytes);
  void Encode(std::span<std::uint8_t, kSize> bytes) const;
  friend bool operator==(const MsgIdxRecord&, const MsgIdxRecord&) = default;
};

// MSGHDR.BBS, one per message, and the outgoing message record.
//   0 message_number, 2 previous_reply, 4 next_reply, 6 times_read,
//   8 first_block, 10 block_count, 12 dest_net, 14 dest_node, 16 orig_net,
//   18 orig_node (all u16), 20 u8 dest_zone, 21 u8 orig_zone, 22 u16 cost,
//   24 u8 message_attributes, 25 u8 net_attributes, 26 u8 board,
//   27 post_time (string[5]), 33 post_date (string[8]), 42 to_name
//   (string[35]), 78 from_name (string[35]), 114 subject (string[72]).
// message_attributes bit 0 marks a deleted message: the counters of
// MSGINFO.BBS do not count it, and a packer drops it.
inline constexpr std::uint8_t kAttributeDeleted = 0x01;
struct MsgHdrRecord {
  static constexpr std::size_t kSize = 187;
  std::uint16_t message_number = 0;
  std::uint16_t previous_reply = 0;
  std::uint16_t next_reply = 0;
  std::uint16_t times_read = 0;
  std::uint16_t first_block = 0;
  std::uint16_t block_count = 0;
  std::uint16_t dest_net = 0;
  std::uint16_t dest_node = 0;
  std::uint16_t orig_net = 0;
  std::uint16_t orig_node = 0;
  std::uint8_t dest_zone = 0;
  std::uint8_t orig_zone = 0;
  std::uint16_t cost = 0;
  std::uint8_t message_attributes = 0;
  std::uint8_t net_attributes = 0;
  std::uint8_t board = 0;
  platform::ShortString<5> post_time;
  platform::ShortString<8> post_date;
  platform::ShortString<35> to_name;
  platform::ShortString<35> from_name;
  platform::ShortString<72> subject;

  bool deleted() const { return (message_attributes & kAttributeDeleted) != 0; }

  static MsgHdrRecord Decode(std::span<const std::uint8_t, kSize> bytes);
  void Encode(std::span<std::uint8_t, kSize> bytes) const;
  friend bool operator==(const MsgHdrRecord&, const MsgHdrRecord&) = default;
};

// MSGTXT.BBS block: a short string of up to 255 text bytes.
struct MsgTxtBlock {
  static constexpr std::size_t kSize = 256;
  platform::ShortString<255> text;

  static MsgTxtBlock Decode(std::span<const std::uint8_t, kSize> bytes);
  void Encode(std::span<std::uint8_t, kSize> bytes) const;
  friend bool operator==(const MsgTxtBlock&, const MsgTxtBlock&) = default;
};

// MSGTOIDX.BBS, one per message: the recipient's name (string[35]); a
// deleted message's record may name kDeletedRecipient instead.
inline constexpr std::string_view kDeletedRecipient = "* Deleted *";
struct MsgToIdxRecord {
  static constexpr std::size_t kSize = 36;
  platform::ShortString<35> to_name;

  static MsgToIdxRecord Decode(std::span<const std::uint8_t, kSize> bytes);
  void Encode(std::span<std::uint8_t, kSize> bytes) const;
  friend bool operator==(const MsgToIdxRecord&, const MsgToIdxRecord&) = default;
};

// Record `index` of a file's bytes (record n at n * Record::kSize); bytes past
// the end of `file` read as zero, so a short or empty file decodes too.
template <typename Record>
Record DecodeRecordAt(std::string_view file, std::size_t index) {
  std::array<std::uint8_t, Record::kSize> bytes{};
  const std::size_t at = index * Record::kSize;
  for (std::size_t i = 0; i < Record::kSize && at + i < file.size(); ++i) {
    bytes[i] = static_cast<std::uint8_t>(file[at + i]);
  }
  return Record::Decode(bytes);
}

}  // namespace hudson

#endif  // VOCERAL_HUDSON_RECORDS_H_
