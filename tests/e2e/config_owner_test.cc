// A run started as root acts with the rights of VOCERAL.CFG's owner: what
// a configuration of the board user's names is read and written as the
// board user, whichever way the file is reached (a symbolic link counts as
// its planter's); a configuration of root's keeps root; an owner without an
// account ends the run before anything is read. Each run of the real
// program as root in a scratch board; skipped when the tests are not root.
#include "app/config_owner.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/e2e/program_run.h"
#include "tests/terminal/pty.h"

namespace e2e {
namespace {

// nobody / nogroup: the board user.
constexpr uid_t kBoardUser = 65534;
constexpr gid_t kBoardGroup = 65534;
// A supplementary group of root's runs, not the board user's.
constexpr gid_t kRootsGroup = 42;
constexpr char kSecret[] = "root:$6$solo-root-lo-puede-leer\r\n";
constexpr char kAd[] = "Visite nuestro BBS!\r\n";

struct stat StatOf(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) throw std::runtime_error("no status of " + path.string());
  return st;
}

void GiveToBoardUser(const fs::path& path) {
  if (::lchown(path.c_str(), kBoardUser, kBoardGroup) != 0) {
    throw std::runtime_error("cannot give " + path.string() + " to the board user");
  }
}

// A board the board user owns: work/ (VOCERAL.CFG's directory, holding the
// board user's AD.TXT), the sample base in msg/; the program and its
// directory are root's, readable by all, so the board user may run and
// check it but not write its trace log beside it. SECRET.TXT in the
// scratch root only root may read: only its group may (mode 040, its owner
// another user), a supplementary group of the root runs (kRootsGroup), so
// a run that kept root's groups reads it too. The configuration (posting
// every run, `ad_file` as the advertisement) is returned, not yet written.
app::ConfigRecord ArrangeBoardUsersBoard(const Scratch& scratch, const std::string& ad_file) {
  fs::permissions(scratch.root(), fs::perms(0755));
  fs::permissions(scratch.program(), fs::perms(0755));
  scratch.WriteBase(hudson::test_support::BuildBase(hudson::test_support::SampleMessages()));
  WriteFile(scratch.work() / "AD.TXT", kAd);
  WriteFile(scratch.root() / "SECRET.TXT", kSecret);
  if (::chown((scratch.root() / "SECRET.TXT").c_str(), 1, kRootsGroup) != 0) {
    throw std::runtime_error("cannot give SECRET.TXT to root's group");
  }
  fs::permissions(scratch.root() / "SECRET.TXT", fs::perms(0040));
  for (const fs::path& dir : {scratch.work(), scratch.base()}) {
    GiveToBoardUser(dir);
    for (const auto& entry : fs::directory_iterator(dir)) GiveToBoardUser(entry.path());
  }
  app::ConfigRecord config = PostingConfig(scratch.base().string() + "/");
  config.AdFile.Assign(ad_file);
  return config;
}

bool Contains(const std::map<std::string, std::string>& files, const std::string& text) {
  for (const auto& [name, bytes] : files) {
    if (bytes.find(text) != std::string::npos) return true;
  }
  return false;
}

// VOCERAL.CFG as a file or a symbolic link of either user, the
// configuration naming root's SECRET.TXT: a run that acts as the board
// user cannot read it (nothing of it posted, the reason says why) and
// writes its trace log as the board user (beside VOCERAL.CFG, the
// program's directory being root's); one that keeps root posts it.
TEST(ConfigOwner, TheOwnerOfWhatTheRunReadsDecidesWhatItMayRead) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the run starts as root";
  enum class Layout { kFile, kLinkToRootsFile, kLinkToBoardUsersFile };
  struct Case {
    const char* name;
    Layout layout;
    uid_t link_owner;  // the link's (kFile: unused)
    uid_t file_owner;  // the configuration file's
    bool acts_as_board_user;
  };
  const Case cases[] = {
      {"board user's file", Layout::kFile, 0, kBoardUser, true},
      {"root's file", Layout::kFile, 0, 0, false},
      {"board user's link to root's file", Layout::kLinkToRootsFile, kBoardUser, 0, true},
      {"root's link to the board user's file", Layout::kLinkToBoardUsersFile, 0, kBoardUser, true},
      {"root's link to root's file", Layout::kLinkToRootsFile, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch scratch;
    const app::ConfigRecord config =
        ArrangeBoardUsersBoard(scratch, (scratch.root() / "SECRET.TXT").string());
    const fs::path cfg = scratch.work() / "VOCERAL.CFG";
    const fs::path file =
        c.layout == Layout::kFile ? cfg : scratch.root() / "CONFIGS" / "NODE1.CFG";
    fs::create_directories(file.parent_path());
    WriteFile(file, ConfigBytes(config));
    if (c.file_owner != 0) GiveToBoardUser(file);
    if (c.layout != Layout::kFile) {
      fs::create_symlink(file, cfg);
      if (c.link_owner != 0) GiveToBoardUser(cfg);
    }
    const auto before = scratch.BaseFiles();

    Launch launch = scratch.Posting({"/DEBUG"});
    launch.groups = {kRootsGroup};
    const RunResult run = RunToEnd(launch);

    const fs::path trace =
        c.acts_as_board_user ? scratch.work() / "DEBUG001.KVD" : scratch.trace_log();
    ASSERT_TRUE(fs::exists(trace)) << run.out << run.err;
    EXPECT_EQ(StatOf(trace).st_uid, c.acts_as_board_user ? kBoardUser : 0);
    if (c.acts_as_board_user) {
      EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
      EXPECT_TRUE(run.out.ends_with(" El archivo " + (scratch.root() / "SECRET.TXT").string() +
                                    " NO EXISTE!\n"))
          << run.out;
      EXPECT_NE(
          run.err.find("\xFE Motivo: abrir el anuncio " + (scratch.root() / "SECRET.TXT").string() +
                       ": error 5 (acceso denegado)\n"),
          std::string::npos)
          << run.err;
      EXPECT_EQ(scratch.BaseFiles(), before);
      EXPECT_FALSE(fs::exists(scratch.trace_log()));
    } else {
      EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
      EXPECT_TRUE(run.out.ends_with(kPostedLine)) << run.out;
      EXPECT_TRUE(OneMessageMore(before, scratch.BaseFiles()));
    }
    EXPECT_EQ(Contains(scratch.BaseFiles(), "solo-root-lo-puede-leer"), !c.acts_as_board_user);
  }
}

// The board user's configuration naming what the board user may read and
// write: posted, and everything the run leaves behind (the stored
// VOCERAL.CFG with its permissions, the trace log, the base's files) is the
// board user's, as if that user had run it.
TEST(ConfigOwner, PostsAsTheBoardUserAndLeavesOnlyTheBoardUsersFiles) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the run starts as root";
  Scratch scratch;
  const app::ConfigRecord config = ArrangeBoardUsersBoard(scratch, "AD.TXT");
  const fs::path cfg = scratch.work() / "VOCERAL.CFG";
  WriteFile(cfg, ConfigBytes(config));
  GiveToBoardUser(cfg);
  fs::permissions(cfg, fs::perms(0640));
  const auto before = scratch.BaseFiles();
  const std::time_t started = std::time(nullptr);

