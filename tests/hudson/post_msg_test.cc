// PostMsg on the in-memory host with tracing on: a posting byte by byte, the
// text packing, the statuses with their trace lines, the lock discipline, the
// rollback of every failing seek, read and write, and the fatal failures.
#include "hudson/post_msg.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "testing/mem_env.h"
#include "tests/hudson/base_fixture.h"
#include "tests/hudson/observing_env.h"
#include "tests/hudson/post_fixture.h"

namespace hudson {
namespace {

using test_doubles::FileOp;
using test_support::BaseBytes;
using test_support::BuildBase;
using test_support::EncodeRecord;
using test_support::FailAt;
using test_support::kBaseDir;
using test_support::kInfoPath;
using test_support::kProgramId;
using test_support::kThreeLines;
using test_support::Line;
using test_support::Lines;
using test_support::Outgoing;
using test_support::PostMsgTest;
using test_support::ReadBase;
using test_support::Regions;
using test_support::SampleMessages;
using test_support::ShortAt;
using test_support::TextBlock;
using test_support::TraceMessages;

TEST_F(PostMsgTest, PostsIntoRealisticBaseByteByByte) {
  ASSERT_EQ(base_.txt.size(), 4u * 256);
  EXPECT_EQ(Post(kThreeLines), kPosted);
  ExpectCleanExit();

  BaseBytes expected = base_;
  expected.info[2] = 4;   // highest_message 3 -> 4
  expected.info[4] = 4;   // total_messages 3 -> 4
  expected.info[14] = 3;  // board 5 (offset 4 + 2 * 5): 2 -> 3
  expected.idx += std::string("\x04\x00\x05", 3);
  // Number 4, first block 4 (MSGTXT's old count), two blocks.
  expected.hdr += EncodeRecord(test_support::OutgoingHeader(4, 4, 2));
  const std::string text =
      kProgramId + kThreeLines[0] + "\r" + kThreeLines[1] + "\r" + kThreeLines[2] + "\r";
  expected.txt += TextBlock(text.substr(0, 255)) + TextBlock(text.substr(255));
  expected.toidx += std::string(
                        "\x03"
                        "All",
                        4) +
                    std::string(32, '\0');
  EXPECT_EQ(Current(), expected);

  EXPECT_EQ(result_.number, 4u);
  EXPECT_TRUE(result_.reason.ok());

  EXPECT_EQ(Trace(), (Lines{"Message Base Location : /bbs/msg/",
                            "Locking Message Base",
                            "Locking File",
                            "Returned 0",
                            "Assigning and Opening Message Base Files",
                            "Hdr Records : 3",
                            "MsgInfo Says # msgs is 3",
                            "New Msg Number is 4",
                            "Seek MsgIdx",
                            "Seek MsgHdr",
                            "Read MsgHdr",
                            "Seek MsgTxt",
                            "Seek HDR",
                            "Seek IDX",
                            "Writing Journal",
                            "Seeking MsgInfo.BBS",
                            "Writing MsgInfo.BBS",
                            "Ok",
                            "Write MsgIdx",
                            "Gather and write message text",
                            "Writing Text",
                            "Writing Text",
                            "Write HDR",
                            "Write IDX",
                            "Syncing Message Base",
                            "Removing Journal",
                            "Unlocking Message Base",
                            "UnLock File",
                            "Finished PostMsg Function"}));
}

TEST_F(PostMsgTest, EveryBaseAccessHappensUnderTheLockAndUnlockPrecedesClose) {
  test_support::ObservingEnv observing(env_);
  kit_.env = &observing;
  ASSERT_EQ(Post(kThreeLines), kPosted);

  const auto is_info = [](const test_support::ObservedOp& op) {
    return op.file.ends_with("MSGINFO.BBS");
  };
  std::optional<std::size_t> lock, unlock, first_close;
  int info_opens = 0;
  for (std::size_t i = 0; i < observing.ops().size(); ++i) {
    const test_support::ObservedOp& op = observing.ops()[i];
    if (op.file.ends_with(".KVD")) continue;
    if (is_info(op) && op.op == "Lock") lock = i;
    if (is_info(op) && op.op == "Unlock") unlock = i;
    if (op.op == "Close" && !first_close) first_close = i;
    // The lock's attempts are not: a wait for another holder ends on a
    // termination request, with nothing written.
    if (op.op == "Lock") continue;
    EXPECT_TRUE(op.critical) << op.file << " " << op.op << " outside the critical update";
  }
  for (const test_doubles::OpRecord& op : env_.Ops()) {
    info_opens += op.op == FileOp::kOpen && op.path == kInfoPath;
  }
  ASSERT_TRUE(lock && unlock && first_close);
  EXPECT_LT(*unlock, *first_close);
  for (std::size_t i = 0; i < observing.ops().size(); ++i) {
    const test_support::ObservedOp& op = observing.ops()[i];
    if (op.op != "Read" && op.op != "Write" && op.op != "Seek" && op.op != "Truncate") continue;
    if (op.file.ends_with(".KVD")) continue;
    EXPECT_TRUE(i > *lock && i < *unlock) << op.file << " " << op.op << " outside the lock";
  }
  EXPECT_EQ(info_opens, 1) << "a second handle would drop a POSIX lock when closed";
  EXPECT_EQ(observing.critical_depth(), 0);
}

struct TextCase {
  const char* name;
  Lines lines;
  std::vector<std::size_t> block_lengths;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class TextPacking : public PostMsgTest, public ::testing::WithParamInterface<TextCase> {};

TEST_P(TextPacking, BlocksOf255BytesWithZeroPadding) {
  const TextCase& c = GetParam();
  ASSERT_EQ(Post(c.lines), kPosted);

  std::string text = kProgramId;
  for (const std::string& line : c.lines) text += line + "\r";
  std::string blocks;
  std::size_t at = 0;
  for (std::size_t length : c.block_lengths) {
    blocks += TextBlock(text.substr(at, length));
    at += length;
  }
  ASSERT_EQ(at, text.size()) << "the expected blocks cover the whole text";

  const BaseBytes now = Current();
  EXPECT_EQ(now.txt, base_.txt + blocks);
  const MsgHdrRecord header = test_support::DecodeRecord<MsgHdrRecord>(now.hdr, 3);
  EXPECT_EQ(header.first_block, 4) << "MSGTXT.BBS's record count before the call";
  EXPECT_EQ(header.block_count, c.block_lengths.size());
}

INSTANTIATE_TEST_SUITE_P(
    Texts, TextPacking,
    ::testing::Values(TextCase{"IdentificationLineAlone", {}, {17}},
                      TextCase{
                          "Exactly255Bytes", {Line(80, 'a'), Line(80, 'b'), Line(78, 'c')}, {255}},
                      TextCase{"Bytes256", {Line(80, 'a'), Line(80, 'b'), Line(79, 'c')}, {255, 1}},
                      TextCase{"TwoFullBlocksAndNoEmptyThird",
                               {Line(80, 'a'), Line(80, 'b'), Line(80, 'c'), Line(80, 'd'),
                                Line(80, 'e'), Line(80, 'f'), Line(13, 'g')},
                               {255, 255}},
                      TextCase{"EmptyLinesAreACarriageReturnEach", {"", "Hi", ""}, {22}}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

TEST_F(PostMsgTest, HighestMessage65534TakesTheLastNumber) {
  std::vector<test_support::FixtureMessage> messages = SampleMessages();
  messages.back().number = 65534;
  UseBase(BuildBase(messages));
  ASSERT_EQ(Post(), kPosted);
  const BaseBytes now = Current();
  EXPECT_EQ(test_support::DecodeRecord<MsgInfoRecord>(now.info, 0).highest_message, 65535);
  EXPECT_EQ(test_support::DecodeRecord<MsgHdrRecord>(now.hdr, 3).message_number, 65535);
  EXPECT_EQ(result_.number, 65535u);
}

// Bases with deleted messages count fewer in MSGINFO.BBS than their files
// hold: that is no reason to refuse.
TEST_F(PostMsgTest, CountersBelowTheRecordCountsStillPost) {
  BaseBytes base = base_;
  base.info[4] = 2;   // total_messages 3 -> 2
  base.info[14] = 1;  // board 5: 2 -> 1
  UseBase(base);
  ASSERT_EQ(Post(), kPosted);
  EXPECT_EQ(Current().hdr.size(), base.hdr.size() + MsgHdrRecord::kSize);
}

// A writer that died mid-record leaves a fragment at the end of a parallel
// file. The append must land on the whole-record boundary (overwriting the
// fragment), or every later record would be misaligned.
TEST_F(PostMsgTest, TrailingRecordFragmentIsOverwrittenByTheAppend) {
  BaseBytes base = BuildBase(SampleMessages());
  const std::size_t idx_records = base.idx.size() / MsgIdxRecord::kSize;
  const std::size_t hdr_records = base.hdr.size() / MsgHdrRecord::kSize;
  base.idx += "\x7F";
  base.hdr += std::string(100, '\x55');
  UseBase(base);
  ASSERT_EQ(Post(), kPosted);
  const BaseBytes now = Current();
  EXPECT_EQ(now.idx.size(), (idx_records + 1) * MsgIdxRecord::kSize);
  EXPECT_EQ(now.hdr.size(), (hdr_records + 1) * MsgHdrRecord::kSize);
  EXPECT_EQ(test_support::DecodeRecord<MsgIdxRecord>(now.idx, idx_records).message_number,
            test_support::DecodeRecord<MsgInfoRecord>(now.info, 0).highest_message);
  EXPECT_EQ(test_support::DecodeRecord<MsgHdrRecord>(now.hdr, hdr_records).subject.view(),
            "Visit our board");
}

TEST_F(PostMsgTest, LastBoardAndLastLineAreAccepted) {
  message_.board = 200;
  ASSERT_EQ(Post(Lines(210, "x")), kPosted);
  const BaseBytes now = Current();
  EXPECT_EQ(now.info.substr(404, 2), std::string("\x01\x00", 2)) << "board 200's count";
  EXPECT_EQ(now.txt.size(), base_.txt.size() + 2 * 256) << "17 + 210 x 2 bytes: two blocks";
  message_.tear_line = "---";
  EXPECT_EQ(Post(Lines(210, "x")), kInvalidRequest) << "the tear line is the 211th";
}

// The empty-base decision is the same with tracing off.
TEST_F(PostMsgTest, EmptyBaseDecisionWithTracingOff) {
  struct Case {
    const char* name;
    bool headers_present;  // MSGHDR.BBS holds records although total is 0
    std::uint16_t status;
  };
  const std::string sample_headers = base_.hdr;
  kit_.tracing = false;
  for (const Case& c : {Case{"TrulyEmpty", false, kPosted}, Case{"CountersDisagree", true, 4}}) {
    SCOPED_TRACE(c.name);
    MsgInfoRecord info;
    const std::string headers = c.headers_present ? sample_headers : "";
    UseBase(BaseBytes{EncodeRecord(info), "", headers, "", ""});
    EXPECT_EQ(Post(), c.status);
    ExpectCleanExit();
    if (c.status != kPosted) {
      EXPECT_EQ(Current(), base_);
    }
  }
}

TEST_F(PostMsgTest, EmptyBaseReceivesItsFirstMessage) {
  struct Case {
    std::uint16_t highest;
    std::uint16_t expected_number;
  };
  for (const Case& c : {Case{0, 1}, Case{41, 42}}) {
    SCOPED_TRACE(c.highest);
    env_.Remove(test_support::kTracePath);
    MsgInfoRecord info;
    info.lowest_message = c.highest;
    info.highest_message = c.highest;
    UseBase(BaseBytes{EncodeRecord(info), "", "", "", ""});
    ASSERT_EQ(Post(), kPosted);
    ExpectCleanExit();

    const BaseBytes now = Current();
    const MsgInfoRecord after = test_support::DecodeRecord<MsgInfoRecord>(now.info, 0);
    EXPECT_EQ(after.highest_message, c.expected_number);
    EXPECT_EQ(after.total_messages, 1);
    EXPECT_EQ(after.board_totals[4], 1);
    EXPECT_EQ(now.idx, EncodeRecord(MsgIdxRecord{c.expected_number, 5}));
    const MsgHdrRecord header = test_support::DecodeRecord<MsgHdrRecord>(now.hdr, 0);
    EXPECT_EQ(header.message_number, c.expected_number);
    EXPECT_EQ(header.first_block, 0);
    EXPECT_EQ(header.block_count, 1);
    EXPECT_EQ(now.txt, TextBlock(kProgramId));
    EXPECT_EQ(now.toidx.size(), 36u);
    const Lines trace = Trace();
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "Read MsgHdr"), 0);
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "Seek MsgHdr"), 0);
  }
}

TEST_F(PostMsgTest, FindsMixedCaseBaseThroughTheHostNames) {
  env_.Remove("/bbs");
  env_.AddFile("/Bbs/Msg/msginfo.bbs", base_.info);
  env_.AddFile("/Bbs/Msg/MsgIdx.Bbs", base_.idx);
  env_.AddFile("/Bbs/Msg/msghdr.BBS", base_.hdr);
  env_.AddFile("/Bbs/Msg/MSGTXT.bbs", base_.txt);
  env_.AddFile("/Bbs/Msg/msgtoidx.bbs", base_.toidx);
  ASSERT_EQ(PostMsg(env_, trace_, message_, "\\BBS\\MSG\\").status, kPosted);
  EXPECT_EQ(env_.FileContents("/Bbs/Msg/msginfo.bbs")->at(4), 4);
  EXPECT_EQ(env_.FileContents("/Bbs/Msg/MsgIdx.Bbs")->size(), 4u * 3);
  EXPECT_EQ(env_.FilePaths().size(), 6u) << "no file created beside the base";
}

// --- Statuses --------------------------------------------------------------

struct StatusCase {
  const char* name;
  std::function<void(test_doubles::MemEnv&, posting::Message&, BaseBytes&)> arrange;
  std::size_t line_count;
  std::uint16_t status;
  Lines trace;
};

void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }

