// PostSquish: the frame, index record and header a posting writes, read
// back with the tests' own reader; the areas it refuses with nothing
// written; the lock; the order of the journal, writes and syncs; the names.
#include "squish/post_msg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tests/squish/post_fixture.h"
#include "tests/squish/squish_reader.h"

namespace squish {
namespace {

using test_doubles::FileOp;
using test_reader::AreaBytes;
using test_reader::BuildArea;
using test_reader::Put16;
using test_reader::Put32;
using test_reader::ReadArea;
using test_reader::SampleMessages;
using test_reader::U32;
using test_support::kClockSeconds;
using test_support::kJournalPath;
using test_support::kSqdPath;
using test_support::kSqiPath;
using test_support::PostSquishTest;

// Lines end in a bare CR and the body closes with one NUL. The NUL is added as a char because a
// string literal operand would stop at its first NUL. It counts in size(), which the msg_length
// check below relies on.
const std::string kStoredText = std::string("Call us today\r24 hours\r--- Voceral v2.0\r") +
                                " * Origin: >>> Voceral v2.0 By Zarko Velun <<< (2:100/7)\r" + '\0';

// The control information of a posting of Outgoing(): its MSGID serial is
// the message's own (the run issues it), then the PID, CHRS and TZUTC.
std::string ExpectedControl() {
  // Eight hex digits and snprintf's terminator; %08x pads a smaller serial with leading zeros, so
  // the MSGID has a fixed width.
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(format_test::kSerial));
  // The literal is split before CHRS because a \x escape takes as many hex digits as follow, and
  // the C would be read as part of \x01. The final NUL is a char for the same reason as in
  // kStoredText.
  return std::string("\x01MSGID: 2:100/7 ") + hex +
         "\x01PID: Kavrix 4.1\x01"
         "CHRS: CP437 2\x01TZUTC: -0300" +
         '\0';
}

// Posts into the two-message sample and compares both files with their state before. The sample's
// uid is 3, so the new message takes UMSGID 3 and uid moves to 4. The frame checks come first,
// then the base header, then the bytes that have to stay as they were.
TEST_F(PostSquishTest, AppendsAFrameLinksItAndRaisesTheCounters) {
  ASSERT_EQ(Post(), posting::kPosted) << platform::DescribeFailure(result_.reason);
  EXPECT_EQ(result_.number, 3u);
  const test_reader::Area before = ReadArea(before_.sqd, before_.sqi);
  const AreaBytes now = Current();
  const test_reader::Area a = ReadArea(now.sqd, now.sqi);
  EXPECT_EQ(a.problems, std::vector<std::string>{});
  ASSERT_EQ(a.messages.size(), 3u);
  const test_reader::Message& m = a.messages[2];
  // The new frame is expected where the old data file ended; the same offset must turn up in
  // last_frame and in the previous frame's link.
  const auto at = static_cast<std::uint32_t>(before_.sqd.size());
  EXPECT_EQ(m.frame_at, at);
  EXPECT_EQ(m.prev, before.header.last_frame);
  EXPECT_EQ(m.next, 0u);
  EXPECT_EQ(m.frame_type, 0u);
  EXPECT_EQ(m.frame_length, m.msg_length);
  // msg_length leaves out the 28-byte frame header: it is the 238-byte message header, the control
  // information and the text, both with their NULs. An equal frame_length means the new frame has
  // no slack.
  EXPECT_EQ(m.msg_length, 238 + m.clen + kStoredText.size());
  EXPECT_EQ(m.attr, 0x0100u);  // LOCAL; SENT and SCANNED clear
  EXPECT_EQ(m.from, "Voceral Sysop");
  EXPECT_EQ(m.to, "All");
  EXPECT_EQ(m.subject, "Visit our board");
  EXPECT_EQ((std::vector<std::uint32_t>{m.orig_zone, m.orig_net, m.orig_node, m.orig_point}),
            (std::vector<std::uint32_t>{2, 100, 7, 0}));
  EXPECT_EQ((std::vector<std::uint32_t>{m.dest_zone, m.dest_net, m.dest_node, m.dest_point}),
            (std::vector<std::uint32_t>{2, 100, 0, 0}));
  // DOS words: 2026 is stored as 46 years after 1980, giving 0x5C6E. The time word holds seconds
  // in twos, so 15 becomes 7 and the word is 0x4BC7; fts_date below keeps the full 15.
  EXPECT_EQ(m.date_written, (46u << 9) | (3u << 5) | 14u);
  EXPECT_EQ(m.time_written, (9u << 11) | (30u << 5) | 7u);
  EXPECT_EQ(m.date_arrived, m.date_written);
  EXPECT_EQ(m.time_arrived, m.time_written);
  // Minutes from UTC: -180 is the same offset that the control information spells as TZUTC -0300.
  EXPECT_EQ(m.utc_ofs, -180);
  EXPECT_EQ(m.replyto, 0u);
  EXPECT_EQ(m.umsgid, 3u);
  EXPECT_EQ(m.fts_date, "14 Mar 26  09:30:15");
  EXPECT_EQ(m.control, ExpectedControl());
  EXPECT_EQ(m.text, kStoredText);
  EXPECT_EQ(m.index_umsgid, 3u);
  // Worked through: 0x61, then 0x610 + 0x6C = 0x67C, then 0x67C0 + 0x6C = 0x682C.
  EXPECT_EQ(m.index_hash, 0x682Cu);  // "all", top bit clear: not received

  // The header: counters and frame pointers moved on, the rest as it was.
  EXPECT_EQ(a.header.num_msg, 3u);
  EXPECT_EQ(a.header.high_msg, 3u);
  // uid is the UMSGID the next posting will take, so it stays one above the message just written.
  EXPECT_EQ(a.header.uid, 4u);
  EXPECT_EQ(a.header.begin_frame, before.header.begin_frame);
  EXPECT_EQ(a.header.last_frame, at);
  EXPECT_EQ(a.header.end_frame, now.sqd.size());
  EXPECT_EQ(a.header.max_msg, 500u);
  EXPECT_EQ(a.header.keep_days, 30u);
  // Bytes 132 to 255 are the reserved tail of the 256-byte base header; a posting has to carry
  // them over rather than zero them.
  EXPECT_EQ(now.sqd.substr(132, 124), before_.sqd.substr(132, 124));
  EXPECT_EQ(now.sqd.substr(16, 4), before_.sqd.substr(16, 4));  // high_water
  // The earlier frames: only the last one's next_frame changed.
  std::string earlier = before_.sqd;
  // Offset 4 of a frame header is next_frame. Patching the old image by hand lets the comparison
  // below cover the whole stretch from the first frame at 256 up to the new one.
  Put32(earlier, before.header.last_frame + 4, at);
  EXPECT_EQ(now.sqd.substr(256, at - 256), earlier.substr(256));
  EXPECT_EQ(now.sqi.substr(0, before_.sqi.size()), before_.sqi);
  EXPECT_TRUE(Traced("Board # 5 not used: a Squish area is a single area"));
  ExpectCleanExit();
}

// With no previous frame there is nothing to link: the frame lands straight after the 256-byte
// base header, begin_frame and last_frame both become 256, and prev stays 0.
TEST_F(PostSquishTest, AnEmptyAreaGetsItsFirstFrameAsBeginAndLast) {
  UseArea(BuildArea({}));
  ASSERT_EQ(Post(), posting::kPosted) << platform::DescribeFailure(result_.reason);
  EXPECT_EQ(result_.number, 1u);
  const AreaBytes now = Current();
  const test_reader::Area a = ReadArea(now.sqd, now.sqi);
  EXPECT_EQ(a.problems, std::vector<std::string>{});
  ASSERT_EQ(a.messages.size(), 1u);
  EXPECT_EQ(a.header.begin_frame, 256u);
  EXPECT_EQ(a.header.last_frame, 256u);
  EXPECT_EQ(a.messages[0].prev, 0u);
  EXPECT_EQ(a.messages[0].umsgid, 1u);
  EXPECT_EQ(a.messages[0].control, ExpectedControl());
}

TEST_F(PostSquishTest, SuccessivePostingsChainAndKeepUmsgidsRising) {
  // The sample's UMSGIDs start at 40 here, so its two messages hold 40 and 41 and the postings
  // take 42, 43 and 44. The message numbers still run 3, 4, 5, which shows that number and UMSGID
  // are separate counts.
  UseArea(BuildArea(SampleMessages(), 40));
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Post(), posting::kPosted);
  const AreaBytes now = Current();
  const test_reader::Area a = ReadArea(now.sqd, now.sqi);
  EXPECT_EQ(a.problems, std::vector<std::string>{});
  ASSERT_EQ(a.messages.size(), 5u);
  EXPECT_EQ(a.messages[4].umsgid, 44u);
  EXPECT_EQ(a.header.uid, 45u);
  EXPECT_EQ(result_.number, 5u);
}

