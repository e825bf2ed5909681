// The update journal: its format, the byte-match rule of a base file
// against an entry, and the replay that puts files back.
#include "posting/journal.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/crc32.h"
#include "posting/journal_recovery.h"
#include "testing/mem_env.h"

namespace posting {
namespace {

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// An in-place rewrite of a 6-byte record, an append over a 1-byte
// fragment, and a second range of the first file.
Journal SampleJournal() {
  Journal j;
  j.entries.push_back({"INFO.BBS", 6, 0, Bytes("oooooo"), Bytes("nnnnnn")});
  j.entries.push_back({"IDX.BBS", 7, 6, Bytes("f"), Bytes("abc")});
  j.entries.push_back({"INFO.BBS", 6, 6, {}, Bytes("zz")});
  return j;
}

TEST(JournalFormat, RoundTripsWithItsMagicVersionAndLength) {
  const std::vector<std::uint8_t> bytes = EncodeJournal(SampleJournal());
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), std::string("VOCJRNL\x1A"));
  EXPECT_EQ(bytes[8], 3) << "version";
  EXPECT_EQ(bytes[12] | bytes[13] << 8, static_cast<int>(bytes.size()));
  EXPECT_EQ(bytes[16], 3) << "entry count";
  // Per entry: kind, name length and name, two u64, two u32, the bytes.
  EXPECT_EQ(bytes.size(), 20u + (1 + 2 + 8 + 8 + 8 + 4 + 4) + 12 + (1 + 2 + 7 + 24 + 4) +
                              (1 + 2 + 8 + 24 + 2) + 4);
  Journal decoded;
  ASSERT_EQ(DecodeJournal(bytes, &decoded), JournalForm::kValid);
  EXPECT_EQ(decoded, SampleJournal());
}

TEST(JournalFormat, EveryCutOrChangedByteMakesItIncomplete) {
  const std::vector<std::uint8_t> bytes = EncodeJournal(SampleJournal());
  Journal decoded;
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    EXPECT_EQ(DecodeJournal(std::span(bytes).first(n), &decoded), JournalForm::kIncomplete)
        << "cut to " << n;
  }
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    std::vector<std::uint8_t> changed = bytes;
    changed[at] ^= 0x40;
    EXPECT_EQ(DecodeJournal(changed, &decoded), JournalForm::kIncomplete) << "byte " << at;
  }
}

// A whole journal of another version is told apart from one cut short: it
// is never replayed, and never removed as "incomplete".
TEST(JournalFormat, AnotherVersionIsToldApart) {
  std::vector<std::uint8_t> bytes = EncodeJournal(SampleJournal());
  bytes[8] = 1;
  bytes.resize(bytes.size() - 4);
  const std::uint32_t crc = platform::Crc32(0, bytes);
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
  Journal decoded;
  std::uint32_t version = 0;
  EXPECT_EQ(DecodeJournal(bytes, &decoded, &version), JournalForm::kOtherVersion);
  EXPECT_EQ(version, 1u);
}

// `bytes` with the version field set to `version` and the checksum made
// right again.
std::vector<std::uint8_t> WithVersion(std::vector<std::uint8_t> bytes, std::uint8_t version) {
  bytes[8] = version;
  bytes.resize(bytes.size() - 4);
  const std::uint32_t crc = platform::Crc32(0, bytes);
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
  return bytes;
}

Journal WithRecord() {
  Journal j = SampleJournal();
  j.record = JournalRecord{"/w/VOCERAL.CFG", Bytes("new")};
  return j;
}

// The record entry: after the ranges, counted with them; a journal of
// another version is never read.
TEST(JournalFormat, TheRecordEntryFollowsTheRangesAndOtherVersionsAreNotRead) {
  const std::vector<std::uint8_t> bytes = EncodeJournal(WithRecord());
  EXPECT_EQ(bytes[16], 4) << "entry count";
  const std::size_t record_at = EncodeJournal(SampleJournal()).size() - 4;
  EXPECT_EQ(bytes.size(), record_at + (1 + 2 + 14 + 4 + 3) + 4);
  EXPECT_EQ(bytes[record_at], 2) << "kind";
  EXPECT_EQ(bytes[record_at + 1], 14) << "path length";
  EXPECT_EQ(bytes[record_at + 17], 3) << "content length";
  Journal decoded;
  ASSERT_EQ(DecodeJournal(bytes, &decoded), JournalForm::kValid);
  EXPECT_EQ(decoded, WithRecord());

  EXPECT_EQ(DecodeJournal(WithVersion(EncodeJournal(SampleJournal()), 2), &decoded),
            JournalForm::kOtherVersion);
}

