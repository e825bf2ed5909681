// MSGID serials as a tosser's dupe check meets them: two configurations of
// one board posting into two JAM areas in the same second, many runs at
// once, a clock set back, and a state directory that cannot be used. Each
// run of the real program in a scratch board whose MSGID state directory is
// the scratch's own (VOCERAL_STATE_DIR).
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "jam/records.h"
#include "tests/e2e/program_run.h"
#include "tests/jam/jam_fixture.h"

namespace e2e {
namespace {

using jam::test_support::JamBytes;

// Configuration k of a board: its own directory work/cfg<k> with
// VOCERAL.CFG and AD.TXT, posting into its own empty JAM area
// msg/area<k>/AREA.JHR.
struct Board {
  explicit Board(const Scratch& scratch, int configurations) : scratch_(scratch) {
    for (int k = 0; k < configurations; ++k) {
      const fs::path area = Area(k);
      fs::create_directories(area);
      const JamBytes empty = jam::test_support::BuildJamBase({});
      WriteFile(area / "AREA.JHR", empty.jhr);
      WriteFile(area / "AREA.JDT", empty.jdt);
      WriteFile(area / "AREA.JDX", empty.jdx);
      fs::create_directories(Work(k));
      WriteFile(Work(k) / "VOCERAL.CFG", ConfigBytes(PostingConfig((area / "AREA.JHR").string())));
      WriteFile(Work(k) / "AD.TXT", "Visite nuestro BBS!\r\n");
    }
  }
  fs::path Area(int k) const { return scratch_.base() / ("area" + std::to_string(k)); }
  fs::path Work(int k) const { return scratch_.work() / ("cfg" + std::to_string(k)); }
  Launch Posting(int k, std::vector<std::string> args = {}) const {
    Launch launch = scratch_.Posting(std::move(args));
    launch.cwd = Work(k);
    const std::string io = "cfg" + std::to_string(k);
    launch.out_path = scratch_.root() / "io" / (io + ".out");
    launch.err_path = scratch_.root() / "io" / (io + ".err");
    return launch;
  }
  // The MSGID of every message of area k, in order.
  std::vector<std::string> MsgIds(int k) const {
    const fs::path area = Area(k);
    const jam::test_support::ReadBase read = jam::test_support::ReadJamBase(
        {ReadFile(area / "AREA.JHR"), ReadFile(area / "AREA.JDT"), ReadFile(area / "AREA.JDX")});
    EXPECT_EQ(read.problems, std::vector<std::string>{});
    std::vector<std::string> ids;
    for (const auto& m : read.messages) {
      ids.push_back(jam::test_support::SubfieldOf(m, jam::kMsgId).value_or("<none>"));
    }
    return ids;
  }

 private:
  const Scratch& scratch_;
};

// The serial of a MSGID "4:900/1 0123abcd".
std::uint32_t SerialOf(const std::string& msgid) {
  return static_cast<std::uint32_t>(std::stoul(msgid.substr(msgid.find(' ') + 1), nullptr, 16));
}

TEST(MsgId, TwoConfigurationsPostingInOneSecondIntoTwoAreasGetDistinctIds) {
  Scratch scratch;
  const Board board(scratch, 2);
  // Both areas are new: each posting is message 1 of its area, at the same
  // address, one run right after the other.
  for (int k = 0; k < 2; ++k) {
    const RunResult run = RunToEnd(board.Posting(k));
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    ASSERT_EQ(run.out.find(kPostedLine) != std::string::npos, true) << run.out;
  }
  const std::vector<std::string> first = board.MsgIds(0);
  const std::vector<std::string> second = board.MsgIds(1);
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_TRUE(first[0].starts_with("4:900/1 ")) << first[0];
  EXPECT_NE(first[0], second[0]);
  EXPECT_LT(SerialOf(first[0]), SerialOf(second[0]));
}

TEST(MsgId, ConcurrentRunsNeverShareASerial) {
  constexpr int kRuns = 8;
  constexpr int kRounds = 2;
  Scratch scratch;
  const Board board(scratch, kRuns);
  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::pair<pid_t, Launch>> started;
    for (int k = 0; k < kRuns; ++k) {
      Launch launch = board.Posting(k);
      started.emplace_back(Start(launch), launch);
    }
    for (const auto& [pid, launch] : started) {
      const RunResult run = Wait(pid, launch);
      EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    }
  }
  std::set<std::string> ids;
  std::uint32_t highest = 0;
  for (int k = 0; k < kRuns; ++k) {
    for (const std::string& id : board.MsgIds(k)) {
      ids.insert(id);
      highest = std::max(highest, SerialOf(id));
    }
  }
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(kRuns * kRounds));
  // The state holds the last serial issued.
  char expected[16];
  std::snprintf(expected, sizeof expected, "%08x\n", static_cast<unsigned>(highest));
  EXPECT_EQ(ReadFile(scratch.state() / "msgid.serial"), expected);
}

TEST(MsgId, AClockSetBackNeverRepeatsASerial) {
  Scratch scratch;
  const Board board(scratch, 1);
  // A run with the clock a day ahead left its serial; the clock is now
  // right again (a day behind that run).
  const std::uint32_t now_serial = static_cast<std::uint32_t>(std::time(nullptr)) << 4;
  const std::uint32_t ahead = now_serial + 86400u * 16;
  char state[16];
  std::snprintf(state, sizeof state, "%08x\n", static_cast<unsigned>(ahead));
  WriteFile(scratch.state() / "msgid.serial", state);
  for (int run_number = 0; run_number < 2; ++run_number) {
    const RunResult run = RunToEnd(board.Posting(0));
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  }
  const std::vector<std::string> ids = board.MsgIds(0);
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(SerialOf(ids[0]), ahead + 1);
  EXPECT_EQ(SerialOf(ids[1]), ahead + 2);
}

TEST(MsgId, AStateDirectoryThatCannotBeUsedCostsNoPostingAndIsTraced) {
  Scratch scratch;
  const Board board(scratch, 1);
  Launch launch = board.Posting(0, {"/DEBUG"});
  const fs::path missing = scratch.root() / "no-such-dir";
  launch.env = {"VOCERAL_STATE_DIR=" + missing.string()};
  const RunResult run = RunToEnd(launch);
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_NE(run.out.find(kPostedLine), std::string::npos) << run.out;
  const std::vector<std::string> ids = board.MsgIds(0);
  ASSERT_EQ(ids.size(), 1u);
  const std::string trace = ReadFile(scratch.trace_log());
  EXPECT_NE(trace.find("from the clock: cannot open " + (missing / "msgid.serial").string() +
                       ": DOS error 3"),
            std::string::npos)
      << trace;
  EXPECT_FALSE(fs::exists(missing));
}

}  // namespace
}  // namespace e2e