// Free frames and a frame with slack are left alone: the frame goes at
// end_frame, and the free list is not touched.
TEST_F(PostSquishTest, FreeFramesAreNotReused) {
  AreaBytes area = BuildArea(SampleMessages(), 1, 64);
  // A free frame after the messages, on the free list.
  const auto free_at = static_cast<std::uint32_t>(area.sqd.size());
  // A 28-byte frame header and a 100-byte body. The fields set next are the frame id at 0, the
  // frame length at 12 and the type at 24, where 1 means free.
  std::string frame(28 + 100, '\0');
  Put32(frame, 0, 0xAFAE4453U);
  Put32(frame, 12, 100);
  Put16(frame, 24, 1);
  area.sqd += frame;
  // The lone free frame is both free_frame (112) and last_free_frame (116). end_frame (120) has to
  // move past it too, since the new frame is placed at end_frame.
  Put32(area.sqd, 112, free_at);
  Put32(area.sqd, 116, free_at);
  Put32(area.sqd, 120, static_cast<std::uint32_t>(area.sqd.size()));
  UseArea(area);
  ASSERT_EQ(Post(), posting::kPosted) << platform::DescribeFailure(result_.reason);
  const AreaBytes now = Current();
  EXPECT_EQ(U32(now.sqd, 112), free_at);
  EXPECT_EQ(U32(now.sqd, 116), free_at);
  // last_frame must equal the size before the posting, which puts the new frame behind the free
  // one.
  EXPECT_EQ(U32(now.sqd, 108), area.sqd.size());
  EXPECT_EQ(now.sqd.substr(free_at, frame.size()), frame);
  EXPECT_EQ(ReadArea(now.sqd, now.sqi).problems, std::vector<std::string>{});
}

