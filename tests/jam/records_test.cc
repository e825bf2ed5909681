// Byte layouts of the JAM records: each field at its offset and width, the
// subfield chain with its clamping of over-long lengths, and the CRC.
#include "jam/records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace jam {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes AsBytes(std::string_view text) { return {text.begin(), text.end()}; }

// One field of a record: setting it on a zeroed record must change exactly
// `bytes` at `offset` of the encoding, and decoding must give it back.
template <typename Record>
struct FieldCase {
  std::string name;
  std::size_t offset;
  Bytes bytes;
  std::function<void(Record&)> set;
};

// A record with every field zero (the defaults are not all zero).
template <typename Record>
Record Zeroed() {
  std::array<std::uint8_t, Record::kSize> zero{};
  return Record::Decode(zero);
}

template <typename Record>
void CheckField(const FieldCase<Record>& c) {
  SCOPED_TRACE(c.name);
  Record record = Zeroed<Record>();
  c.set(record);
  std::array<std::uint8_t, Record::kSize> encoded{};
  encoded.fill(0xEE);
  record.Encode(encoded);
  std::array<std::uint8_t, Record::kSize> expected{};
  ASSERT_LE(c.offset + c.bytes.size(), Record::kSize);
  std::copy(c.bytes.begin(), c.bytes.end(), expected.begin() + c.offset);
  EXPECT_EQ(encoded, expected);
  EXPECT_EQ(Record::Decode(expected), record);
}

TEST(JamRecordSizes, MatchTheFormat) {
  EXPECT_EQ(BaseHeader::kSize, 1024u);
  EXPECT_EQ(BaseHeader::kReservedSize, 1000u);
  EXPECT_EQ(MessageHeader::kSize, 76u);
  EXPECT_EQ(IndexRecord::kSize, 8u);
  EXPECT_EQ(Subfield::kHeaderSize, 8u);
}

TEST(JamBaseHeader, FieldOffsets) {
  const std::vector<FieldCase<BaseHeader>> cases = {
      {"signature", 0, {'J', 'A', 'M', 0}, [](auto& r) { r.signature = kSignature; }},
      {"date_created", 4, {1, 2, 3, 4}, [](auto& r) { r.date_created = 0x04030201; }},
      {"mod_counter", 8, {5, 6, 7, 8}, [](auto& r) { r.mod_counter = 0x08070605; }},
      {"active_msgs", 12, {9, 10, 11, 12}, [](auto& r) { r.active_msgs = 0x0C0B0A09; }},
      {"password_crc", 16, {0xFF, 0xFF, 0xFF, 0xFF}, [](auto& r) { r.password_crc = ~0u; }},
      {"base_msg_num", 20, {0x10, 0x27, 0, 0}, [](auto& r) { r.base_msg_num = 10000; }},
      {"reserved first", 24, {0xA5}, [](auto& r) { r.reserved[0] = 0xA5; }},
      {"reserved last", 1023, {0x5A}, [](auto& r) { r.reserved[999] = 0x5A; }},
  };
  for (const auto& c : cases) CheckField(c);
}

TEST(JamMessageHeader, FieldOffsets) {
  using H = MessageHeader;
  const std::vector<FieldCase<H>> cases = {
      {"signature", 0, {'J', 'A', 'M', 0}, [](H& r) { r.signature = kSignature; }},
      {"revision", 4, {1, 0}, [](H& r) { r.revision = 1; }},
      {"reserved_word", 6, {0x34, 0x12}, [](H& r) { r.reserved_word = 0x1234; }},
      {"subfield_len", 8, {1, 2, 3, 4}, [](H& r) { r.subfield_len = 0x04030201; }},
      {"times_read", 12, {2, 0, 0, 0}, [](H& r) { r.times_read = 2; }},
      {"msgid_crc", 16, {0xD9, 0xC6, 0x0B, 0x34}, [](H& r) { r.msgid_crc = 0x340BC6D9; }},
      {"reply_crc", 20, {0xFF, 0xFF, 0xFF, 0xFF}, [](H& r) { r.reply_crc = ~0u; }},
      {"reply_to", 24, {3, 0, 0, 0}, [](H& r) { r.reply_to = 3; }},
      {"reply_1st", 28, {4, 0, 0, 0}, [](H& r) { r.reply_1st = 4; }},
      {"reply_next", 32, {5, 0, 0, 0}, [](H& r) { r.reply_next = 5; }},
      {"date_written", 36, {0, 0, 0, 0x80}, [](H& r) { r.date_written = 0x80000000; }},
      {"date_received", 40, {6, 0, 0, 0}, [](H& r) { r.date_received = 6; }},
      {"date_processed", 44, {7, 0, 0, 0}, [](H& r) { r.date_processed = 7; }},
      {"message_number", 48, {0x78, 0x56, 0x34, 0x12}, [](H& r) { r.message_number = 0x12345678; }},
      {"attribute", 52, {1, 0, 0, 1}, [](H& r) { r.attribute = kMsgLocal | kMsgTypeEcho; }},
      {"attribute2", 56, {8, 0, 0, 0}, [](H& r) { r.attribute2 = 8; }},
      {"txt_offset", 60, {0, 1, 0, 0}, [](H& r) { r.txt_offset = 256; }},
      {"txt_len", 64, {9, 0, 0, 0}, [](H& r) { r.txt_len = 9; }},
      {"password_crc", 68, {10, 0, 0, 0}, [](H& r) { r.password_crc = 10; }},
      {"cost", 72, {0, 0, 0, 1}, [](H& r) { r.cost = 0x01000000; }},
  };
  for (const auto& c : cases) CheckField(c);
}

