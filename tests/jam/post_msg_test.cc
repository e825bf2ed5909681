// PostJam: what a posting appends to each file, byte for byte; the bases
// it refuses with nothing written; the lock; the order of the journal,
// writes and syncs; the echomail list; and the choice of format by name.
#include "jam/post_msg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "jam/message_layout.h"
#include "jam/records.h"
#include "platform/byte_order.h"
#include "tests/jam/jam_fixture.h"
#include "tests/jam/post_fixture.h"

namespace jam {
namespace {

using test_doubles::FileOp;
using test_support::AsString;
using test_support::BuildJamBase;
using test_support::Encoded;
using test_support::JamBytes;
using test_support::kClockSeconds;
using test_support::kHeaderName;
using test_support::kJdtPath;
using test_support::kJdxPath;
using test_support::kJhrPath;
using test_support::kJournalPath;
using test_support::PostJamTest;
using test_support::ReadJamBase;
using test_support::SampleFixedHeader;
using test_support::SampleJamMessages;
using test_support::SubfieldOf;

constexpr char kStoredText[] =
    "Call us today\r24 hours\r--- Voceral v2.0\r"
    " * Origin: >>> Voceral v2.0 By Zarko Velun <<< (2:100/7)\r";

// The header and subfields the sample message (its serial kSerial) gets as
// message `number`.
std::string ExpectedHeader(std::uint32_t number, std::uint32_t txt_offset) {
  const std::string msgid = "2:100/7 9b52aa74";
  const std::vector<Subfield> subfields = {
      {kOAddress, 0, "2:100/7"},
      {kSenderName, 0, "Voceral Sysop"},
      {kReceiverName, 0, "All"},
      {kSubject, 0, "Visit our board"},
      {kMsgId, 0, msgid},
      {kPid, 0, "Kavrix 4.1"},
      {kFtsKludge, 0, "CHRS: CP437 2"},
      {kTzUtcInfo, 0, "-0300"},
  };
  const std::vector<std::uint8_t> subfield_bytes = EncodeSubfields(subfields);
  MessageHeader h;
  h.subfield_len = static_cast<std::uint32_t>(subfield_bytes.size());
  h.msgid_crc = JamCrcLowered(msgid);
  h.reply_crc = 0xFFFFFFFF;
  h.date_written = kClockSeconds;
  h.date_processed = kClockSeconds;
  h.message_number = number;
  h.attribute = kMsgLocal | kMsgTypeEcho;
  h.txt_offset = txt_offset;
  h.txt_len = static_cast<std::uint32_t>(std::string_view(kStoredText).size());
  h.password_crc = 0xFFFFFFFF;
  return Encoded(h) + AsString(subfield_bytes);
}

// The fixed header `old` with ModCounter and ActiveMsgs as given.
std::string RaisedFixed(std::string old, std::uint32_t mod_counter, std::uint32_t active) {
  std::span<std::uint8_t> bytes(reinterpret_cast<std::uint8_t*>(old.data()), 24);
  platform::PutU32(bytes, 8, mod_counter);
  platform::PutU32(bytes, 12, active);
  return old.substr(0, BaseHeader::kSize);
}

TEST_F(PostJamTest, AppendsTextHeaderAndIndexAndRaisesTheCounters) {
  ASSERT_EQ(Post(), posting::kPosted) << platform::DescribeFailure(result_.reason);
  EXPECT_EQ(result_.number, 4u);  // BaseMsgNum 1 and three index records

  const JamBytes now = Current();
  EXPECT_EQ(now.jdt, before_.jdt + kStoredText);
  // The fixed header: ModCounter 41 -> 42, ActiveMsgs 2 -> 3 (the deleted
  // message stays uncounted); DateCreated, BaseMsgNum and the reserved
  // bytes as they were.
  EXPECT_EQ(now.jhr.substr(0, BaseHeader::kSize), RaisedFixed(before_.jhr, 42, 3));
  EXPECT_EQ(now.jhr.substr(BaseHeader::kSize, before_.jhr.size() - BaseHeader::kSize),
            before_.jhr.substr(BaseHeader::kSize));
  EXPECT_EQ(now.jhr.substr(before_.jhr.size()),
            ExpectedHeader(4, static_cast<std::uint32_t>(before_.jdt.size())));
  IndexRecord index;
  index.to_crc = 0xC4E78E22;  // "all"
  index.header_offset = static_cast<std::uint32_t>(before_.jhr.size());
  EXPECT_EQ(now.jdx, before_.jdx + Encoded(index));

  const test_support::ReadBase read = ReadJamBase(now);
  EXPECT_EQ(read.problems, std::vector<std::string>{});
  ExpectCleanExit();
  EXPECT_TRUE(Traced("Board # 5 not used: a JAM base is a single area"));
  EXPECT_TRUE(Traced("Returned 0"));
  EXPECT_TRUE(Traced("New Msg Number is 4"));
  EXPECT_EQ(trace_.lines.back(), "Finished PostMsg Function");
}

TEST_F(PostJamTest, AnEmptyBaseTakesBaseMsgNumAndTheCountersWrap) {
  BaseHeader fixed = SampleFixedHeader(500);
  fixed.mod_counter = 0xFFFFFFFF;
  UseArea(BuildJamBase({}, fixed));
  ASSERT_EQ(Post(), posting::kPosted) << platform::DescribeFailure(result_.reason);
  EXPECT_EQ(result_.number, 500u);
  const JamBytes now = Current();
  EXPECT_EQ(now.jdt, kStoredText);
  EXPECT_EQ(now.jhr, RaisedFixed(before_.jhr, 0, 1) + ExpectedHeader(500, 0));
  EXPECT_EQ(test_support::U32At(now.jdx, 4), BaseHeader::kSize);
  EXPECT_EQ(now.jdx.size(), IndexRecord::kSize);
  ExpectCleanExit();
}

TEST_F(PostJamTest, SuccessivePostingsGetDistinctNumbersAndCarryTheirOwnMessageIds) {
  ASSERT_EQ(Post(), posting::kPosted);
  message_.msgid_serial = test_support::kSerial + 1;
  ASSERT_EQ(Post(), posting::kPosted);  // the same second
  EXPECT_EQ(result_.number, 5u);
  const test_support::ReadBase read = ReadJamBase(Current());
  ASSERT_EQ(read.messages.size(), 5u);
  EXPECT_EQ(read.problems, std::vector<std::string>{});
  const auto id4 = SubfieldOf(read.messages[3], kMsgId);
  const auto id5 = SubfieldOf(read.messages[4], kMsgId);
  ASSERT_TRUE(id4 && id5);
  EXPECT_EQ(*id4, "2:100/7 9b52aa74");
  EXPECT_EQ(*id5, "2:100/7 9b52aa75");
  EXPECT_NE(read.messages[3].header.msgid_crc, read.messages[4].header.msgid_crc);
  EXPECT_EQ(read.fixed.active_msgs, 4u);
}

// A base the posting cannot take: the status, and nothing written.
struct RefusalCase {
  const char* name;
  std::function<void(JamBytes&)> damage;  // a file set to "" is removed
  std::uint16_t status;
  platform::DosError code;
  const char* detail_part;  // a piece of the reason's detail
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

void SetIndexRecord(JamBytes& b, std::size_t n, std::uint32_t crc, std::uint32_t offset) {
  IndexRecord r;
  r.to_crc = crc;
  r.header_offset = offset;
  b.jdx.replace(n * IndexRecord::kSize, IndexRecord::kSize, Encoded(r));
}

std::uint32_t LastHeaderOffset(const JamBytes& b) {
  return test_support::U32At(b.jdx, b.jdx.size() - 4);
}

const std::vector<RefusalCase> kRefusals = {
    {"no .JHR", [](JamBytes& b) { b.jhr.clear(); }, posting::kInfoFailed, platform::kFileNotFound,
     "falta un archivo"},
    {"no .JDT", [](JamBytes& b) { b.jdt.clear(); }, posting::kTextFailed, platform::kFileNotFound,
     "falta un archivo"},
    {"no .JDX", [](JamBytes& b) { b.jdx.clear(); }, posting::kIndexFailed, platform::kFileNotFound,
     "falta un archivo"},
    {"header file of 1023 bytes", [](JamBytes& b) { b.jhr.resize(1023); }, posting::kInfoFailed,
     platform::kShortRead, "1023 bytes"},
    {"wrong signature", [](JamBytes& b) { b.jhr[2] = 'N'; }, posting::kInfoFailed, platform::kOk,
     "firma"},
    {"partial index record", [](JamBytes& b) { b.jdx += "xyz"; }, posting::kIndexFailed,
     platform::kOk, "multiplo de 8"},
    {"last index record past the headers",
     [](JamBytes& b) { SetIndexRecord(b, 2, 0, static_cast<std::uint32_t>(b.jhr.size())); },
     posting::kIndexFailed, platform::kOk, "fuera de las cabeceras"},
    {"last index record into the fixed header", [](JamBytes& b) { SetIndexRecord(b, 2, 0, 24); },
     posting::kIndexFailed, platform::kOk, "fuera de las cabeceras"},
    {"last index record not at a header",
     [](JamBytes& b) { SetIndexRecord(b, 2, 0, LastHeaderOffset(b) + 1); }, posting::kIndexFailed,
     platform::kOk, "no apunta a una cabecera"},
    {"one index record more than headers", [](JamBytes& b) { b.jdx += b.jdx.substr(16, 8); },
     posting::kIndexFailed, platform::kOk, "el mensaje 4 y su cabecera dice 3"},
    {"last header's subfields past the end", [](JamBytes& b) { b.jhr.resize(b.jhr.size() - 1); },
     posting::kIndexFailed, platform::kOk, "pasa del final"},
    {"last text past the end of the .JDT", [](JamBytes& b) { b.jdt.resize(b.jdt.size() - 1); },
     posting::kIndexFailed, platform::kOk, "texto del ultimo mensaje"},
    {"message numbers exhausted",
     [](JamBytes& b) { b = BuildJamBase(SampleJamMessages(), SampleFixedHeader(0xFFFFFFFD)); },
     posting::kIndexFailed, platform::kOk, "32 bits"},
};

class PostJamRefusalTest : public PostJamTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(PostJamRefusalTest, RefusesWithItsReasonAndNothingWritten) {
  const RefusalCase& c = GetParam();
  JamBytes base = BuildJamBase(SampleJamMessages());
  c.damage(base);
  UseArea(base);
  // For a missing file the damage empties it, and it is removed.
  if (c.code == platform::kFileNotFound) {
    if (base.jhr.empty()) env_.Remove(kJhrPath);
    if (base.jdt.empty()) env_.Remove(kJdtPath);
    if (base.jdx.empty()) env_.Remove(kJdxPath);
  }
  before_ = test_support::ReadJam(env_);
  Post();
  ExpectRefused(c.status);
  EXPECT_EQ(result_.reason.code, c.code);
  EXPECT_NE(result_.reason.detail.find(c.detail_part), std::string::npos) << result_.reason.detail;
}

INSTANTIATE_TEST_SUITE_P(Bases, PostJamRefusalTest, ::testing::ValuesIn(kRefusals));

TEST_F(PostJamTest, HeadersWithoutAnyIndexRecordAreOutOfStep) {
  JamBytes base = BuildJamBase(SampleJamMessages());
  base.jdx.clear();
  UseArea(base);
  Post();
  ExpectRefused(posting::kIndexFailed);
  EXPECT_NE(result_.reason.detail.find("ningun registro"), std::string::npos);
}

TEST_F(PostJamTest, ALastIndexRecordOfAGoneMessageIsNoObstacle) {
  // Its header offset is FFFFFFFF; its recipient CRC as well, or kept.
  for (const std::string& record :
       {std::string(8, '\xFF'), std::string("\x22\x8E\xE7\xC4\xFF\xFF\xFF\xFF", 8)}) {
    JamBytes base = BuildJamBase(SampleJamMessages());
    base.jdx.replace(16, 8, record);
    UseArea(base);
    ASSERT_EQ(Post(), posting::kPosted) << platform::DescribeFailure(result_.reason);
    EXPECT_EQ(result_.number, 4u);
  }
}

TEST_F(PostJamTest, ALockHeldElsewhereIsRefusedWithNothingWritten) {
  env_.HoldForeignLock(kJhrPath, 0, 1);
  Post();
  ExpectRefused(posting::kLockRefused);
  EXPECT_EQ(result_.reason.code, platform::kLockViolation);
  EXPECT_TRUE(Traced("Returned 33"));
  // The lock was the first thing tried on the base: nothing was read.
  for (const test_doubles::OpRecord& op : env_.Ops()) EXPECT_NE(op.op, FileOp::kRead) << op.path;
}

TEST_F(PostJamTest, WithoutByteRangeLocksThePostingRunsUnlocked) {
  env_.SetLockingSupported(false);
  ASSERT_EQ(Post(), posting::kPosted);
  EXPECT_TRUE(Traced("Lock - Share Not Detected!"));
  ExpectCleanExit();
}

// The discipline of the update, from the host calls in order: the lock
// before the first read of the base, the journal durable before the first
// write, every file synced before the journal goes, and the unlock after.
TEST_F(PostJamTest, LocksJournalsWritesSyncsAndRemovesInThatOrder) {
  env_.ClearOps();
  ASSERT_EQ(Post(), posting::kPosted);
  format_test::ExpectJournalledUpdate(env_.Ops(), kJhrPath, kJournalPath,
                                      {kJhrPath, kJdtPath, kJdxPath});
}

TEST_F(PostJamTest, ATerminationRequestBeforeTheLockPostsNothing) {
  env_.RequestTermination(15);
  EXPECT_THROW(Post(), platform::RunExit);
  EXPECT_EQ(Current(), before_);
  EXPECT_EQ(env_.HeldLocks(kJhrPath), test_support::Regions{});
  EXPECT_EQ(env_.OpenFileCount(), 0);
}

TEST_F(PostJamTest, TheEchomailListGetsTheBaseAndTheNumber) {
  struct Case {
    const char* name;
    std::optional<std::string> existing;
    std::string expected;
  };
  const std::string line = "/bbs/jam/general 4\r\n";
  const std::vector<Case> cases = {
      {"created", std::nullopt, line},
      {"appended", std::string("/bbs/jam/other 17\r\n"), "/bbs/jam/other 17\r\n" + line},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UseArea(BuildJamBase(SampleJamMessages()));
    env_.Remove("/bbs/ECHOMAIL.JAM");
    if (c.existing) env_.AddFile("/bbs/echomail.jam", *c.existing);
    env_.SetEnv(kEchomailListVariable, "/BBS/ECHOMAIL.JAM");
    ASSERT_EQ(Post(), posting::kPosted);
    const std::string path = c.existing ? "/bbs/echomail.jam" : "/bbs/ECHOMAIL.JAM";
    EXPECT_EQ(env_.FileContents(path), c.expected);
    env_.Remove(path);
  }
}

TEST_F(PostJamTest, AFailingEchomailListLeavesThePostingStanding) {
  env_.SetEnv(kEchomailListVariable, "/bbs/echomail.jam");
  env_.InjectFault({FileOp::kCreate, "echomail.jam", 1, platform::kAccessDenied, {}});
  ASSERT_EQ(Post(), posting::kPosted);
  EXPECT_TRUE(Traced("Error 5 Writing Echomail List"));
  EXPECT_EQ(ReadJamBase(Current()).messages.size(), 4u);
  ExpectCleanExit();
}

TEST_F(PostJamTest, AFailingCloseAfterTheDurablePostingIsTracedOnly) {
  struct Case {
    const char* file;
    const char* line;
  };
  const std::vector<Case> cases = {{"general.jhr", "Close failed 29 GENERAL.JHR"},
                                   {"general.jdt", "Close failed 29 GENERAL.JDT"},
                                   {"general.jdx", "Close failed 29 GENERAL.JDX"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    UseArea(BuildJamBase(SampleJamMessages()));
    env_.InjectFault({FileOp::kClose, c.file, 1, platform::kWriteFault, {}});
    ASSERT_EQ(Post(), posting::kPosted);
    EXPECT_TRUE(Traced(c.line));
    EXPECT_EQ(ReadJamBase(Current()).messages.size(), 4u);
    ExpectCleanExit();
  }
}

}  // namespace
}  // namespace jam