// One way to damage a sound sample area and the refusal it must bring. A code of kOk means that no
// host call failed and the contents alone were refused; detail_part is a piece of the reason's
// text.
struct RefusalCase {
  const char* name;
  std::function<void(AreaBytes&)> damage;
  std::uint16_t status;
  platform::DosError code;
  const char* detail_part;
};

// GoogleTest finds this by argument-dependent lookup, so a failing case is shown by its name and
// not as a dump of the struct's bytes.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

// Read from the area as it stands, so a case can aim at the last frame's own fields: +4 is its
// link, +12 its length, +24 its type.
std::uint32_t LastFrame(const AreaBytes& a) { return U32(a.sqd, 108); }

// Damage to the base header gives kInfoFailed, to the last frame kHeaderFailed, to the index
// kIndexFailed. The values sit close to the limits: end_frame one byte past the file, a last_frame
// with only 10 bytes left for a 28-byte header, a uid of 2 equal to the last UMSGID, and a uid of
// 0xFFFFFFFF that cannot be raised without wrapping.
const std::vector<RefusalCase> kRefusals = {
    {"no .SQD", [](AreaBytes& a) { a.sqd.clear(); }, posting::kInfoFailed, platform::kFileNotFound,
     "falta un archivo"},
    {"no .SQI", [](AreaBytes& a) { a.sqi.clear(); }, posting::kIndexFailed, platform::kFileNotFound,
     "falta un archivo"},
    {"data file of 255 bytes", [](AreaBytes& a) { a.sqd.resize(255); }, posting::kInfoFailed,
     platform::kShortRead, "255 bytes"},
    {"len not 256", [](AreaBytes& a) { Put16(a.sqd, 0, 128); }, posting::kInfoFailed, platform::kOk,
     "len 128"},
    {"sz_sqhdr not 28", [](AreaBytes& a) { Put16(a.sqd, 130, 32); }, posting::kInfoFailed,
     platform::kOk, "sz_sqhdr 32"},
    {"end_frame past the file",
     [](AreaBytes& a) { Put32(a.sqd, 120, static_cast<std::uint32_t>(a.sqd.size() + 1)); },
     posting::kInfoFailed, platform::kOk, "end_frame"},
    {"end_frame inside the header", [](AreaBytes& a) { Put32(a.sqd, 120, 100); },
     posting::kInfoFailed, platform::kOk, "end_frame"},
    {"last_frame without the frame id", [](AreaBytes& a) { a.sqd[LastFrame(a)] = 'x'; },
     posting::kHeaderFailed, platform::kOk, "no es un frame"},
    {"last_frame a free frame", [](AreaBytes& a) { Put16(a.sqd, LastFrame(a) + 24, 1); },
     posting::kHeaderFailed, platform::kOk, "no es un mensaje"},
    {"last_frame linked on", [](AreaBytes& a) { Put32(a.sqd, LastFrame(a) + 4, 256); },
     posting::kHeaderFailed, platform::kOk, "apunta a otro"},
    {"last_frame past end_frame",
     [](AreaBytes& a) { Put32(a.sqd, 108, static_cast<std::uint32_t>(a.sqd.size() - 10)); },
     posting::kHeaderFailed, platform::kOk, "fuera de los frames"},
    {"last frame longer than the file",
     [](AreaBytes& a) { Put32(a.sqd, LastFrame(a) + 12, 100000); }, posting::kHeaderFailed,
     platform::kOk, "pasa de end_frame"},
    {"no messages but a last_frame",
     [](AreaBytes& a) {
       // The whole area is replaced, since the case needs num_msg at 0; only then is last_frame
       // pointed at 256, where no frame exists.
       a = BuildArea({});
       Put32(a.sqd, 108, 256);
     },
     posting::kHeaderFailed, platform::kOk, "num_msg es 0"},
    {"an index record fewer", [](AreaBytes& a) { a.sqi.resize(12); }, posting::kIndexFailed,
     platform::kOk, "num_msg es 2"},
    {"a partial index record", [](AreaBytes& a) { a.sqi += "xyz"; }, posting::kIndexFailed,
     platform::kOk, "num_msg es 2"},
    {"last index record not the last frame", [](AreaBytes& a) { Put32(a.sqi, 12, 256); },
     posting::kIndexFailed, platform::kOk, "last_frame es"},
    {"last UMSGID not below uid", [](AreaBytes& a) { Put32(a.sqd, 20, 2); }, posting::kIndexFailed,
     platform::kOk, "no es menor que uid"},
    {"uid exhausted", [](AreaBytes& a) { Put32(a.sqd, 20, 0xFFFFFFFF); }, posting::kInfoFailed,
     platform::kShortWrite, "4294967295"},
};