TEST(JamIndexRecord, FieldOffsets) {
  using R = IndexRecord;
  const std::vector<FieldCase<R>> cases = {
      {"to_crc", 0, {0x22, 0x8E, 0xE7, 0xC4}, [](R& r) { r.to_crc = 0xC4E78E22; }},
      {"header_offset", 4, {0, 4, 0, 0}, [](R& r) { r.header_offset = 1024; }},
  };
  for (const auto& c : cases) CheckField(c);
}

TEST(JamAttributes, BitsOfTheFormat) {
  EXPECT_EQ(kMsgLocal, 1u);
  EXPECT_EQ(kMsgSent, 0x10u);
  EXPECT_EQ(kMsgTypeEcho, 0x01000000u);
  EXPECT_EQ(kMsgDeleted, 0x80000000u);
}

TEST(JamSubfields, EncodeLaysOutIdLengthAndData) {
  const std::vector<Subfield> subfields = {{kSenderName, 0, "Sysop"}, {kTzUtcInfo, 0, ""}};
  const Bytes expected = {2,   0,   0,    0,    5, 0, 0, 0, 'S', 'y', 's',
                          'o', 'p', 0xD4, 0x07, 0, 0, 0, 0, 0,   0};
  EXPECT_EQ(EncodeSubfields(subfields), expected);
  EXPECT_EQ(DecodeSubfields(expected), subfields);
}

TEST(JamSubfields, DecodeClampsAndIgnoresFragments) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::vector<Subfield> expected;
  };
  const std::vector<Case> cases = {
      {"empty", {}, {}},
      {"length past the end is clamped",
       {6, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 'a', 'b'},
       {{kSubject, 0, "ab"}}},
      {"hi id kept", {7, 0, 1, 0, 1, 0, 0, 0, 'x'}, {{kPid, 1, "x"}}},
      {"a short tail is no subfield", {4, 0, 0, 0, 1, 0, 0, 0, 'm', 9, 9, 9}, {{kMsgId, 0, "m"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DecodeSubfields(c.bytes), c.expected);
  }
}

TEST(JamCrc, KnownVectors) {
  struct Case {
    std::string_view text;
    std::uint32_t crc;
  };
  const std::vector<Case> cases = {
      {"123456789", 0x340BC6D9},
      {"all", 0xC4E78E22},
      {"", 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JamCrc(AsBytes(c.text)), c.crc) << c.text;
    EXPECT_EQ(JamCrcLowered(c.text), c.crc) << c.text;
  }
}

TEST(JamCrc, LoweredFoldsOnlyAsciiLetters) {
  EXPECT_EQ(JamCrcLowered("ALL"), 0xC4E78E22u);
  EXPECT_EQ(JamCrcLowered("All"), 0xC4E78E22u);
  // Code page 437 letters and other bytes stay as they are.
  EXPECT_EQ(JamCrcLowered("\x8E@[Z"), JamCrc(AsBytes("\x8E@[z")));
  EXPECT_NE(JamCrcLowered("\x8E"), JamCrc(AsBytes("\x84")));
}

}  // namespace
}  // namespace jam