class Statuses : public PostMsgTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(Statuses, StatusTraceAndUntouchedBase) {
  const StatusCase& c = GetParam();
  BaseBytes base = base_;
  c.arrange(env_, message_, base);
  UseBase(base);
  const BaseBytes before = Current();
  env_.ClearOps();
  EXPECT_EQ(Post(Lines(c.line_count, "x")), c.status);
  EXPECT_EQ(Trace(), c.trace);
  EXPECT_EQ(Current(), before);
  ExpectCleanExit();
}

const char kLocation[] = "Message Base Location : /bbs/msg/";
const Lines kLockedAndOpened = {kLocation, "Locking Message Base", "Locking File", "Returned 0",
                                "Assigning and Opening Message Base Files"};

Lines Concat(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The sample base positioned for its appends.
const Lines kPositioned =
    Concat(kLockedAndOpened,
           {"Hdr Records : 3", "MsgInfo Says # msgs is 3", "New Msg Number is 4", "Seek MsgIdx",
            "Seek MsgHdr", "Read MsgHdr", "Seek MsgTxt", "Seek HDR", "Seek IDX"});

INSTANTIATE_TEST_SUITE_P(
    Codes, Statuses,
    ::testing::Values(
        StatusCase{"MsgInfoMissing",
                   [](auto&, auto&, BaseBytes& b) { b.info = test_support::kMissing; },
                   0,
                   2,
                   {kLocation}},
        StatusCase{"MsgIdxMissing",
                   [](auto&, auto&, BaseBytes& b) { b.idx = test_support::kMissing; },
                   0,
                   3,
                   {kLocation}},
        StatusCase{"MsgHdrMissing",
                   [](auto&, auto&, BaseBytes& b) { b.hdr = test_support::kMissing; },
                   0,
                   4,
                   {kLocation}},
        StatusCase{"MsgTxtMissing",
                   [](auto&, auto&, BaseBytes& b) { b.txt = test_support::kMissing; },
                   0,
                   5,
                   {kLocation}},
        StatusCase{"MsgToIdxMissing",
                   [](auto&, auto&, BaseBytes& b) { b.toidx = test_support::kMissing; },
                   0,
                   6,
                   {kLocation}},
        StatusCase{"FirstOfTwoMissingNamed",
                   [](auto&, auto&, BaseBytes& b) {
                     b.toidx = test_support::kMissing;
                     b.hdr = test_support::kMissing;
                   },
                   0,
                   4,
                   {kLocation}},
        StatusCase{
            "LockHeldElsewhere",
            [](test_doubles::MemEnv& env, auto&, auto&) { env.HoldForeignLock(kInfoPath, 407, 1); },
            0,
            7,
            {kLocation, "Locking Message Base",
             "Lock held by another program, waiting up to 10000 ms", "Locking File",
             "Returned 33"}},
        StatusCase{"BoardZero",
                   [](auto&, posting::Message& m, auto&) { m.board = 0; },
                   0,
                   8,
                   {kLocation, "Invalid Board # 0"}},
        StatusCase{"Board201",
                   [](auto&, posting::Message& m, auto&) { m.board = 201; },
                   0,
                   8,
                   {kLocation, "Invalid Board # 201"}},
        StatusCase{"LineCount211",
                   [](auto&, auto&, auto&) {},
                   211,
                   8,
                   {kLocation, "Invalid Line Count 211"}},
        StatusCase{"MsgInfoShorterThanARecord",
                   [](auto&, auto&, BaseBytes& b) { b.info.resize(405); }, 0, 2,
                   Concat(kLockedAndOpened, {"Error 100 Reading MsgInfo.BBS", "UnLock File"})},
        StatusCase{"TotalZeroWithHeaders", [](auto&, auto&, BaseBytes& b) { b.info[4] = 0; }, 0, 4,
                   Concat(kLockedAndOpened,
                          {"Hdr Records : 3", "MsgInfo Says # msgs is 0", "Seek(Msg_Hdr_Z,65535);",
                           "Error 100 Reading MsgHdr.BBS Board #5", "UnLock File"})},
        // The three parallel files hold one record per message.
        StatusCase{"MsgIdxOneRecordShort",
                   [](auto&, auto&, BaseBytes& b) { b.idx.resize(b.idx.size() - 3); }, 0, 3,
                   Concat(kPositioned, {"Error 13 Record Counts Differ: MsgIdx 2, MsgHdr 3, "
                                        "MsgToIdx 3",
                                        "UnLock File"})},
        StatusCase{"MsgToIdxOneRecordShort",
                   [](auto&, auto&, BaseBytes& b) { b.toidx.resize(b.toidx.size() - 36); }, 0, 6,
                   Concat(kPositioned, {"Error 13 Record Counts Differ: MsgIdx 3, MsgHdr 3, "
                                        "MsgToIdx 2",
                                        "UnLock File"})},
        StatusCase{
            "AnExtraHeaderRecord",
            [](auto&, auto&, BaseBytes& b) { b.hdr += b.hdr.substr(0, 187); }, 0, 4,
            Concat(kLockedAndOpened,
                   {"Hdr Records : 4", "MsgInfo Says # msgs is 3", "New Msg Number is 4",
                    "Seek MsgIdx", "Seek MsgHdr", "Read MsgHdr", "Seek MsgTxt", "Seek HDR",
                    "Seek IDX", "Error 13 Record Counts Differ: MsgIdx 3, MsgHdr 4, MsgToIdx 3",
                    "UnLock File"})},
        // Number 65535 is the last: one more would wrap to 0.
        StatusCase{"HighestMessageNumber65535",
                   [](auto&, auto&, BaseBytes& b) { b.info[2] = b.info[3] = '\xFF'; }, 0, 2,
                   Concat(kLockedAndOpened, {"Hdr Records : 3", "MsgInfo Says # msgs is 3",
                                             "Error 101 MsgInfo.BBS Full", "UnLock File"})},
        StatusCase{"FewerHeadersThanTotal", [](auto&, auto&, BaseBytes& b) { b.info[4] = 5; }, 0, 4,
                   Concat(kLockedAndOpened,
                          {"Hdr Records : 3", "MsgInfo Says # msgs is 5", "Seek(Msg_Hdr_Z,4);",
                           "Error 100 Reading MsgHdr.BBS Board #5", "UnLock File"})}),
    [](const ::testing::TestParamInfo<StatusCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace hudson