  const RunResult run = RunToEnd(scratch.Posting({"/DEBUG"}));

  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_TRUE(run.out.ends_with(kPostedLine)) << run.out;
  EXPECT_TRUE(OneMessageMore(before, scratch.BaseFiles()));
  EXPECT_TRUE(PostedBetween(ReadFile(cfg), ConfigBytes(config), started));
  EXPECT_EQ(StatOf(cfg).st_mode & 07777, 0640u);
  EXPECT_EQ(ListDir(scratch.work()),
            (std::set<std::string>{"AD.TXT", "DEBUG001.KVD", "VOCERAL.CFG"}));
  EXPECT_FALSE(fs::exists(scratch.trace_log()));
  for (const fs::path& dir : {scratch.work(), scratch.base()}) {
    for (const auto& entry : fs::directory_iterator(dir)) {
      SCOPED_TRACE(entry.path().string());
      EXPECT_EQ(StatOf(entry.path()).st_uid, kBoardUser);
      EXPECT_EQ(StatOf(entry.path()).st_gid, kBoardGroup);
    }
  }
}

// --show of the board user's configuration tells what the board user can
// see: an advertisement in a directory only root may enter does not exist.
TEST(ConfigOwner, ShowLooksAsTheBoardUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the run starts as root";
  Scratch scratch;
  const fs::path hidden = scratch.root() / "PRIVATE";
  fs::create_directory(hidden);
  fs::permissions(hidden, fs::perms(0700));
  WriteFile(hidden / "AD.TXT", kAd);
  const app::ConfigRecord config = ArrangeBoardUsersBoard(scratch, (hidden / "AD.TXT").string());
  WriteFile(scratch.work() / "VOCERAL.CFG", ConfigBytes(config));
  GiveToBoardUser(scratch.work() / "VOCERAL.CFG");

  const RunResult run = RunToEnd(scratch.Posting({"--show"}));

  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_NE(run.out.find((hidden / "AD.TXT").string() + " (no existe)"), std::string::npos)
      << run.out;
}

