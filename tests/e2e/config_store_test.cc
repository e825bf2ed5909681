// The configuration store and the runs that share one configuration, on the
// real host: many runs started at the same moment post once; a directory the
// board user cannot write, hard links and temporary files of killed runs;
// and a program in a directory whose path is longer than the host's limit
// says what kept it from checking itself. (Root running the board user's
// configuration: config_owner_test.cc.)
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/e2e/program_run.h"

namespace e2e {
namespace {

// nobody / nogroup: the board user of the tests that need another user.
constexpr uid_t kBoardUser = 65534;

const char kAd[] = "Visite nuestro BBS!\r\n";
const char kNotDueLine[] = "\xFE Todavia no han pasado 7 dias desde la ultima publicacion\n";

// The sample base, AD.TXT and a VOCERAL.CFG that posts now (the last
// posting in an earlier year), then every 7 days. Returns the configuration.
std::string ArrangeWeeklyPosting(const Scratch& scratch) {
  scratch.WriteBase(hudson::test_support::BuildBase(hudson::test_support::SampleMessages()));
  app::ConfigRecord config = PostingConfig(scratch.base().string() + "/");
  config.IntervalDays = 7;
  WriteFile(scratch.work() / "VOCERAL.CFG", ConfigBytes(config));
  WriteFile(scratch.work() / "AD.TXT", kAd);
  return ConfigBytes(config);
}

unsigned TotalMessages(const std::map<std::string, std::string>& base) {
  const std::string& info = base.at("MSGINFO.BBS");
  return static_cast<unsigned>(static_cast<unsigned char>(info[4]) |
                               static_cast<unsigned char>(info[5]) << 8);
}

struct stat StatOf(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) ADD_FAILURE() << "stat " << path;
  return st;
}

// A multi-node board starts its event on every node at once. The runs are
// let loose together: the test holds the configuration's claim while it
// starts them, so all of them are under way before the first can load it.
TEST(SharedConfiguration, FiftySimultaneousDueRunsPostExactlyOnce) {
  constexpr int kRuns = 50;
  Scratch scratch;
  const std::string config = ArrangeWeeklyPosting(scratch);
  const std::map<std::string, std::string> base_before = scratch.BaseFiles();

  const int gate = ::open((scratch.work() / "VOCERAL.CFG").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(gate, 0);
  ASSERT_TRUE(HoldConfigurationClaim(gate));
  const std::time_t started = std::time(nullptr);
  std::vector<std::pair<pid_t, Launch>> runs;
  for (int i = 0; i < kRuns; ++i) {
    Launch launch = scratch.Posting();
    launch.out_path = scratch.root() / "io" / ("out." + std::to_string(i));
    launch.err_path = scratch.root() / "io" / ("err." + std::to_string(i));
    runs.emplace_back(Start(launch), launch);
  }
  ::close(gate);

  int posted = 0;
  int not_due = 0;
  for (const auto& [pid, launch] : runs) {
    const RunResult run = Wait(pid, launch);
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    if (run.out.ends_with(kPostedLine)) ++posted;
    if (run.out.ends_with(kNotDueLine)) ++not_due;
  }
  std::printf("[ figures  ] %d simultaneous due runs: %d posted, %d not due\n", kRuns, posted,
              not_due);
  EXPECT_EQ(posted, 1);
  EXPECT_EQ(not_due, kRuns - 1);
  EXPECT_EQ(TotalMessages(scratch.BaseFiles()), TotalMessages(base_before) + 1);
  EXPECT_TRUE(PostedBetween(ReadFile(scratch.work() / "VOCERAL.CFG"), config, started));
  EXPECT_EQ(ListDir(scratch.work()), (std::set<std::string>{"AD.TXT", "VOCERAL.CFG"}));
}

// VOCERAL.CFG is the board user's and writable, its directory is not: the
// schedule is stored all the same (in place), so the next run is not due.
// As root the runs are made as the board user, for whom the directory is
// closed.
TEST(ConfigurationStore, DirectoryTheBoardUserCannotWrite) {
  Scratch scratch;
  const std::string config = ArrangeWeeklyPosting(scratch);
  Launch launch = scratch.Posting();
  if (::geteuid() == 0) {
    launch.run_as = kBoardUser;
    fs::permissions(scratch.root(), fs::perms(0755));
    fs::permissions(scratch.program(), fs::perms(0755));
    ASSERT_EQ(::chown(scratch.work().c_str(), 0, 0), 0);
    fs::permissions(scratch.work(), fs::perms(0755));
    ASSERT_EQ(::chown((scratch.work() / "VOCERAL.CFG").c_str(), kBoardUser, kBoardUser), 0);
    ASSERT_EQ(::chown(scratch.base().c_str(), kBoardUser, kBoardUser), 0);
    for (const auto& entry : fs::directory_iterator(scratch.base())) {
      ASSERT_EQ(::chown(entry.path().c_str(), kBoardUser, kBoardUser), 0);
    }
  } else {
    fs::permissions(scratch.work(), fs::perms(0555));
  }
  const ino_t inode = StatOf(scratch.work() / "VOCERAL.CFG").st_ino;
  const std::map<std::string, std::string> base_before = scratch.BaseFiles();
  const std::time_t started = std::time(nullptr);

  const RunResult first = RunToEnd(launch);
  const RunResult second = RunToEnd(launch);
  fs::permissions(scratch.work(), fs::perms(0755));

  EXPECT_EQ(first.exit_code, 0) << first.out << first.err;
  EXPECT_TRUE(first.out.ends_with(kPostedLine)) << first.out;
  EXPECT_EQ(second.exit_code, 0) << second.out << second.err;
  EXPECT_TRUE(second.out.ends_with(kNotDueLine)) << second.out;
  EXPECT_EQ(TotalMessages(scratch.BaseFiles()), TotalMessages(base_before) + 1);
  EXPECT_TRUE(PostedBetween(ReadFile(scratch.work() / "VOCERAL.CFG"), config, started));
  EXPECT_EQ(StatOf(scratch.work() / "VOCERAL.CFG").st_ino, inode);
  EXPECT_EQ(ListDir(scratch.work()), (std::set<std::string>{"AD.TXT", "VOCERAL.CFG"}));
}

// A configuration with a second name (one file for two nodes) keeps it; a
// temporary file that a killed run left beside a single-named one goes.
TEST(ConfigurationStore, HardLinksStayAndKilledRunsLeaveNothingBehind) {
  struct Case {
    const char* name;
    bool hard_link;
  };
  for (const Case c : {Case{"HardLinked", true}, Case{"LeftOverTemporaryFile", false}}) {
    SCOPED_TRACE(c.name);
    Scratch scratch;
    const std::string config = ArrangeWeeklyPosting(scratch);
    const fs::path cfg = scratch.work() / "VOCERAL.CFG";
    const fs::path other_name = scratch.root() / "NODE2.CFG";
    if (c.hard_link) {
      fs::create_hard_link(cfg, other_name);
    } else {
      // The temporary of a run killed before its store's rename: the next
      // run holds the claim, so it is that dead run's.
      WriteFile(scratch.work() / ".VOCERAL.CFG.tmp", "half");
    }
    const std::time_t started = std::time(nullptr);
    const RunResult run = RunToEnd(scratch.Posting());

    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_TRUE(PostedBetween(ReadFile(cfg), config, started));
    if (c.hard_link) {
      EXPECT_EQ(ReadFile(other_name), ReadFile(cfg));
    }
    EXPECT_EQ(ListDir(scratch.work()), (std::set<std::string>{"AD.TXT", "VOCERAL.CFG"}));
  }
}

// The program's own path is longer than the host allows (it lives in a deep
// directory, reached through symbolic links): it still checks its own file,
// reached through the running image rather than its path, and the run goes
// on past the check (here to the missing configuration).
TEST(IntegrityCheck, ProgramBeyondThePathLimitChecksItself) {
  Scratch scratch;
  // Nine components of 250 characters: 2,259 characters, twice over.
  std::string half;
  for (int i = 0; i < 9; ++i)
    half += (i > 0 ? "/" : "") + std::string(250, static_cast<char>('a' + i));
  const std::string first = std::string(250, 'a');
  // deep = root/<half>/<half>, beyond PATH_MAX, reached as root/B.
  fs::create_directories(scratch.root() / half);
  fs::create_directory_symlink(half, scratch.root() / "A");
  fs::create_directories(scratch.root() / "A" / half);
  fs::create_directory_symlink("A/" + half, scratch.root() / "B");
  const fs::path deep = scratch.root() / "B";
  fs::copy_file(scratch.program(), deep / "voceral");
  fs::permissions(deep / "voceral", fs::perms::owner_all);
  Launch launch = scratch.Posting();
  launch.cwd = deep;
  launch.program = "./voceral";
  const RunResult run = RunToEnd(launch);

  EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
  EXPECT_EQ(run.out.find("EXE Auto Checking Error!"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("No se pudo verificar"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Falta archivo de configuracion VOCERAL.CFG!"), std::string::npos)
      << run.out;
  // Removed by the short names: the full paths are too long for the host.
  fs::remove(scratch.root() / "B");
  fs::remove_all(scratch.root() / "A" / first);
  fs::remove(scratch.root() / "A");
  fs::remove_all(scratch.root() / first);
}

}  // namespace
}  // namespace e2e
