// Codecs of the Hudson records: every field at its fixed offset,
// little-endian, text fields copied as raw short strings.
#include "hudson/records.h"

#include "platform/byte_order.h"

namespace hudson {

namespace {

// MsgInfoRecord offsets.
constexpr std::size_t kInfoLowest = 0;
constexpr std::size_t kInfoHighest = 2;
constexpr std::size_t kInfoTotal = 4;
constexpr std::size_t kInfoBoardTotals = 6;  // board b at 4 + 2b

// MsgIdxRecord offsets.
constexpr std::size_t kIdxNumber = 0;
constexpr std::size_t kIdxBoard = 2;

// MsgHdrRecord offsets.
constexpr std::size_t kHdrNumber = 0;
constexpr std::size_t kHdrPreviousReply = 2;
constexpr std::size_t kHdrNextReply = 4;
constexpr std::size_t kHdrTimesRead = 6;
constexpr std::size_t kHdrFirstBlock = 8;
constexpr std::size_t kHdrBlockCount = 10;
constexpr std::size_t kHdrDestNet = 12;
constexpr std::size_t kHdrDestNode = 14;
constexpr std::size_t kHdrOrigNet = 16;
constexpr std::size_t kHdrOrigNode = 18;
constexpr std::size_t kHdrDestZone = 20;
constexpr std::size_t kHdrOrigZone = 21;
constexpr std::size_t kHdrCost = 22;
constexpr std::size_t kHdrMessageAttributes = 24;
constexpr std::size_t kHdrNetAttributes = 25;
constexpr std::size_t kHdrBoard = 26;
constexpr std::size_t kHdrPostTime = 27;
constexpr std::size_t kHdrPostDate = 33;
constexpr std::size_t kHdrToName = 42;
constexpr std::size_t kHdrFromName = 78;
constexpr std::size_t kHdrSubject = 114;

static_assert(kInfoBoardTotals + 2 * kBoardCount == MsgInfoRecord::kSize);
static_assert(kHdrSubject + platform::ShortString<72>::kEncodedSize == MsgHdrRecord::kSize);
static_assert(platform::ShortString<255>::kEncodedSize == MsgTxtBlock::kSize);
static_assert(platform::ShortString<35>::kEncodedSize == MsgToIdxRecord::kSize);

}  // namespace

MsgInfoRecord MsgInfoRecord::Decode(std::span<const std::uint8_t, kSize> bytes) {
  MsgInfoRecord r;
  r.lowest_message = platform::GetU16(bytes, kInfoLowest);
  r.highest_message = platform::GetU16(bytes, kInfoHighest);
  r.total_messages = platform::GetU16(bytes, kInfoTotal);
  for (std::size_t i = 0; i < r.board_totals.size(); ++i) {
    r.board_totals[i] = platform::GetU16(bytes, kInfoBoardTotals + 2 * i);
  }
  return r;
}

void MsgInfoRecord::Encode(std::span<std::uint8_t, kSize> bytes) const {
  platform::PutU16(bytes, kInfoLowest, lowest_message);
  platform::PutU16(bytes, kInfoHighest, highest_message);
  platform::PutU16(bytes, kInfoTotal, total_messages);
  for (std::size_t i = 0; i < board_totals.size(); ++i) {
    platform::PutU16(bytes, kInfoBoardTotals + 2 * i, board_totals[i]);
  }
}

MsgIdxRecord MsgIdxRecord::Decode(std::span<const std::uint8_t, kSize> bytes) {
  MsgIdxRecord r;
  r.message_number = platform::GetU16(bytes, kIdxNumber);
  r.board = bytes[kIdxBoard];
  return r;
}

void MsgIdxRecord::Encode(std::span<std::uint8_t, kSize> bytes) const {
  platform::PutU16(bytes, kIdxNumber, message_number);
  bytes[kIdxBoard] = board;
}

MsgHdrRecord MsgHdrRecord::Decode(std::span<const std::uint8_t, kSize> bytes) {
  MsgHdrRecord r;
  r.message_number = platform::GetU16(bytes, kHdrNumber);
  r.previous_reply = platform::GetU16(bytes, kHdrPreviousReply);
  r.next_reply = platform::GetU16(bytes, kHdrNextReply);
  r.times_read = platform::GetU16(bytes, kHdrTimesRead);
  r.first_block = platform::GetU16(bytes, kHdrFirstBlock);
  r.block_count = platform::GetU16(bytes, kHdrBlockCount);
  r.dest_net = platform::GetU16(bytes, kHdrDestNet);
  r.dest_node = platform::GetU16(bytes, kHdrDestNode);
  r.orig_net = platform::GetU16(bytes, kHdrOrigNet);
  r.orig_node = platform::GetU16(bytes, kHdrOrigNode);
  r.dest_zone = bytes[kHdrDestZone];
  r.orig_zone = bytes[kHdrOrigZone];
  r.cost = platform::GetU16(bytes, kHdrCost);
  r.message_attributes = bytes[kHdrMessageAttributes];
  r.net_attributes = bytes[kHdrNetAttributes];
  r.board = bytes[kHdrBoard];
  r.post_time.Decode(bytes, kHdrPostTime);
  r.post_date.Decode(bytes, kHdrPostDate);
  r.to_name.Decode(bytes, kHdrToName);
  r.from_name.Decode(bytes, kHdrFromName);
  r.subject.Decode(bytes, kHdrSubject);
  return r;
}

void MsgHdrRecord::Encode(std::span<std::uint8_t, kSize> bytes) const {
  platform::PutU16(bytes, kHdrNumber, message_number);
  platform::PutU16(bytes, kHdrPreviousReply, previous_reply);
  platform::PutU16(bytes, kHdrNextReply, next_reply);
  platform::PutU16(bytes, kHdrTimesRead, times_read);
  platform::PutU16(bytes, kHdrFirstBlock, first_block);
  platform::PutU16(bytes, kHdrBlockCount, block_count);
  platform::PutU16(bytes, kHdrDestNet, dest_net);
  platform::PutU16(bytes, kHdrDestNode, dest_node);
  platform::PutU16(bytes, kHdrOrigNet, orig_net);
  platform::PutU16(bytes, kHdrOrigNode, orig_node);
  bytes[kHdrDestZone] = dest_zone;
  bytes[kHdrOrigZone] = orig_zone;
  platform::PutU16(bytes, kHdrCost, cost);
  bytes[kHdrMessageAttributes] = message_attributes;
  bytes[kHdrNetAttributes] = net_attributes;
  bytes[kHdrBoard] = board;
  post_time.Encode(bytes, kHdrPostTime);
  post_date.Encode(bytes, kHdrPostDate);
  to_name.Encode(bytes, kHdrToName);
  from_name.Encode(bytes, kHdrFromName);
  subject.Encode(bytes, kHdrSubject);
}

MsgTxtBlock MsgTxtBlock::Decode(std::span<const std::uint8_t, kSize> bytes) {
  MsgTxtBlock r;
  r.text.Decode(bytes, 0);
  return r;
}

void MsgTxtBlock::Encode(std::span<std::uint8_t, kSize> bytes) const { text.Encode(bytes, 0); }

MsgToIdxRecord MsgToIdxRecord::Decode(std::span<const std::uint8_t, kSize> bytes) {
  MsgToIdxRecord r;
  r.to_name.Decode(bytes, 0);
  return r;
}

void MsgToIdxRecord::Encode(std::span<std::uint8_t, kSize> bytes) const {
  to_name.Encode(bytes, 0);
}

}  // namespace hudson