// PostSquishTest already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class PostSquishRefusalTest : public PostSquishTest,
                              public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(PostSquishRefusalTest, RefusesWithItsReasonAndNothingWritten) {
  const RefusalCase& c = GetParam();
  AreaBytes area = BuildArea(SampleMessages());
  c.damage(area);
  UseArea(area);
  // An emptied string stands for an absent file. UseArea works on contents, so the file is removed
  // afterwards; otherwise the posting would meet an empty file instead of none.
  if (c.code == platform::kFileNotFound) {
    if (area.sqd.empty()) env_.Remove(kSqdPath);
    if (area.sqi.empty()) env_.Remove(kSqiPath);
  }
  // Taken again after the damage and the removals, so that "unchanged" is measured against the
  // damaged area and not the sound sample.
  before_ = Current();
  Post();
  ExpectRefused(c.status);
  EXPECT_EQ(result_.reason.code, c.code);
  EXPECT_NE(result_.reason.detail.find(c.detail_part), std::string::npos) << result_.reason.detail;
}

// ValuesIn reads kRefusals during static initialisation, so the vector has to be defined earlier
// in the same source file.
INSTANTIATE_TEST_SUITE_P(Areas, PostSquishRefusalTest, ::testing::ValuesIn(kRefusals));

// The foreign lock covers byte 0 only. The absence of reads in the log shows that the lock is
// tried before any contents are looked at.
TEST_F(PostSquishTest, ALockHeldElsewhereIsRefusedWithNothingWritten) {
  env_.HoldForeignLock(kSqdPath, 0, 1);
  Post();
  ExpectRefused(posting::kLockRefused);
  EXPECT_EQ(result_.reason.code, platform::kLockViolation);
  for (const test_doubles::OpRecord& op : env_.Ops()) EXPECT_NE(op.op, FileOp::kRead) << op.path;
}