TEST(JournalFormat, OldBytesThatAreNotTheOverwrittenPartAreRefused) {
  Journal j = SampleJournal();
  j.entries[1].old_bytes.clear();  // 7 - 6 = 1 byte is overwritten
  Journal decoded;
  EXPECT_EQ(DecodeJournal(EncodeJournal(j), &decoded), JournalForm::kIncomplete);
}

struct TailCase {
  const char* name;
  JournalEntry entry;
  std::string tail;
  bool ours;
};

void PrintTo(const TailCase& c, std::ostream* os) { *os << c.name; }

class JournalTail : public ::testing::TestWithParam<TailCase> {};

TEST_P(JournalTail, IsThisUpdatesOnlyWhenEveryByteIsNewOldOrAnUnlandedZero) {
  EXPECT_EQ(TailIsThisUpdates(GetParam().entry, Bytes(GetParam().tail)), GetParam().ours);
}

const JournalEntry kPlain{"F", 6, 6, {}, Bytes("abc")};
const JournalEntry kWithFragment{"F", 7, 6, Bytes("f"), Bytes("abc")};
const JournalEntry kInPlace{"F", 3, 0, Bytes("old"), Bytes("new")};

INSTANTIATE_TEST_SUITE_P(
    Cases, JournalTail,
    ::testing::Values(
        TailCase{"NothingWritten", kPlain, "", true},
        TailCase{"PartOfTheAppend", kPlain, "ab", true},
        TailCase{"TheWholeAppend", kPlain, "abc", true},
        TailCase{"OtherBytes", kPlain, "abX", false},
        // Size landed before data: zeros past the old length.
        TailCase{"ZerosWhereTheAppendDidNotLand", kPlain, std::string("a\0\0", 3), true},
        TailCase{"FragmentUntouched", kWithFragment, "f", true},
        TailCase{"FragmentOverwritten", kWithFragment, "abc", true},
        TailCase{"AZeroInsideTheOldLengthIsNotOurs", kWithFragment, std::string("\0bc", 3), false},
        TailCase{"FragmentChangedBySomeoneElse", kWithFragment, "g", false},
        TailCase{"RecordRewrittenInPlace", kInPlace, "new", true},
        TailCase{"RecordHalfRewritten", kInPlace, "nld", true},
        TailCase{"RecordOfAnotherWriter", kInPlace, "xyz", false}),
    [](const ::testing::TestParamInfo<TailCase>& info) { return std::string(info.param.name); });

// --- Replay ------------------------------------------------------------------

// The two files of SampleJournal() on a MemEnv, open for the replay.
class ReplayTest : public ::testing::Test {
 protected:
  void Open(const std::string& info, const std::string& idx) {
    env_.AddFile("/b/INFO.BBS", info);
    env_.AddFile("/b/IDX.BBS", idx);
    ASSERT_EQ(env_.Open("/b/INFO.BBS", platform::kOpenReadWrite, &info_), platform::kOk);
    ASSERT_EQ(env_.Open("/b/IDX.BBS", platform::kOpenReadWrite, &idx_), platform::kOk);
    targets_ = {{"INFO.BBS", "Info.BBS", info_.get()}, {"IDX.BBS", "Idx.BBS", idx_.get()}};
  }
  Replay Run() { return ReplayJournal(SampleJournal(), targets_); }

  test_doubles::MemEnv env_;
  std::unique_ptr<platform::File> info_;
  std::unique_ptr<platform::File> idx_;
  std::vector<JournalTarget> targets_;
};

struct ReplayCase {
  const char* name;
  std::string info;
  std::string idx;
  bool matches;
  std::vector<std::string> lines;
};

void PrintTo(const ReplayCase& c, std::ostream* os) { *os << c.name; }

class ReplayCases : public ReplayTest, public ::testing::WithParamInterface<ReplayCase> {};

TEST_P(ReplayCases, PutsBackWhatMatchesAndLeavesAloneWhatDoesNot) {
  const ReplayCase& c = GetParam();
  Open(c.info, c.idx);
  const Replay replay = Run();
  EXPECT_EQ(replay.matches, c.matches);
  EXPECT_EQ(replay.restored, c.matches);
  EXPECT_EQ(replay.lines, c.lines);
  EXPECT_EQ(env_.FileContents("/b/INFO.BBS"), c.matches ? "oooooo" : c.info);
  EXPECT_EQ(env_.FileContents("/b/IDX.BBS"), c.matches ? "xxxxxxf" : c.idx);
}

