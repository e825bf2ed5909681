// Byte layouts of the Hudson records: each field at its offset and width,
// raw round trips, and clamping of over-long length bytes on read.
#include "hudson/records.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "hudson/post_msg.h"

namespace hudson {
namespace {

using Bytes = std::vector<std::uint8_t>;

// One field of a record: setting it on a zero record must change exactly
// `bytes` at `offset` of the encoding, and decoding that encoding must give
// the record back.
template <typename Record>
struct FieldCase {
  std::string name;
  std::size_t offset;
  Bytes bytes;
  std::function<void(Record&)> set;
};

template <typename Record>
void CheckField(const FieldCase<Record>& c) {
  SCOPED_TRACE(c.name);
  Record record;
  c.set(record);
  std::array<std::uint8_t, Record::kSize> encoded{};
  encoded.fill(0);
  record.Encode(encoded);

  std::array<std::uint8_t, Record::kSize> expected{};
  ASSERT_LE(c.offset + c.bytes.size(), Record::kSize);
  std::copy(c.bytes.begin(), c.bytes.end(), expected.begin() + c.offset);
  EXPECT_EQ(encoded, expected);
  EXPECT_EQ(Record::Decode(expected), record);
}

// A short string of `length` copies of `fill`, as its encoded bytes.
Bytes ShortBytes(std::size_t length, char fill) {
  Bytes b(length + 1, static_cast<std::uint8_t>(fill));
  b[0] = static_cast<std::uint8_t>(length);
  return b;
}

TEST(RecordSizes, MatchTheFileRecordSizes) {
  struct Case {
    const char* name;
    std::size_t size;
    std::size_t expected;
  };
  const std::vector<Case> cases = {
      {"MsgInfoRecord", MsgInfoRecord::kSize, 406},  {"MsgIdxRecord", MsgIdxRecord::kSize, 3},
      {"MsgHdrRecord", MsgHdrRecord::kSize, 187},    {"MsgTxtBlock", MsgTxtBlock::kSize, 256},
      {"MsgToIdxRecord", MsgToIdxRecord::kSize, 36},
  };
  for (const Case& c : cases) EXPECT_EQ(c.size, c.expected) << c.name;
}

TEST(MsgInfoRecord, FieldOffsets) {
  const std::vector<FieldCase<MsgInfoRecord>> cases = {
      {"lowest_message", 0, {0x34, 0x12}, [](auto& r) { r.lowest_message = 0x1234; }},
      {"highest_message", 2, {0x78, 0x56}, [](auto& r) { r.highest_message = 0x5678; }},
      {"total_messages", 4, {0xBC, 0x9A}, [](auto& r) { r.total_messages = 0x9ABC; }},
      {"board 1", 6, {0x01, 0xFF}, [](auto& r) { r.board_totals[0] = 0xFF01; }},
      {"board 2", 8, {0x02, 0x80}, [](auto& r) { r.board_totals[1] = 0x8002; }},
      {"board 100", 204, {0x64, 0x00}, [](auto& r) { r.board_totals[99] = 100; }},
      {"board 200", 404, {0xC8, 0x01}, [](auto& r) { r.board_totals[199] = 0x01C8; }},
  };
  for (const auto& c : cases) CheckField(c);
}

TEST(MsgIdxRecord, FieldOffsets) {
  const std::vector<FieldCase<MsgIdxRecord>> cases = {
      {"message_number", 0, {0xFE, 0xCA}, [](auto& r) { r.message_number = 0xCAFE; }},
      {"board", 2, {200}, [](auto& r) { r.board = 200; }},
  };
  for (const auto& c : cases) CheckField(c);
}

TEST(MsgHdrRecord, FieldOffsets) {
  const std::vector<FieldCase<MsgHdrRecord>> cases = {
      {"message_number", 0, {0x01, 0x81}, [](auto& r) { r.message_number = 0x8101; }},
      {"previous_reply", 2, {0x02, 0x82}, [](auto& r) { r.previous_reply = 0x8202; }},
      {"next_reply", 4, {0x03, 0x83}, [](auto& r) { r.next_reply = 0x8303; }},
      {"times_read", 6, {0x04, 0x84}, [](auto& r) { r.times_read = 0x8404; }},
      {"first_block", 8, {0x05, 0x85}, [](auto& r) { r.first_block = 0x8505; }},
      {"block_count", 10, {0x06, 0x86}, [](auto& r) { r.block_count = 0x8606; }},
      {"dest_net", 12, {0x07, 0x87}, [](auto& r) { r.dest_net = 0x8707; }},
      {"dest_node", 14, {0x08, 0x88}, [](auto& r) { r.dest_node = 0x8808; }},
      {"orig_net", 16, {0x09, 0x89}, [](auto& r) { r.orig_net = 0x8909; }},
      {"orig_node", 18, {0x0A, 0x8A}, [](auto& r) { r.orig_node = 0x8A0A; }},
      {"dest_zone", 20, {0x0B}, [](auto& r) { r.dest_zone = 0x0B; }},
      {"orig_zone", 21, {0x0C}, [](auto& r) { r.orig_zone = 0x0C; }},
      {"cost", 22, {0x0D, 0x8D}, [](auto& r) { r.cost = 0x8D0D; }},
      {"message_attributes", 24, {0x60}, [](auto& r) { r.message_attributes = 0x60; }},
      {"net_attributes", 25, {0x0E}, [](auto& r) { r.net_attributes = 0x0E; }},
      {"board", 26, {0xC8}, [](auto& r) { r.board = 200; }},
      {"post_time", 27, ShortBytes(5, 't'), [](auto& r) { r.post_time.Assign("ttttt"); }},
      {"post_date", 33, ShortBytes(8, 'd'), [](auto& r) { r.post_date.Assign("dddddddd"); }},
      {"to_name", 42, ShortBytes(35, 'T'), [](auto& r) { r.to_name.Assign(std::string(35, 'T')); }},
      {"from_name", 78, ShortBytes(35, 'F'),
       [](auto& r) { r.from_name.Assign(std::string(35, 'F')); }},
      {"subject", 114, ShortBytes(72, 'S'),
       [](auto& r) { r.subject.Assign(std::string(72, 'S')); }},
  };
  for (const auto& c : cases) CheckField(c);
}

TEST(MsgTxtBlockAndToIdx, FieldOffsets) {
  CheckField(FieldCase<MsgTxtBlock>{"text", 0, ShortBytes(255, 'x'),
                                    [](auto& r) { r.text.Assign(std::string(255, 'x')); }});
  CheckField(FieldCase<MsgToIdxRecord>{"to_name", 0, ShortBytes(35, 'n'),
                                       [](auto& r) { r.to_name.Assign(std::string(35, 'n')); }});
}

// The deleted marks every reader of the base knows: header attribute bit 0
// (byte 24), index number 65535 (bytes 0 and 1), recipient "* Deleted *".
TEST(Records, DeletedMarksSitWhereReadersLookForThem) {
  CheckField(FieldCase<MsgHdrRecord>{"message_attributes deleted", 24, {0x01}, [](auto& r) {
                                       r.message_attributes = kAttributeDeleted;
                                     }});
  CheckField(FieldCase<MsgIdxRecord>{"message_number deleted", 0, {0xFF, 0xFF}, [](auto& r) {
                                       r.message_number = kDeletedIndexNumber;
                                     }});
  Bytes deleted_name = {11};
  for (const char c : std::string("* Deleted *"))
    deleted_name.push_back(static_cast<std::uint8_t>(c));
  CheckField(FieldCase<MsgToIdxRecord>{"to_name deleted", 0, deleted_name,
                                       [](auto& r) { r.to_name.Assign(kDeletedRecipient); }});

  MsgHdrRecord h;
  h.message_attributes = 0x60;
  EXPECT_FALSE(h.deleted());
  h.message_attributes = 0x61;
  EXPECT_TRUE(h.deleted()) << "bit 0 alone decides";
}

// Every byte pattern decodes and encodes back unchanged: nothing a writer
// left behind a short string's text, and no out-of-range length byte, is lost
// or altered when a record is read and written back.
template <typename Record>
void CheckRawRoundTrip(std::uint32_t seed) {
  std::array<std::uint8_t, Record::kSize> bytes{};
  std::uint32_t x = seed;
  for (auto& b : bytes) {
    x = x * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(x >> 16);
  }
  std::array<std::uint8_t, Record::kSize> again{};
  Record::Decode(bytes).Encode(again);
  EXPECT_EQ(again, bytes);
}

TEST(Records, RawRoundTripKeepsEveryByte) {
  for (std::uint32_t seed : {1u, 77u, 0xDEADBEEFu}) {
    SCOPED_TRACE(seed);
    CheckRawRoundTrip<MsgInfoRecord>(seed);
    CheckRawRoundTrip<MsgIdxRecord>(seed);
    CheckRawRoundTrip<MsgHdrRecord>(seed);
    CheckRawRoundTrip<MsgTxtBlock>(seed);
    CheckRawRoundTrip<MsgToIdxRecord>(seed);
  }
}

TEST(MsgHdrRecord, OverLongLengthBytesAreClampedOnRead) {
  struct Case {
    const char* name;
    std::size_t offset;
    std::uint8_t length_byte;
    std::function<std::string_view(const MsgHdrRecord&)> text;
    std::size_t expected_length;
  };
  const std::vector<Case> cases = {
      {"post_time", 27, 6, [](const auto& r) { return r.post_time.view(); }, 5},
      {"post_date", 33, 255, [](const auto& r) { return r.post_date.view(); }, 8},
      {"to_name", 42, 36, [](const auto& r) { return r.to_name.view(); }, 35},
      {"from_name", 78, 200, [](const auto& r) { return r.from_name.view(); }, 35},
      {"subject", 114, 73, [](const auto& r) { return r.subject.view(); }, 72},
      {"to_name in range", 42, 35, [](const auto& r) { return r.to_name.view(); }, 35},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::array<std::uint8_t, MsgHdrRecord::kSize> bytes{};
    bytes.fill('z');
    bytes[c.offset] = c.length_byte;
    const MsgHdrRecord r = MsgHdrRecord::Decode(bytes);
    const std::string_view text = c.text(r);
    EXPECT_EQ(text.size(), c.expected_length);
    // The clamped text never reaches the next field's length byte.
    EXPECT_EQ(text, std::string(c.expected_length, 'z'));
  }
}

TEST(MsgToIdxRecord, OverLongLengthByteIsClampedOnRead) {
  std::array<std::uint8_t, MsgToIdxRecord::kSize> bytes{};
  bytes.fill('q');
  bytes[0] = 250;
  EXPECT_EQ(MsgToIdxRecord::Decode(bytes).to_name.view(), std::string(35, 'q'));
}

// The text as the base stores it: the identification as a kludge line,
// then the lines, the tear and the origin line, each ending in CR.
TEST(StoredText, KludgeLineThenEveryLineEndingInACarriageReturn) {
  struct Case {
    const char* name;
    posting::Message message;
    std::string stored;
  };
  posting::Message full;
  full.program_id = "Kavrix 4.1";
  full.text = {"Hola", "", "Chau"};
  full.tear_line = "--- X";
  full.origin_line = " * Origin: Y (2:100/7)";
  posting::Message bare = full;
  bare.program_id.clear();
  bare.tear_line.clear();
  bare.origin_line.clear();
  const std::vector<Case> cases = {
      {"Full", full, "\x01PID: Kavrix 4.1\rHola\r\rChau\r--- X\r * Origin: Y (2:100/7)\r"},
      {"NoIdentificationTearOrOrigin", bare, "Hola\r\rChau\r"},
      {"Nothing", posting::Message{}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(StoredText(c.message), c.stored) << c.name;
}

}  // namespace
}  // namespace hudson
