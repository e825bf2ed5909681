// The pieces of a posted JAM message: its dates, the TZUTC text, the
// MSGID, the stored text and the subfields.
#include "jam/message_layout.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace jam {
namespace {

TEST(LocalUnixSeconds, CountsFromTheEpochAsIfLocalTimeWereUtc) {
  struct Case {
    platform::DateTime local;
    std::uint32_t seconds;
  };
  const std::vector<Case> cases = {
      {{1970, 1, 1, 0, 0, 0, 0}, 0},
      {{1970, 1, 2, 0, 0, 1, 0}, 86401},
      {{2000, 2, 29, 12, 0, 0, 0}, 951825600},          // a leap day
      {{2026, 3, 14, 9, 30, 15, 0, -180}, 1773480615},  // the offset is not applied
      {{2106, 2, 7, 6, 28, 15, 0}, 0xFFFFFFFF},         // the last 32-bit second
      {{1969, 12, 31, 23, 59, 59, 0}, 0},               // before the epoch
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LocalUnixSeconds(c.local), c.seconds) << c.local.year << "-" << c.local.month;
  }
}

TEST(TzUtcText, SignOnlyWestOfGreenwichFourDigits) {
  struct Case {
    std::int16_t minutes;
    const char* text;
  };
  const std::vector<Case> cases = {
      {-180, "-0300"}, {60, "0100"}, {0, "0000"}, {345, "0545"}, {-570, "-0930"}, {840, "1400"},
  };
  for (const Case& c : cases) EXPECT_EQ(TzUtcText(c.minutes), c.text) << c.minutes;
}

TEST(LayOutMessage, TheMsgIdCarriesTheMessagesSerialWhateverItsNumber) {
  posting::Message m;
  m.orig = {2, 100, 7};
  m.to = "All";
  m.msgid_serial = 0x0000ABCD;
  for (const std::uint32_t number : {1u, 17u}) {
    const LaidOutMessage laid_out = LayOutMessage(m, number, {2026, 3, 14, 9, 30, 15, 0}, 0, 0);
    const std::vector<Subfield> subfields =
        DecodeSubfields(std::span(laid_out.header_bytes).subspan(MessageHeader::kSize));
    ASSERT_GE(subfields.size(), 5u);
    EXPECT_EQ(subfields[4], (Subfield{kMsgId, 0, "2:100/7 0000abcd"})) << number;
    EXPECT_EQ(laid_out.header.msgid_crc, JamCrcLowered("2:100/7 0000abcd"));
  }
}

TEST(StoredText, LinesTearAndOriginEachEndInACarriageReturnWithoutTheIdentification) {
  posting::Message m;
  m.program_id = "Kavrix 4.1";
  m.text = {"one", "", "three"};
  EXPECT_EQ(StoredText(m), "one\r\rthree\r");
  m.tear_line = "---";
  m.origin_line = " * Origin: x";
  EXPECT_EQ(StoredText(m), "one\r\rthree\r---\r * Origin: x\r");
}

TEST(PostingSubfields, InOrderCutTo100BytesPidOnlyWhenNamedAndTheCharsetAlways) {
  posting::Message m;
  m.orig = {65535, 65535, 65535};
  m.from = std::string(120, 'f');
  m.to = "All";
  m.subject = std::string(100, 's');
  std::vector<Subfield> subfields = PostingSubfields(m, "65535:65535/65535 00000001", "-0300");
  const std::vector<Subfield> expected = {
      {kOAddress, 0, "65535:65535/65535"},
      {kSenderName, 0, std::string(100, 'f')},
      {kReceiverName, 0, "All"},
      {kSubject, 0, std::string(100, 's')},
      {kMsgId, 0, "65535:65535/65535 00000001"},
      {kFtsKludge, 0, "CHRS: CP437 2"},
      {kTzUtcInfo, 0, "-0300"},
  };
  EXPECT_EQ(subfields, expected);
  m.program_id = "Kavrix 4.1";
  subfields = PostingSubfields(m, "x", "0000");
  ASSERT_EQ(subfields.size(), 8u);
  EXPECT_EQ(subfields[5], (Subfield{kPid, 0, "Kavrix 4.1"}));
  EXPECT_EQ(subfields[6], (Subfield{kFtsKludge, 0, "CHRS: CP437 2"}));
}

}  // namespace
}  // namespace jam