INSTANTIATE_TEST_SUITE_P(
    Bases, ReplayCases,
    ::testing::Values(ReplayCase{"Untouched", "oooooo", "xxxxxxf", true, {}},
                      ReplayCase{"CompleteUpdate", "nnnnnnzz", "xxxxxxabc", true, {}},
                      ReplayCase{"HalfWay", "nnnooo", "xxxxxxa", true, {}},
                      ReplayCase{"AppendsLandedAsZeros",
                                 std::string("nnnnnn\0\0", 8),
                                 std::string("xxxxxxa\0\0", 9),
                                 true,
                                 {}},
                      ReplayCase{"DataBeyondTheUpdate",
                                 "nnnnnnzz",
                                 "xxxxxxabcd",
                                 false,
                                 {"Journal: Idx.BBS holds data beyond the update's append"}},
                      ReplayCase{"ShorterThanBefore",
                                 "oooooo",
                                 "xxxxx",
                                 false,
                                 {"Journal: Idx.BBS is shorter than before the update"}},
                      ReplayCase{
                          "AnotherWritersRecord",
                          "oooxoo",
                          "xxxxxxf",
                          false,
                          {"Journal: Info.BBS is neither the record before nor after the update"}}),
    [](const ::testing::TestParamInfo<ReplayCase>& info) { return std::string(info.param.name); });

TEST_F(ReplayTest, AFailedStepLeavesThatFileAndGoesOnWithTheNext) {
  Open("nnnnnnzz", "xxxxxxabc");
  env_.InjectFault({test_doubles::FileOp::kTruncate, "INFO.BBS", 1, platform::kAccessDenied, {}});
  const Replay replay = Run();
  EXPECT_TRUE(replay.matches);
  EXPECT_FALSE(replay.restored);
  EXPECT_EQ(replay.lines, std::vector<std::string>{"Rollback failed 5 Truncating Info.BBS"});
  EXPECT_EQ(env_.FileContents("/b/INFO.BBS"), "nnnnnnzz");
  EXPECT_EQ(env_.FileContents("/b/IDX.BBS"), "xxxxxxf");
  // A partial rollback still matches: the replay finishes it.
  const Replay again = Run();
  EXPECT_TRUE(again.restored);
  EXPECT_EQ(env_.FileContents("/b/INFO.BBS"), "oooooo");
}

TEST_F(ReplayTest, AnEntryForAFileTheBaseDoesNotHaveIsAMismatch) {
  Open("oooooo", "xxxxxxf");
  targets_.pop_back();
  const Replay replay = Run();
  EXPECT_FALSE(replay.matches);
  EXPECT_EQ(replay.lines, std::vector<std::string>{"Journal: IDX.BBS is not a file of this base"});
}

// A journal with a record, found by a later run: the hot-journal rule. The
// posting is kept when the base holds its whole update and the
// configuration the journal names holds the new schedule; any other base it
// can have left is rolled back. The configuration is only ever read.
struct RecordCase {
  const char* name;
  std::string info;
  std::string idx;
  std::string config;  // VOCERAL.CFG when the journal is found
  Recovery outcome;
};

void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.name; }

class RecordRecovery : public ReplayTest, public ::testing::WithParamInterface<RecordCase> {};

TEST_P(RecordRecovery, KeepsACommittedPostingAndRollsBackAnyOther) {
  const RecordCase& c = GetParam();
  Open(c.info, c.idx);
  env_.AddFile("/w/VOCERAL.CFG", c.config);
  const std::vector<std::uint8_t> journal = EncodeJournal(WithRecord());
  env_.AddFile("/b/VOCERAL.JNL", std::string(journal.begin(), journal.end()));
  NoTrace trace;
  const RecoveryResult result =
      RecoverInterruptedUpdate(env_, trace, "/b/VOCERAL.JNL", targets_, /*locked=*/true);
  EXPECT_EQ(result.outcome, c.outcome);
  EXPECT_FALSE(env_.FileContents("/b/VOCERAL.JNL").has_value());
  const bool kept = c.outcome == Recovery::kCommitted;
  EXPECT_EQ(env_.FileContents("/b/INFO.BBS"), kept ? c.info : "oooooo");
  EXPECT_EQ(env_.FileContents("/b/IDX.BBS"), kept ? c.idx : "xxxxxxf");
  EXPECT_EQ(env_.FileContents("/w/VOCERAL.CFG"), c.config) << "never written";
}