// Setup as root, every answer given by Enter, on a terminal: in the board
// user's directory with the board user's VOCERAL.CFG it stores as the board
// user (the new file and the kept VOCERAL.BAK are the board user's); in
// root's directory without a VOCERAL.CFG the new file is root's.
TEST(ConfigOwner, SetupStoresAsTheOwnerOfTheFileItReplaces) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the run starts as root";
  for (const bool earlier_file : {true, false}) {
    SCOPED_TRACE(earlier_file ? "the board user's VOCERAL.CFG" : "no VOCERAL.CFG");
    Scratch scratch;
    const app::ConfigRecord config = ArrangeBoardUsersBoard(scratch, "AD.TXT");
    const fs::path cfg = scratch.work() / "VOCERAL.CFG";
    if (earlier_file) {
      WriteFile(cfg, ConfigBytes(config));
      GiveToBoardUser(cfg);
    } else {
      ASSERT_EQ(::chown(scratch.work().c_str(), 0, 0), 0);
    }
    terminal::Pty pty;
    Launch launch = scratch.Posting({"SETUP"});
    launch.stdin_fd = pty.slave();
    launch.stdout_fd = pty.slave();
    const pid_t pid = Start(launch);
    std::string screen;
    for (int waits = 0; waits < 200 && screen.find("De:") == std::string::npos; ++waits) {
      screen += pty.Drain();
    }
    for (int answer = 0; answer < 10; ++answer) {
      pty.Type("\r");
      screen += pty.Drain();
    }
    const RunResult run = Wait(pid, launch);

    EXPECT_EQ(run.exit_code, 1) << screen << run.err;
    ASSERT_TRUE(fs::exists(cfg));
    EXPECT_NE(ReadFile(cfg), ConfigBytes(config));
    const uid_t owner = earlier_file ? kBoardUser : 0;
    EXPECT_EQ(StatOf(cfg).st_uid, owner);
    if (earlier_file) {
      EXPECT_EQ(ReadFile(scratch.work() / "VOCERAL.BAK"), ConfigBytes(config));
      EXPECT_EQ(StatOf(scratch.work() / "VOCERAL.BAK").st_uid, kBoardUser);
    }
  }
}

// An owner without an account (a file left by a removed user): the run,
// --show and setup end before anything is read, with their own exit code
// and the reason; no banner, no trace log, nothing posted or stored.
TEST(ConfigOwner, AnOwnerWithoutAnAccountIsRefusedBeforeAnythingIsRead) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the run starts as root";
  uid_t stranger = 4242;
  while (::getpwuid(stranger) != nullptr) ++stranger;
  const std::vector<std::vector<std::string>> commands = {
      {"/DEBUG"}, {"--show"}, {"SETUP", "/DEBUG"}};
  for (const std::vector<std::string>& args : commands) {
    SCOPED_TRACE(args[0]);
    Scratch scratch;
    const app::ConfigRecord config = ArrangeBoardUsersBoard(scratch, "AD.TXT");
    const fs::path cfg = scratch.work() / "VOCERAL.CFG";
    WriteFile(cfg, ConfigBytes(config));
    ASSERT_EQ(::chown(cfg.c_str(), stranger, stranger), 0);
    const auto before = scratch.BaseFiles();
    const auto work = ListDir(scratch.work());

    const RunResult run = RunToEnd(scratch.Posting(args));

    EXPECT_EQ(run.exit_code, app::kExitNotTheOwner) << run.out << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, std::string(app::kNotTheOwnerLine) +
                           "\n\xFE Motivo: tomar la identidad del dueno de " + cfg.string() +
                           ": el usuario " + std::to_string(stranger) +
                           " no tiene cuenta; error 5 (acceso denegado)\n");
    EXPECT_FALSE(fs::exists(scratch.trace_log()));
    EXPECT_EQ(ListDir(scratch.work()), work);
    EXPECT_EQ(scratch.BaseFiles(), before);
    EXPECT_EQ(ReadFile(cfg), ConfigBytes(config));
  }
}

}  // namespace
}  // namespace e2e