// The lock before the first read, the journal durable before the first
// write, both files synced before the journal goes, the unlock after, and
// the .SQD file opened once.
TEST_F(PostSquishTest, LocksJournalsWritesSyncsAndRemovesInThatOrder) {
  // Drops the calls logged by the set-up, so the order check sees the posting alone.
  env_.ClearOps();
  ASSERT_EQ(Post(), posting::kPosted);
  format_test::ExpectJournalledUpdate(env_.Ops(), kSqdPath, kJournalPath, {kSqdPath, kSqiPath});
}

TEST_F(PostSquishTest, CompanionsAndJournalFollowTheNamedFilesLetterCase) {
  // The fixture's ads.* files go first, so that only the mixed-case names are left in the
  // directory.
  env_.Remove(kSqdPath);
  env_.Remove(kSqiPath);
  const AreaBytes area = BuildArea(SampleMessages());
  env_.AddFile("/bbs/squish/Ads.sqd", area.sqd);
  env_.AddFile("/bbs/squish/Ads.sqi", area.sqi);
  env_.ClearOps();
  // Called directly because Post() would use the fixture's upper-case DOS name.
  ASSERT_EQ(PostSquish(env_, trace_, message_, "/bbs/squish/Ads.sqd").status, posting::kPosted);
  bool journal_made = false;
  for (const test_doubles::OpRecord& op : env_.Ops()) {
    // A successful posting removes its journal, so its name can only be caught in the log of host
    // calls.
    journal_made = journal_made || op.path.ends_with("/Ads.vsj");
  }
  EXPECT_TRUE(journal_made);
  // One 12-byte index record was appended to the existing Ads.sqi; a missing file counts as size 0
  // and fails.
  EXPECT_EQ(env_.FileContents("/bbs/squish/Ads.sqi").value_or("").size(), area.sqi.size() + 12);
}

TEST_F(PostSquishTest, FilesOfTwoFamiliesAreRefusedBeforeAnythingIsOpened) {
  env_.Remove(kSqiPath);
  // The index has the same bytes as before and differs only in the case of its name, so the
  // refusal can come from nothing but the names: ads.sqd beside ADS.SQI.
  env_.AddFile("/bbs/squish/ADS.SQI", before_.sqi);
  env_.ClearOps();
  Post();
  EXPECT_EQ(result_.status, posting::kInfoFailed);
  EXPECT_NE(result_.reason.detail.find("una familia"), std::string::npos);
  for (const test_doubles::OpRecord& op : env_.Ops()) EXPECT_NE(op.op, FileOp::kOpen) << op.path;
}

}  // namespace
}  // namespace squish
