// The Squish records at their documented offsets (read back with the
// tests' own reader, which spells the offsets out again), the index hash,
// and the names of an area's files.
#include "squish/records.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "posting/area_names.h"
#include "squish/message_layout.h"
#include "tests/squish/squish_reader.h"

namespace squish {
namespace {

using test_reader::U16;
using test_reader::U32;

// Works for a record type with a constant kSize and an Encode that fills that many bytes. The
// array starts zeroed, so a byte that Encode skips shows up as 0. The result is a std::string
// because the test reader's functions take one.
template <typename Record>
std::string Encoded(const Record& record) {
  std::array<std::uint8_t, Record::kSize> bytes{};
  record.Encode(bytes);
  return {bytes.begin(), bytes.end()};
}

// Fields get values of their own, so two swapped fields or a shifted offset show up as a wrong
// number. The header is encoded, read back through the independent reader and finally decoded by
// the code under test.
TEST(BaseHeader, EveryFieldAtItsOffset) {
  BaseHeader h;
  h.len = 256;
  h.reserved_word = 0x0102;
  h.num_msg = 0x11111111;
  h.high_msg = 0x22222222;
  h.skip_msg = 0x33333333;
  h.high_water = 0x44444444;
  h.uid = 0x55555555;
  h.base = TextField<BaseHeader::kNameSize>("ADS");
  h.begin_frame = 0x66666666;
  h.last_frame = 0x77777777;
  h.free_frame = 0x88888888;
  h.last_free_frame = 0x99999999;
  h.end_frame = 0xAAAAAAAA;
  h.max_msg = 0xBBBBBBBB;
  h.keep_days = 0xCCCC;
  h.sz_sqhdr = 28;
  h.reserved.fill(0x5A);
  const std::string bytes = Encoded(h);
  // An ASSERT, because the reads below and the fixed 256-byte span at the end need the full
  // length.
  ASSERT_EQ(bytes.size(), 256u);
  const test_reader::Header r = test_reader::ReadHeader(bytes);
  EXPECT_EQ(r.len, 256u);
  EXPECT_EQ(U16(bytes, 2), 0x0102u);
  EXPECT_EQ(r.num_msg, 0x11111111u);
  EXPECT_EQ(r.high_msg, 0x22222222u);
  EXPECT_EQ(r.skip_msg, 0x33333333u);
  EXPECT_EQ(r.high_water, 0x44444444u);
  EXPECT_EQ(r.uid, 0x55555555u);
  EXPECT_EQ(r.name, "ADS");
  EXPECT_EQ(r.begin_frame, 0x66666666u);
  EXPECT_EQ(r.last_frame, 0x77777777u);
  EXPECT_EQ(r.free_frame, 0x88888888u);
  EXPECT_EQ(r.last_free_frame, 0x99999999u);
  EXPECT_EQ(r.end_frame, 0xAAAAAAAAu);
  EXPECT_EQ(r.max_msg, 0xBBBBBBBBu);
  EXPECT_EQ(r.keep_days, 0xCCCCu);
  EXPECT_EQ(r.sz_sqhdr, 28u);
  // The reserved tail fills the record exactly: 132 + 124 = 256.
  EXPECT_EQ(bytes.substr(132), std::string(124, '\x5A'));
  // Decode has to restore the complete struct, reserved bytes included; the span's extent is part
  // of its type, so the length is given twice.
  EXPECT_EQ(BaseHeader::Decode(std::span<const std::uint8_t, 256>(
                reinterpret_cast<const std::uint8_t*>(bytes.data()), 256)),
            h);
}

// The numbers count upwards byte by byte, so this also pins the byte order, which the repeated
// digits in the base header test cannot show.
TEST(FrameHeader, EveryFieldAtItsOffset) {
  const FrameHeader f{kFrameId,   0x01020304, 0x05060708, 0x090A0B0C,
                      0x0D0E0F10, 0x11121314, kFrameFree, 0x1516};
  const std::string bytes = Encoded(f);
  ASSERT_EQ(bytes.size(), 28u);
  // The id 0xAFAE4453 is stored low byte first, hence 53 44 AE AF.
  EXPECT_EQ(bytes.substr(0, 4), std::string("\x53\x44\xAE\xAF", 4));
  EXPECT_EQ(U32(bytes, 4), 0x01020304u);
  EXPECT_EQ(U32(bytes, 8), 0x05060708u);
  EXPECT_EQ(U32(bytes, 12), 0x090A0B0Cu);
  EXPECT_EQ(U32(bytes, 16), 0x0D0E0F10u);
  EXPECT_EQ(U32(bytes, 20), 0x11121314u);
  EXPECT_EQ(U16(bytes, 24), 1u);
  EXPECT_EQ(U16(bytes, 26), 0x1516u);
}

// The offsets add up without padding: 4 for attr, 36 + 36 + 72 for the names and subject reach
// 148, 16 for the addresses 164, 8 for the two stamps 172, then utc_ofs, replyto and the replies
// up to 214, umsgid, and 20 bytes of date to end at 238.
TEST(Xmsg, EveryFieldAtItsOffset) {
  Xmsg x;
  x.attr = 0x00010100;
  x.from = TextField<36>("From Name");
  x.to = TextField<36>("To Name");
  x.subject = TextField<72>("Subject Line");
  x.orig = {1, 2, 3, 4};
  x.dest = {5, 6, 7, 8};
  x.date_written = {0x1111, 0x2222};
  x.date_arrived = {0x3333, 0x4444};
  x.utc_ofs = -180;
  x.replyto = 0x55555555;
  // Numbered from 0x60 so that the position of an entry can be told from its value: the first sits
  // at 178 and the ninth, 0x68, at 178 + 8 * 4 = 210.
  for (std::size_t i = 0; i < Xmsg::kReplies; ++i)
    x.replies[i] = 0x60 + static_cast<std::uint32_t>(i);
  x.umsgid = 0x77777777;
  x.fts_date = TextField<20>("14 Mar 26  09:30:15");
  const std::string bytes = Encoded(x);
  ASSERT_EQ(bytes.size(), 238u);
  EXPECT_EQ(U32(bytes, 0), 0x00010100u);
  EXPECT_EQ(test_reader::Str(bytes, 4, 36), "From Name");
  EXPECT_EQ(test_reader::Str(bytes, 40, 36), "To Name");
  EXPECT_EQ(test_reader::Str(bytes, 76, 72), "Subject Line");
  // Read as one run of 16-bit words, zone, net, node and point of the origin and then of the
  // destination, so a swapped pair shows in the list.
  const std::vector<std::uint32_t> addresses = {U16(bytes, 148), U16(bytes, 150), U16(bytes, 152),
                                                U16(bytes, 154), U16(bytes, 156), U16(bytes, 158),
                                                U16(bytes, 160), U16(bytes, 162)};
  EXPECT_EQ(addresses, (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(U16(bytes, 164), 0x1111u);
  EXPECT_EQ(U16(bytes, 166), 0x2222u);
  EXPECT_EQ(U16(bytes, 168), 0x3333u);
  EXPECT_EQ(U16(bytes, 170), 0x4444u);
  // U16 gives the raw word 0xFF4C, which is 65356; the cast brings back the sign and with it -180.
  EXPECT_EQ(static_cast<std::int16_t>(U16(bytes, 172)), -180);
  EXPECT_EQ(U32(bytes, 174), 0x55555555u);
  EXPECT_EQ(U32(bytes, 178), 0x60u);
  EXPECT_EQ(U32(bytes, 210), 0x68u);
  EXPECT_EQ(U32(bytes, 214), 0x77777777u);
  EXPECT_EQ(test_reader::Str(bytes, 218, 20), "14 Mar 26  09:30:15");
  EXPECT_EQ(Xmsg::Decode(std::span<const std::uint8_t, 238>(
                reinterpret_cast<const std::uint8_t*>(bytes.data()), 238)),
            x);
}

// The third value has its top bit set, the bit that marks a message as received, so the encoding
// must keep all 32 bits of the hash word.
TEST(IndexRecord, EveryFieldAtItsOffset) {
  const std::string bytes = Encoded(IndexRecord{0x01020304, 0x05060708, 0x890A0B0C});
  ASSERT_EQ(bytes.size(), 12u);
  EXPECT_EQ(U32(bytes, 0), 0x01020304u);
  EXPECT_EQ(U32(bytes, 4), 0x05060708u);
  EXPECT_EQ(U32(bytes, 8), 0x890A0B0Cu);
}

TEST(TextField, CutsToLeaveANulAndFieldTextStopsAtIt) {
  const auto field = TextField<4>("abcdef");
  // The explicit length 4 keeps the NUL in the expected string; the field holds at most three
  // characters of text.
  EXPECT_EQ(std::string(field.begin(), field.end()), std::string("abc\0", 4));
  // A field filled to the last byte has no NUL, so FieldText must also stop at the end of the
  // array.
  const std::array<std::uint8_t, 3> full = {'x', 'y', 'z'};
  EXPECT_EQ(FieldText(full), "xyz");
}

// Values worked out by hand from the documented steps: a short name never
// reaches the top bits; longer ones and bytes above 127 do.
TEST(SquishHash, TheDocumentedHashOfTheLowerCasedName) {
  struct Case {
    const char* name;
    std::uint32_t hash;
  };
  // "All" and "all" must agree, as the name is lower-cased first. In the last case 0x82 has to be
  // taken as an unsigned byte: 0x82, 0x88D, 0x8939, 0x893FC, then 0x893FC0 + 0x65 = 0x894025,
  // where the addition carries.
  for (const Case& c : std::vector<Case>{{"", 0},
                                         {"All", 0x682C},
                                         {"all", 0x682C},
                                         {"Voceral Sysop", 0x7F7CCA70},
                                         {"A Very Long Recipient Name", 0x4D7000F5},
                                         {"\x82mile", 0x894025}}) {
    EXPECT_EQ(SquishHash(c.name), c.hash) << c.name;
    // The reader's own implementation must agree as well, since other tests compare index hashes
    // through it.
    EXPECT_EQ(SquishHash(c.name), test_reader::DocumentedHash(c.name)) << c.name;
  }
}

TEST(NamesSquishArea, TheLastComponentEndsInSqdInAnyCase) {
  struct Case {
    const char* name;
    bool squish;
  };
  // Both slash styles separate components. A bare ".SQD" has no name before the extension, a
  // trailing backslash leaves the last component empty, and an extension on a directory does not
  // count.
  for (const Case& c : std::vector<Case>{{"\\BBS\\SQUISH\\ADS.SQD", true},
                                         {"/srv/bbs/ads.sqd", true},
                                         {"Ads.SqD", true},
                                         {".SQD", false},
                                         {"\\BBS\\ADS.SQD\\", false},
                                         {"\\BBS.SQD\\ADS", false},
                                         {"\\BBS\\ADS.SQI", false},
                                         {"\\BBS\\ADS.JHR", false}}) {
    EXPECT_EQ(NamesSquishArea(c.name), c.squish) << c.name;
  }
}

// The case is carried over letter by letter, not for the extension as a whole: Sqd turns into Vsj,
// with only the first letter in upper case.
TEST(CompanionName, FollowsTheLetterCaseOfTheNamedExtension) {
  EXPECT_EQ(posting::CompanionName("\\BBS\\ADS.SQD", kIndexExtension), "\\BBS\\ADS.SQI");
  EXPECT_EQ(posting::CompanionName("/bbs/Ads.sqd", kIndexExtension), "/bbs/Ads.sqi");
  EXPECT_EQ(posting::CompanionName("/bbs/ads.Sqd", kJournalExtension), "/bbs/ads.Vsj");
}

TEST(DosStampOf, DateWordThenTimeWordWithSecondsHalved) {
  // The last value is the UTC offset in minutes; it does not shift the stamp, which keeps the
  // local 09:30.
  const DosStamp s = DosStampOf({2026, 3, 14, 9, 30, 15, 0, -180});
  EXPECT_EQ(s.date, (46 << 9) | (3 << 5) | 14);
  EXPECT_EQ(s.time, (9 << 11) | (30 << 5) | 7);
  // DOS dates start in 1980, so an earlier year cannot be packed and gives the default stamp
  // instead of a wrapped year.
  EXPECT_EQ(DosStampOf({1979, 12, 31, 23, 59, 59, 0, 0}), DosStamp{});
}

}  // namespace
}  // namespace squish
