// PostMsg failures: every seek, read and write of the locked update failing
// in turn (and moving too few bytes), the forward steps of a file extended
// meanwhile, failing rollbacks, and the fatal failures. Each leaves the lock
// released, no file open and, unless the posting was complete, the base
// byte-identical to before.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "hudson/dump/base_dump.h"
#include "hudson/post_msg.h"
#include "testing/mem_env.h"
#include "tests/hudson/base_fixture.h"
#include "tests/hudson/observing_env.h"
#include "tests/hudson/post_fixture.h"

namespace hudson {
namespace {

using test_doubles::FileOp;
using test_support::BaseBytes;
using test_support::FailAt;
using test_support::kThreeLines;
using test_support::Lines;
using test_support::PostMsgTest;
using test_support::ShortAt;
using test_support::Tail;
using test_support::TraceMessages;

// --- Every host call of the locked update ------------------------------------

// What a failure of one operation on one file ends with, whichever of that
// file's steps it hits: the status, and the error line's suffix (with the
// line just before it, for the one step that writes one) among the file's
// steps. The sweep fails every such call of a clean posting in turn, so
// the table states outcomes, not the order of the calls.
struct StepSuffix {
  const char* suffix;
  const char* preceding = nullptr;  // trace line written just before "Error "
};

struct StepOutcome {
  FileOp op;
  const char* file;
  PostStatus status;
  std::vector<StepSuffix> suffixes;
  // A call that is no step of its own may fail as a fatal I/O error (the
  // record count of the "Hdr Records" trace line).
  bool may_be_fatal = false;
};

const std::vector<StepOutcome> kOutcomes = {
    {FileOp::kRead, "MSGINFO.BBS", kMsgInfoFailed, {{" Reading MsgInfo.BBS"}}},
    {FileOp::kSize, "MSGINFO.BBS", kMsgInfoFailed, {{" Reading MsgInfo.BBS"}}},
    {FileOp::kSeek,
     "MSGINFO.BBS",
     kMsgInfoFailed,
     {{" Reading MsgInfo.BBS"}, {" Seeking MsgInfo.BBS"}}},
    {FileOp::kWrite, "MSGINFO.BBS", kMsgInfoFailed, {{" Writing MsgInfo.bbs"}}},
    {FileOp::kSync, "MSGINFO.BBS", kMsgInfoFailed, {{" Syncing MsgInfo.BBS"}}},
    {FileOp::kSize, "MSGIDX.BBS", kMsgIdxFailed, {{" Seeking MsgIdx(1)"}}},
    {FileOp::kSeek, "MSGIDX.BBS", kMsgIdxFailed, {{" Seeking MsgIdx(1)"}, {" Writing MsgIdx"}}},
    {FileOp::kWrite, "MSGIDX.BBS", kMsgIdxFailed, {{" Writing MsgIdx"}}},
    {FileOp::kSync, "MSGIDX.BBS", kMsgIdxFailed, {{" Syncing MsgIdx.BBS"}}},
    {FileOp::kSize,
     "MSGHDR.BBS",
     kMsgHdrFailed,
     {{" Seeking MsgHdr(2)"}, {" Seeking MsgHdr(5)"}},
     /*may_be_fatal=*/true},
    {FileOp::kSeek,
     "MSGHDR.BBS",
     kMsgHdrFailed,
     {{" Seeking MsgHdr.BBS"},
      {" Seeking MsgHdr(2)"},
      {" Seeking MsgHdr(4)"},
      {" Seeking MsgHdr(5)"},
      {" Writing MsgHdr"}}},
    {FileOp::kRead,
     "MSGHDR.BBS",
     kMsgHdrFailed,
     {{" Reading MsgHdr.BBS Board #5", "Seek(Msg_Hdr_Z,2);"}, {" Reading MsgHdr"}}},
    {FileOp::kWrite, "MSGHDR.BBS", kMsgHdrFailed, {{" Writing MsgHdr"}}},
    {FileOp::kSync, "MSGHDR.BBS", kMsgHdrFailed, {{" Syncing MsgHdr.BBS"}}},
    {FileOp::kSize, "MSGTXT.BBS", kMsgTxtFailed, {{" Seeking MsgTxt"}}},
    {FileOp::kSeek,
     "MSGTXT.BBS",
     kMsgTxtFailed,
     {{" Seeking MsgTxt"}, {" Writing MsgTxt"}, {" Writing MsgTxt(1)"}}},
    {FileOp::kWrite, "MSGTXT.BBS", kMsgTxtFailed, {{" Writing MsgTxt"}, {" Writing MsgTxt(1)"}}},
    {FileOp::kSync, "MSGTXT.BBS", kMsgTxtFailed, {{" Syncing MsgTxt.BBS"}}},
    {FileOp::kSize, "MSGTOIDX.BBS", kMsgToIdxFailed, {{" Seeking MsgToIdx"}}},
    {FileOp::kSeek,
     "MSGTOIDX.BBS",
     kMsgToIdxFailed,
     {{" Seeking MsgToIdx"}, {" Writing MsgToIdx"}}},
    {FileOp::kWrite, "MSGTOIDX.BBS", kMsgToIdxFailed, {{" Writing MsgToIdx"}}},
    {FileOp::kSync, "MSGTOIDX.BBS", kMsgToIdxFailed, {{" Syncing MsgToIdx.BBS"}}},
    // The journal made durable before the first write, and removed after
    // the last sync: without a record its removal is the posting's.
    {FileOp::kCreate, "VOCERAL.JNL", kMsgInfoFailed, {{" Writing Journal"}}},
    {FileOp::kSeek, "VOCERAL.JNL", kMsgInfoFailed, {{" Writing Journal"}}},
    {FileOp::kWrite, "VOCERAL.JNL", kMsgInfoFailed, {{" Writing Journal"}}},
    {FileOp::kSync, "VOCERAL.JNL", kMsgInfoFailed, {{" Writing Journal"}}},
    {FileOp::kClose, "VOCERAL.JNL", kMsgInfoFailed, {{" Writing Journal"}}},
    {FileOp::kSyncEntry, "VOCERAL.JNL", kMsgInfoFailed, {{" Writing Journal"}}},
    {FileOp::kRemove, "VOCERAL.JNL", kMsgInfoFailed, {{" Removing Journal"}}},
};

const StepOutcome* OutcomeOf(FileOp op, const std::string& file) {
  for (const StepOutcome& outcome : kOutcomes) {
    if (outcome.op == op && outcome.file == file) return &outcome;
  }
  return nullptr;
}

const char* OpName(FileOp op) {
  switch (op) {
    case FileOp::kRead:
      return "read";
    case FileOp::kWrite:
      return "write";
    case FileOp::kSeek:
      return "seek";
    case FileOp::kSize:
      return "size";
    case FileOp::kSync:
      return "sync";
    case FileOp::kCreate:
      return "create";
    case FileOp::kClose:
      return "close";
    case FileOp::kSyncEntry:
      return "entry sync";
    case FileOp::kRemove:
      return "remove";
    default:
      return "other";
  }
}

// One call of a clean posting: the `occurrence`th `op` on `file`.
struct SweepStep {
  FileOp op;
  std::string file;
  int occurrence;
};

struct SweepParam {
  SweepStep step;
  bool short_transfer;  // a read or write that moves 1 byte instead of failing
};

void PrintTo(const SweepParam& p, std::ostream* os) {
  *os << OpName(p.step.op) << " #" << p.step.occurrence << " of " << p.step.file
      << (p.short_transfer ? " (short)" : "");
}

bool Swept(FileOp op) {
  switch (op) {
    case FileOp::kRead:
    case FileOp::kWrite:
    case FileOp::kSeek:
    case FileOp::kSize:
    case FileOp::kSync:
    case FileOp::kCreate:
    case FileOp::kClose:
    case FileOp::kSyncEntry:
    case FileOp::kRemove:
      return true;
    default:
      return false;
  }
}

// Every call of a clean posting of kThreeLines from the lock to the
// unlock, on the base's files and the journal (the journal's close only:
// the base files' closes come after the unlock).
std::vector<SweepStep> LockedCalls() {
  test_doubles::MemEnv env;
  test_support::WriteBase(env, test_support::kBaseDir,
                          test_support::BuildBase(test_support::SampleMessages()));
  doorkit::DoorKit kit = test_support::TracingKit(env);
  doorkit::KitTrace trace(kit);
  posting::Message message = test_support::Outgoing();
  message.text = kThreeLines;
  env.ClearOps();
  EXPECT_EQ(PostMsg(env, trace, message, test_support::kBaseDir).status, kPosted);
  std::vector<SweepStep> steps;
  std::map<std::pair<FileOp, std::string>, int> counts;
  bool locked = false;
  for (const test_doubles::OpRecord& op : env.Ops()) {
    const std::string name = op.path.substr(op.path.find_last_of('/') + 1);
    if (name.ends_with(".KVD")) continue;
    if (op.path == test_support::kInfoPath && op.op == FileOp::kLock) locked = true;
    if (op.path == test_support::kInfoPath && op.op == FileOp::kUnlock) locked = false;
    const int n = ++counts[{op.op, name}];
    if (!locked || !Swept(op.op)) continue;
    if (op.op == FileOp::kClose && name != "VOCERAL.JNL") continue;
    steps.push_back({op.op, name, n});
  }
  return steps;
}

std::vector<SweepParam> SweepParams() {
  std::vector<SweepParam> params;
  for (const SweepStep& step : LockedCalls()) {
    params.push_back({step, false});
    if (step.op == FileOp::kRead || step.op == FileOp::kWrite) params.push_back({step, true});
  }
  return params;
}

// Every call the locked update makes has its outcome in the table.
TEST(PostMsgSweep, TheTableCoversEveryCallUnderTheLock) {
  for (const SweepStep& step : LockedCalls()) {
    EXPECT_NE(OutcomeOf(step.op, step.file), nullptr) << OpName(step.op) << " of " << step.file;
  }
}

class EveryStepFails : public PostMsgTest, public ::testing::WithParamInterface<SweepParam> {};

TEST_P(EveryStepFails, StatusErrorLineAndUntouchedBase) {
  const SweepStep& step = GetParam().step;
  const StepOutcome* outcome = OutcomeOf(step.op, step.file);
  ASSERT_NE(outcome, nullptr);
  platform::DosError expected_error = platform::kGeneralFailure;
  if (GetParam().short_transfer) {
    env_.InjectFault(ShortAt(step.op, step.file, step.occurrence, 1));
    expected_error = step.op == FileOp::kRead ? platform::kShortRead : platform::kShortWrite;
  } else {
    env_.InjectFault(FailAt(step.op, step.file, step.occurrence, expected_error));
  }

  try {
    Post(kThreeLines);
  } catch (const platform::FatalIoError& error) {
    EXPECT_TRUE(outcome->may_be_fatal) << "fatal " << platform::DosNumber(error.code());
    EXPECT_EQ(Current(), base_);
    ExpectCleanExit();
    return;
  }
  EXPECT_EQ(result_.status, outcome->status);
  // The reason names the failing step's error and file.
  EXPECT_EQ(result_.reason.code, expected_error);
  EXPECT_TRUE(result_.reason.path.ends_with(step.file)) << result_.reason.path;
  const Lines trace = Trace();
  ASSERT_GE(trace.size(), 3u);
  EXPECT_EQ(trace.back(), "UnLock File");
  const std::string& error_line = trace[trace.size() - 2];
  const std::string prefix = "Error " + std::to_string(platform::DosNumber(expected_error));
  const auto step_of =
      std::find_if(outcome->suffixes.begin(), outcome->suffixes.end(),
                   [&](const StepSuffix& s) { return error_line == prefix + s.suffix; });
  ASSERT_NE(step_of, outcome->suffixes.end()) << error_line;
  if (step_of->preceding != nullptr) {
    EXPECT_EQ(trace[trace.size() - 3], step_of->preceding);
  }
  EXPECT_EQ(Current(), base_);
  ExpectCleanExit();
}

INSTANTIATE_TEST_SUITE_P(Sweep, EveryStepFails, ::testing::ValuesIn(SweepParams()));

// MSGINFO.BBS longer than its one record (bytes some program left after
// it): a failed step still puts it back whole and removes the journal.
class EveryStepFailsAfterALongerMsgInfo : public EveryStepFails {
 protected:
  EveryStepFailsAfterALongerMsgInfo() {
    BaseBytes longer = base_;
    longer.info += std::string(635, '\x5A');
    UseBase(longer);
  }
};

TEST_P(EveryStepFailsAfterALongerMsgInfo, UntouchedBaseAndNoJournal) {
  const SweepStep& step = GetParam().step;
  env_.InjectFault(GetParam().short_transfer
                       ? ShortAt(step.op, step.file, step.occurrence, 1)
                       : FailAt(step.op, step.file, step.occurrence, platform::kGeneralFailure));
  try {
    EXPECT_EQ(Post(kThreeLines), OutcomeOf(step.op, step.file)->status);
  } catch (const platform::FatalIoError&) {
    EXPECT_TRUE(OutcomeOf(step.op, step.file)->may_be_fatal);
  }
  EXPECT_EQ(Current(), base_);
  ExpectCleanExit();
}

INSTANTIATE_TEST_SUITE_P(Sweep, EveryStepFailsAfterALongerMsgInfo,
                         ::testing::ValuesIn(SweepParams()));

// --- A long text failing part of the way -------------------------------------

// Four full blocks and a partly filled fifth, each written on its own; the
// write of one fails or stops short. The trace shows one "Writing Text" line
// per block up to the one the failure hit, and that block's suffix.
struct LongTextCase {
  const char* name;
  test_doubles::Fault fault;
  platform::DosError error;
  std::size_t blocks_reached;
  const char* suffix;
};

void PrintTo(const LongTextCase& c, std::ostream* os) { *os << c.name; }

class LongTextFails : public PostMsgTest, public ::testing::WithParamInterface<LongTextCase> {};

TEST_P(LongTextFails, AtTheBlockItReached) {
  const LongTextCase& c = GetParam();
  env_.InjectFault(c.fault);
  // 17 + 13 * 80 = 1057 bytes: blocks of 255, 255, 255, 255 and 37.
  EXPECT_EQ(Post(Lines(13, test_support::Line(80, 'x'))), kMsgTxtFailed);

  const Lines trace = Trace();
  const auto gather = std::find(trace.begin(), trace.end(), "Gather and write message text");
  ASSERT_NE(gather, trace.end());
  Lines expected(c.blocks_reached, "Writing Text");
  expected.push_back("Error " + std::to_string(platform::DosNumber(c.error)) + c.suffix);
  expected.push_back("UnLock File");
  EXPECT_EQ(Lines(gather + 1, trace.end()), expected);
  EXPECT_EQ(Current(), base_);
  ExpectCleanExit();
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, LongTextFails,
    ::testing::Values(
        LongTextCase{"FailsAtOnce", FailAt(FileOp::kWrite, "MSGTXT.BBS", 1, platform::kWriteFault),
                     platform::kWriteFault, 1, " Writing MsgTxt"},
        LongTextCase{"StopsInTheFirstBlock", ShortAt(FileOp::kWrite, "MSGTXT.BBS", 1, 100),
                     platform::kShortWrite, 1, " Writing MsgTxt"},
        LongTextCase{"StopsInTheThirdBlock", ShortAt(FileOp::kWrite, "MSGTXT.BBS", 3, 200),
                     platform::kShortWrite, 3, " Writing MsgTxt"},
        LongTextCase{"FailsInTheFourthBlock",
                     FailAt(FileOp::kWrite, "MSGTXT.BBS", 4, platform::kWriteFault),
                     platform::kWriteFault, 4, " Writing MsgTxt"},
        LongTextCase{"LastBlockFails",
                     FailAt(FileOp::kWrite, "MSGTXT.BBS", 5, platform::kWriteFault),
                     platform::kWriteFault, 5, " Writing MsgTxt(1)"},
        LongTextCase{"LastBlockStopsShort", ShortAt(FileOp::kWrite, "MSGTXT.BBS", 5, 36),
                     platform::kShortWrite, 5, " Writing MsgTxt(1)"}),
    [](const ::testing::TestParamInfo<LongTextCase>& info) {
      return std::string(info.param.name);
    });

// --- A file extended by another process while it is positioned ---------------

struct ForwardStepCase {
  const char* file;
  int at_end_occurrence;  // the end-of-file test that finds the new record
  std::size_t record_size;
  int step_seek_occurrence;  // the forward step's seek
  PostStatus status;
  const char* suffix;
};

void PrintTo(const ForwardStepCase& c, std::ostream* os) { *os << c.suffix; }

class ForwardStepFails : public PostMsgTest,
                         public ::testing::WithParamInterface<ForwardStepCase> {};

TEST_P(ForwardStepFails, StatusErrorLineAndOnlyTheForeignRecordRemains) {
  const ForwardStepCase& c = GetParam();
  test_support::ObservingEnv observing(env_);
  observing.AddExtension({c.file, c.at_end_occurrence, c.record_size});
  kit_.env = &observing;
  env_.InjectFault(
      FailAt(FileOp::kSeek, c.file, c.step_seek_occurrence, platform::kGeneralFailure));

  EXPECT_EQ(Post(kThreeLines), c.status);
  EXPECT_EQ(Tail(Trace(), 3),
            (Lines{"Seeking...", std::string("Error 31") + c.suffix, "UnLock File"}));
  // The other writer's record is not ours to remove; everything we wrote is.
  BaseBytes expected = base_;
  std::string& file = c.file == std::string("MSGIDX.BBS")   ? expected.idx
                      : c.file == std::string("MSGHDR.BBS") ? expected.hdr
                      : c.file == std::string("MSGTXT.BBS") ? expected.txt
                                                            : expected.toidx;
  file += std::string(c.record_size, '\0');
  EXPECT_EQ(Current(), expected);
  ExpectCleanExit();
}

INSTANTIATE_TEST_SUITE_P(
    Extended, ForwardStepFails,
    ::testing::Values(ForwardStepCase{"MSGIDX.BBS", 1, 3, 2, kMsgIdxFailed, " Seeking MsgIdx(2)"},
                      ForwardStepCase{"MSGHDR.BBS", 1, 187, 3, kMsgHdrFailed, " Seeking MsgHdr(3)"},
                      ForwardStepCase{"MSGHDR.BBS", 2, 187, 5, kMsgHdrFailed, " Seeking MsgHdr(6)"},
                      ForwardStepCase{"MSGTXT.BBS", 1, 256, 2, kMsgTxtFailed, " Seeking MsgTxt(1)"},
                      ForwardStepCase{"MSGTOIDX.BBS", 1, 36, 2, kMsgToIdxFailed,
                                      " Seeking MsgToIdx(1)"}));

// (MSGTXT.BBS: the parallel files, extended alone, would no longer agree.)
TEST_F(PostMsgTest, TextLandsAtTheTrueEndOfAFileExtendedMeanwhile) {
  test_support::ObservingEnv observing(env_);
  observing.AddExtension({"MSGTXT.BBS", 1, 256});
  kit_.env = &observing;
  ASSERT_EQ(Post(), kPosted);

  const BaseBytes now = Current();
  EXPECT_EQ(now.txt,
            base_.txt + std::string(256, '\0') + test_support::TextBlock(test_support::kProgramId));
  const MsgHdrRecord header = test_support::DecodeRecord<MsgHdrRecord>(now.hdr, 3);
  EXPECT_EQ(header.first_block, 5) << "the block after the other writer's";
  EXPECT_EQ(header.block_count, 1);
  const Lines trace = Trace();
  const auto at = std::find(trace.begin(), trace.end(), "Seek MsgTxt");
  ASSERT_NE(at, trace.end());
  EXPECT_EQ(*(at + 1), "Seeking...");
}

// --- Record fragments at the ends of the appended files ----------------------

// A writer that died mid-record left a fragment at the end of a file; the
// append overwrites it, so the rollback must write the fragment back, not
// only cut the file to its old length.
struct FragmentCase {
  const char* name;
  std::string BaseBytes::*file;
  std::string fragment;
  test_doubles::Fault later_failure;
  PostStatus status;
};

void PrintTo(const FragmentCase& c, std::ostream* os) { *os << c.name; }

class FragmentRollback : public PostMsgTest, public ::testing::WithParamInterface<FragmentCase> {};

TEST_P(FragmentRollback, BringsTheFragmentBack) {
  const FragmentCase& c = GetParam();
  BaseBytes base = test_support::BuildBase(test_support::SampleMessages());
  base.*c.file += c.fragment;
  UseBase(base);
  env_.InjectFault(c.later_failure);
  EXPECT_EQ(Post(kThreeLines), c.status);
  EXPECT_EQ(Current(), base_);
  ExpectCleanExit();
}

INSTANTIATE_TEST_SUITE_P(
    EveryAppendedFile, FragmentRollback,
    ::testing::Values(FragmentCase{"MsgIdx", &BaseBytes::idx, "\x7F",
                                   FailAt(FileOp::kWrite, "MSGTXT.BBS", 1, platform::kWriteFault),
                                   kMsgTxtFailed},
                      FragmentCase{"MsgTxt", &BaseBytes::txt, "\x05tail\xFE",
                                   FailAt(FileOp::kWrite, "MSGHDR.BBS", 1, platform::kWriteFault),
                                   kMsgHdrFailed},
                      FragmentCase{"MsgHdr", &BaseBytes::hdr, std::string(100, '\x55'),
                                   FailAt(FileOp::kWrite, "MSGTOIDX.BBS", 1, platform::kWriteFault),
                                   kMsgToIdxFailed},
                      FragmentCase{"MsgToIdxShortWrite", &BaseBytes::toidx, "\x03Ana",
                                   ShortAt(FileOp::kWrite, "MSGTOIDX.BBS", 1, 2), kMsgToIdxFailed}),
    [](const ::testing::TestParamInfo<FragmentCase>& info) {
      return std::string(info.param.name);
    });

// --- A rollback that fails itself --------------------------------------------

struct RollbackFailureCase {
  const char* name;
  test_doubles::Fault failing_step;
  test_doubles::Fault failing_restore;
  PostStatus status;
  Lines tail;
  std::function<void(BaseBytes&, const BaseBytes& after)> expected;
};

void PrintTo(const RollbackFailureCase& c, std::ostream* os) { *os << c.name; }

class RollbackFails : public PostMsgTest,
                      public ::testing::WithParamInterface<RollbackFailureCase> {};

TEST_P(RollbackFails, IsTracedAndTheStatusStillReturned) {
  const RollbackFailureCase& c = GetParam();
  env_.InjectFault(c.failing_step);
  env_.InjectFault(c.failing_restore);
  EXPECT_EQ(Post(kThreeLines), c.status);
  EXPECT_EQ(Tail(Trace(), c.tail.size()), c.tail);
  BaseBytes expected = base_;
  const BaseBytes now = Current();
  c.expected(expected, now);
  EXPECT_EQ(now, expected);
  // The base is not as it was, so the journal stays for the next run ...
  ExpectCleanExit(/*journal_kept=*/true);

  // ... which rolls the rest back and posts into a consistent base.
  ASSERT_EQ(Post(kThreeLines), kPosted);
  const Lines trace = Trace();
  EXPECT_NE(std::find(trace.begin(), trace.end(), "Interrupted update rolled back"), trace.end());
  EXPECT_EQ(CheckBase(env_, test_support::kBaseDir), std::vector<std::string>{});
  EXPECT_EQ(Current().hdr.size(), base_.hdr.size() + MsgHdrRecord::kSize);
  ExpectCleanExit();
}

INSTANTIATE_TEST_SUITE_P(
    Restore, RollbackFails,
    ::testing::Values(
        RollbackFailureCase{
            "TruncateOfMsgTxt",
            FailAt(FileOp::kWrite, "MSGTOIDX.BBS", 1, platform::kWriteFault),
            FailAt(FileOp::kTruncate, "MSGTXT.BBS", 1, platform::kAccessDenied),
            kMsgToIdxFailed,
            {"Error 29 Writing MsgToIdx", "Rollback failed 5 Truncating MsgTxt.BBS", "UnLock File"},
            [](BaseBytes& e, const BaseBytes& now) { e.txt = now.txt; }},
        RollbackFailureCase{
            "RewriteOfMsgInfo",
            FailAt(FileOp::kWrite, "MSGIDX.BBS", 1, platform::kWriteFault),
            FailAt(FileOp::kWrite, "MSGINFO.BBS", 2, platform::kWriteFault),
            kMsgIdxFailed,
            {"Error 29 Writing MsgIdx", "Rollback failed 29 Restoring MsgInfo.BBS", "UnLock File"},
            [](BaseBytes& e, const BaseBytes& now) { e.info = now.info; }}),
    [](const ::testing::TestParamInfo<RollbackFailureCase>& info) {
      return std::string(info.param.name);
    });

// --- A close after the posting is durable --------------------------------------

// Every byte is synced and the journal removed before the files are
// closed: a close that fails then loses nothing, so the posting stands
// and the trace says which close failed.
TEST_F(PostMsgTest, ACloseThatFailsAfterTheDurablePostingIsTracedNotAFailure) {
  for (const char* file : {"MSGINFO.BBS", "MSGTOIDX.BBS"}) {
    SCOPED_TRACE(file);
    UseBase(test_support::BuildBase(test_support::SampleMessages()));
    env_.Remove(test_support::kTracePath);
    env_.InjectFault(FailAt(FileOp::kClose, file, 1, platform::kWriteFault));
    EXPECT_EQ(Post(kThreeLines), kPosted);
    const Lines trace = Trace();
    const std::string name = file == std::string("MSGINFO.BBS") ? "MsgInfo.BBS" : "MsgToIdx.BBS";
    EXPECT_NE(std::find(trace.begin(), trace.end(), "Close failed 29 " + name), trace.end());
    EXPECT_EQ(CheckBase(env_, test_support::kBaseDir), std::vector<std::string>{});
    EXPECT_EQ(Current().hdr.size(), base_.hdr.size() + MsgHdrRecord::kSize);
    ExpectCleanExit();
  }
}

// --- Fatal failures ----------------------------------------------------------

struct FatalCase {
  const char* name;
  std::function<void(test_doubles::MemEnv&)> arrange;
  platform::DosError code;
};

void PrintTo(const FatalCase& c, std::ostream* os) { *os << c.name; }

class FatalFailures : public PostMsgTest, public ::testing::WithParamInterface<FatalCase> {};

TEST_P(FatalFailures, RaiseAfterReleasingTheLockAndClosingTheFiles) {
  const FatalCase& c = GetParam();
  c.arrange(env_);
  const BaseBytes before = Current();
  try {
    Post(kThreeLines);
    FAIL() << "expected FatalIoError";
  } catch (const platform::FatalIoError& e) {
    EXPECT_EQ(e.code(), c.code);
  }
  ExpectCleanExit();
  EXPECT_EQ(Current(), before);
}

std::function<void(test_doubles::MemEnv&)> Fail(FileOp op, const char* file, int occurrence,
                                                platform::DosError error) {
  return [=](test_doubles::MemEnv& env) { env.InjectFault(FailAt(op, file, occurrence, error)); };
}

// Trace lines of the posting, counted from 1: "Ok" after MSGINFO.BBS is
// written is the 18th, the "Error " line of a failed MSGIDX.BBS write the 20th.
constexpr int kOkTraceLine = 18;
constexpr int kIdxErrorTraceLine = 20;

INSTANTIATE_TEST_SUITE_P(
    Fatal, FatalFailures,
    ::testing::Values(
        FatalCase{"OpenMsgInfo", Fail(FileOp::kOpen, "MSGINFO.BBS", 1, platform::kAccessDenied),
                  platform::kAccessDenied},
        FatalCase{"OpenMsgIdx", Fail(FileOp::kOpen, "MSGIDX.BBS", 1, platform::kTooManyOpenFiles),
                  platform::kTooManyOpenFiles},
        FatalCase{"OpenMsgHdr", Fail(FileOp::kOpen, "MSGHDR.BBS", 1, platform::kAccessDenied),
                  platform::kAccessDenied},
        FatalCase{"OpenMsgTxt", Fail(FileOp::kOpen, "MSGTXT.BBS", 1, platform::kFileNotFound),
                  platform::kFileNotFound},
        FatalCase{"OpenMsgToIdx", Fail(FileOp::kOpen, "MSGTOIDX.BBS", 1, platform::kAccessDenied),
                  platform::kAccessDenied},
        FatalCase{"DirectoryNamedLikeMsgTxt",
                  [](test_doubles::MemEnv& env) {
                    env.Remove("/bbs/msg/MSGTXT.BBS");
                    env.AddDirectory("/bbs/msg/MSGTXT.BBS");
                  },
                  platform::kAccessDenied},
        FatalCase{"CloseAfterRefusedLock",
                  [](test_doubles::MemEnv& env) {
                    env.HoldForeignLock(test_support::kInfoPath, 407, 1);
                    env.InjectFault(
                        FailAt(FileOp::kClose, "MSGINFO.BBS", 1, platform::kInvalidHandle));
                  },
                  platform::kInvalidHandle},
        // A record fragment at the end of MSGTXT.BBS is read for
        // the rollback before the append overwrites it.
        FatalCase{"FragmentForRollback",
                  [](test_doubles::MemEnv& env) {
                    const std::string txt = std::string(test_support::kBaseDir) + "MSGTXT.BBS";
                    env.AddFile(txt, *env.FileContents(txt) + "frag");
                    env.InjectFault(FailAt(FileOp::kRead, "MSGTXT.BBS", 1, platform::kReadFault));
                  },
                  platform::kReadFault},
        FatalCase{"HeaderCountForTrace",
                  Fail(FileOp::kSize, "MSGHDR.BBS", 1, platform::kGeneralFailure),
                  platform::kGeneralFailure},
        FatalCase{"EndTestMsgIdx", Fail(FileOp::kAtEnd, "MSGIDX.BBS", 1, platform::kGeneralFailure),
                  platform::kGeneralFailure},
        FatalCase{"EndTestMsgHdrBeforeRead",
                  Fail(FileOp::kAtEnd, "MSGHDR.BBS", 1, platform::kGeneralFailure),
                  platform::kGeneralFailure},
        FatalCase{"EndTestMsgTxt", Fail(FileOp::kAtEnd, "MSGTXT.BBS", 1, platform::kGeneralFailure),
                  platform::kGeneralFailure},
        FatalCase{"EndTestMsgHdrBeforeWrite",
                  Fail(FileOp::kAtEnd, "MSGHDR.BBS", 2, platform::kGeneralFailure),
                  platform::kGeneralFailure},
        FatalCase{"EndTestMsgToIdx",
                  Fail(FileOp::kAtEnd, "MSGTOIDX.BBS", 1, platform::kGeneralFailure),
                  platform::kGeneralFailure},
        FatalCase{"TraceLogAfterMsgInfoWritten",
                  Fail(FileOp::kWrite, "DEBUG001.KVD", kOkTraceLine, platform::kWriteFault),
                  platform::kWriteFault},
        FatalCase{"TraceLogOfTheErrorLine",
                  [](test_doubles::MemEnv& env) {
                    env.InjectFault(FailAt(FileOp::kWrite, "MSGIDX.BBS", 1, platform::kWriteFault));
                    env.InjectFault(FailAt(FileOp::kWrite, "DEBUG001.KVD", kIdxErrorTraceLine,
                                           platform::kWriteFault));
                  },
                  platform::kWriteFault}),
    [](const ::testing::TestParamInfo<FatalCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace hudson