INSTANTIATE_TEST_SUITE_P(
    Bases, RecordRecovery,
    ::testing::Values(RecordCase{"WholeUpdateScheduleStored", "nnnnnnzz", "xxxxxxabc", "new",
                                 Recovery::kCommitted},
                      RecordCase{"WholeUpdateScheduleNotStored", "nnnnnnzz", "xxxxxxabc", "old",
                                 Recovery::kRolledBack},
                      // The configuration may hold the same bytes by chance (two postings
                      // of one day): a base without the whole update was never committed.
                      RecordCase{"ScheduleAsNewButLastAppendNotLanded", "nnnnnnzz",
                                 std::string("xxxxxxab\0", 9), "new", Recovery::kRolledBack},
                      RecordCase{"RewriteNotDone", "oooooozz", "xxxxxxabc", "old",
                                 Recovery::kRolledBack},
                      RecordCase{"Untouched", "oooooo", "xxxxxxf", "old", Recovery::kRolledBack}),
    [](const ::testing::TestParamInfo<RecordCase>& info) { return std::string(info.param.name); });

// A journal planted in the base directory may name any file: one that names
// anything but the base's own files and one VOCERAL.CFG is foreign, kept
// with its reason and never applied; nothing outside the base is written.
// So is one that belongs to another user (neither the run's nor root),
// whatever it names.
TEST_F(ReplayTest, AJournalNamingAnythingElseIsKeptAndNeverApplied) {
  struct Case {
    const char* name;
    Journal journal;
    bool another_users = false;
  };
  Journal other_file = SampleJournal();
  other_file.entries[0].file = "../../etc/motd";
  Journal other_record = WithRecord();
  other_record.record->host_path = "/etc/motd";
  Journal no_ranges;
  no_ranges.record = JournalRecord{"/etc/shadow", Bytes("root::0:0")};
  const std::vector<Case> cases = {{"AnotherFile", other_file},
                                   {"ARecordThatIsNoConfiguration", other_record},
                                   {"ARecordAlone", no_ranges},
                                   {"AnotherUsersJournal", SampleJournal(), true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_doubles::MemEnv env;
    env.AddFile("/b/INFO.BBS", "nnnnnnzz");
    env.AddFile("/b/IDX.BBS", "xxxxxxabc");
    env.AddFile("/etc/motd", "motd");
    env.AddFile("/etc/shadow", "secret");
    std::unique_ptr<platform::File> info;
    std::unique_ptr<platform::File> idx;
    ASSERT_EQ(env.Open("/b/INFO.BBS", platform::kOpenReadWrite, &info), platform::kOk);
    ASSERT_EQ(env.Open("/b/IDX.BBS", platform::kOpenReadWrite, &idx), platform::kOk);
    const std::vector<JournalTarget> targets = {{"INFO.BBS", "Info.BBS", info.get()},
                                                {"IDX.BBS", "Idx.BBS", idx.get()}};
    const std::vector<std::uint8_t> journal = EncodeJournal(c.journal);
    env.AddFile("/b/VOCERAL.JNL", std::string(journal.begin(), journal.end()));
    if (c.another_users) env.GiveToAnotherUser("/b/VOCERAL.JNL");
    NoTrace trace;
    const RecoveryResult result =
        RecoverInterruptedUpdate(env, trace, "/b/VOCERAL.JNL", targets, /*locked=*/true);
    EXPECT_EQ(result.outcome, Recovery::kKept);
    EXPECT_NE(result.reason.detail.find("se conserva sin aplicarlo"), std::string::npos)
        << result.reason.detail;
    EXPECT_TRUE(env.FileContents("/b/VOCERAL.JNL").has_value());
    EXPECT_EQ(env.FileContents("/b/INFO.BBS"), "nnnnnnzz");
    EXPECT_EQ(env.FileContents("/b/IDX.BBS"), "xxxxxxabc");
    EXPECT_EQ(env.FileContents("/etc/motd"), "motd");
    EXPECT_EQ(env.FileContents("/etc/shadow"), "secret");
  }
}

}  // namespace
}  // namespace posting
