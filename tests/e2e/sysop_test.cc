// The program as a sysop meets it: help and version, a mistyped option, a
// mistyped base, a locked base, an unwritable VOCERAL.CFG, a Unix and a
// UTF-8 advertisement, /DEBUG with the program in a directory the user may
// not write or in a system directory, --show, --quiet, --strict, --force,
// -C and VOCERAL_ORIGIN; each run of the real program in a scratch board.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/program_run.h"
#include "tests/platform/posix_lock_holder.h"

namespace e2e {
namespace {

// nobody / nogroup: a user who may not write the program's directory.
constexpr uid_t kBoardUser = 65534;

// The sample base, AD.TXT and a VOCERAL.CFG that posts now, then every 7
// days. Returns the configuration's bytes.
std::string ArrangeBoard(const Scratch& scratch, const std::string& base_dir,
                         const std::string& ad = "Visite nuestro BBS!\r\n") {
  scratch.WriteBase(hudson::test_support::BuildBase(hudson::test_support::SampleMessages()));
  app::ConfigRecord config = PostingConfig(base_dir);
  config.IntervalDays = 7;
  WriteFile(scratch.work() / "VOCERAL.CFG", ConfigBytes(config));
  WriteFile(scratch.work() / "AD.TXT", ad);
  return ConfigBytes(config);
}

std::string BaseDirOf(const Scratch& scratch) { return scratch.base().string() + "/"; }

// The text of the last message's blocks, as MSGTXT.BBS holds it.
std::string TextAfter(const std::map<std::string, std::string>& before,
                      const std::map<std::string, std::string>& now) {
  return now.at("MSGTXT.BBS").substr(before.at("MSGTXT.BBS").size());
}

// The reason lines of standard error.
std::vector<std::string> Reasons(const std::string& err) {
  std::vector<std::string> reasons;
  for (std::size_t pos = 0; pos < err.size();) {
    std::size_t end = err.find('\n', pos);
    if (end == std::string::npos) end = err.size();
    if (err.compare(pos, 10, "\xFE Motivo: ") == 0) reasons.push_back(err.substr(pos, end - pos));
    pos = end + 1;
  }
  return reasons;
}

TEST(Sysop, HelpVersionAndAMistypedOptionTouchNothing) {
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    const char* out_starts;
    const char* err_starts;
  };
  const Case cases[] = {
      {{"--help"}, 0, "Uso: voceral", ""},
      {{"/?"}, 0, "Uso: voceral", ""},
      {{"--version"}, 0, "Voceral v2.0 - Licencia MIT (Expat)", ""},
      {{"--qiuet"}, 64, "", "voceral: opcion desconocida: --qiuet\nUso: voceral"},
      // A long option with one dash, as a DOS habit writes it.
      {{"-quiet"},
       64,
       "",
       "voceral: opcion desconocida: -quiet (se escribe --quiet)\nUso: voceral"},
      {{"-strict"}, 64, "", "voceral: opcion desconocida: -strict (se escribe --strict)\n"},
  };
  for (const Case& c : cases) {
    Scratch scratch;
    const std::string config = ArrangeBoard(scratch, BaseDirOf(scratch));
    const auto base = scratch.BaseFiles();
    const auto bin = ListDir(scratch.root() / "bin");
    const auto work = ListDir(scratch.work());
    Launch launch = scratch.Posting(c.args);
    launch.args.push_back("/DEBUG");
    const RunResult run = RunToEnd(launch);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.out << run.err;
    EXPECT_TRUE(run.out.starts_with(c.out_starts)) << run.out;
    EXPECT_TRUE(run.err.starts_with(c.err_starts)) << run.err;
    if (std::strlen(c.err_starts) == 0) {
      EXPECT_EQ(run.err, "");
    }
    EXPECT_EQ(run.out.find("Voceral v2.0 by"), std::string::npos);  // no banner
    EXPECT_EQ(ListDir(scratch.root() / "bin"), bin);                // no trace log
    EXPECT_EQ(ListDir(scratch.work()), work);
    EXPECT_EQ(scratch.BaseFiles(), base);
    EXPECT_EQ(ReadFile(scratch.work() / "VOCERAL.CFG"), config);
  }
}

TEST(Sysop, HudsonDumpPrintsItsUsageOnEachHelpSwitch) {
  for (const char* help : {"-h", "--help", "/?"}) {
    SCOPED_TRACE(help);
    Scratch scratch;
    Launch dump = scratch.Posting({help});
    dump.program = HUDSON_DUMP_PATH;
    const RunResult run = RunToEnd(dump);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "usage: hudson-dump [--no-lock] [BASE_DIR | NAME.JHR]\n");
    EXPECT_EQ(run.err, "");
  }
}

// A base directory that does not exist, and a base whose lock another
// program holds for longer than the run waits (--lock-wait=0: the single
// attempt of the DOS program): the contract's console line, then the
// reason; --strict ends with 75 and keeps the schedule, so the next run
// tries again.
TEST(Sysop, AFailedPostingSaysWhyAndStrictTriesAgain) {
  for (const bool locked : {false, true}) {
    for (const bool strict : {false, true}) {
      Scratch scratch;
      const std::string base_dir =
          locked ? BaseDirOf(scratch) : (scratch.root() / "msgbase-typo").string() + "/";
      const std::string config = ArrangeBoard(scratch, base_dir);
      const auto before = scratch.BaseFiles();
      int holder = -1;
      if (locked) {
        holder = ::open((scratch.base() / "MSGINFO.BBS").c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(holder, 0);
        struct flock region {};
        region.l_type = F_WRLCK;
        region.l_whence = SEEK_SET;
        region.l_start = 407;
        region.l_len = 1;
        ASSERT_EQ(::fcntl(holder, F_SETLK, &region), 0);
      }
      const std::time_t started = std::time(nullptr);
      std::vector<std::string> args = {"--lock-wait=0"};
      if (strict) args.emplace_back("--strict");
      const RunResult run = RunToEnd(scratch.Posting(args));
      if (holder >= 0) ::close(holder);

      EXPECT_EQ(run.exit_code, strict ? 75 : 0) << run.out << run.err;
      EXPECT_TRUE(run.out.ends_with(kFailedLine)) << run.out;
      const std::vector<std::string> reasons = Reasons(run.err);
      EXPECT_EQ(reasons.size(), 1u) << run.err;
      EXPECT_TRUE(ContractThenReasons(run.err, ""));
      EXPECT_EQ(scratch.BaseFiles(), before);
      const std::string stored = ReadFile(scratch.work() / "VOCERAL.CFG");
      if (strict) {
        EXPECT_EQ(stored, config);
      } else {
        EXPECT_TRUE(PostedBetween(stored, config, started));
      }
    }
  }
}

// Another program holds the base's lock for two seconds, as a node writing
// a message or a second configuration's run does: the run waits for it
// (the trace says so) and posts.
TEST(Sysop, ALockHeldForAMomentIsWaitedFor) {
  Scratch scratch;
  ArrangeBoard(scratch, BaseDirOf(scratch));
  const auto before = scratch.BaseFiles();
  ::test_support::LockHolder holder(scratch.base() / "MSGINFO.BBS", 407);
  ASSERT_TRUE(holder.locked());
  // /DEBUG shows its notice for 2 seconds first: the lock is held for two
  // seconds of the posting.
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::seconds(4));
    holder.Release();
  });
  Launch launch = scratch.Posting();
  launch.args.push_back("/DEBUG");
  const RunResult run = RunToEnd(launch);
  release.join();
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_TRUE(run.out.ends_with(kPostedLine)) << run.out;
  EXPECT_EQ(scratch.BaseFiles().at("MSGHDR.BBS").size(), before.at("MSGHDR.BBS").size() + 187);
  const std::string trace = ReadFile(scratch.trace_log());
  EXPECT_NE(trace.find("Lock held by another program, waiting up to 10000 ms"), std::string::npos)
      << trace;
  EXPECT_NE(trace.find("Lock granted after "), std::string::npos) << trace;
}

TEST(Sysop, AnUnwritableConfigurationNamesItsPath) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  Scratch scratch;
  const std::string config = ArrangeBoard(scratch, BaseDirOf(scratch));
  fs::permissions(scratch.root(), fs::perms(0755));
  fs::permissions(scratch.program(), fs::perms(0755));
  ASSERT_EQ(::chown(scratch.base().c_str(), kBoardUser, kBoardUser), 0);
  for (const auto& entry : fs::directory_iterator(scratch.base())) {
    ASSERT_EQ(::chown(entry.path().c_str(), kBoardUser, kBoardUser), 0);
  }
  fs::permissions(scratch.work(), fs::perms(0755));  // root's, like VOCERAL.CFG
  fs::permissions(scratch.work() / "VOCERAL.CFG", fs::perms(0644));
  Launch launch = scratch.Posting();
  launch.run_as = kBoardUser;
  const RunResult run = RunToEnd(launch);
  EXPECT_EQ(run.exit_code, 5) << run.out << run.err;
  // The store is prepared before the posting: nothing is posted.
  EXPECT_EQ(run.out.find("Publicidad"), std::string::npos) << run.out;
  EXPECT_TRUE(run.err.starts_with("Runtime error 5\n\xFE Motivo: ")) << run.err;
  EXPECT_NE(run.err.find(" " + (scratch.work() / "VOCERAL.CFG").string() +
                         ": error 5 (acceso denegado)\n"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(ReadFile(scratch.work() / "VOCERAL.CFG"), config);
}

// The same text with DOS, Unix and UTF-8 line ends and characters posts
// the same message.
TEST(Sysop, UnixAndUtf8AdvertisementsPostAsTheirDosForm) {
  const std::string dos = "Visite Ni\xA4o BBS\r\nAbierto \xFE 24 horas\r\n";
  const std::string variants[] = {dos, "Visite Ni\xA4o BBS\nAbierto \xFE 24 horas\n",
                                  "Visite Ni\xC3\xB1o BBS\nAbierto \xE2\x96\xA0 24 horas\n",
                                  "\xEF\xBB\xBFVisite Ni\xC3\xB1o BBS\r\nAbierto \xE2\x96\xA0 24 "
                                  "horas\r\n"};
  std::string expected_text;
  for (const std::string& ad : variants) {
    Scratch scratch;
    ArrangeBoard(scratch, BaseDirOf(scratch), ad);
    const auto before = scratch.BaseFiles();
    const RunResult run = RunToEnd(scratch.Posting());
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_TRUE(run.out.ends_with(kPostedLine)) << run.out;
    const std::string text = TextAfter(before, scratch.BaseFiles());
    EXPECT_NE(text.find("Visite Ni\xA4o BBS\rAbierto \xFE 24 horas\r"), std::string::npos) << text;
    if (expected_text.empty()) expected_text = text;
    EXPECT_EQ(text, expected_text);
  }
}

TEST(Sysop, TracingAProgramInADirectoryTheUserMayNotWrite) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  Scratch scratch;
  ArrangeBoard(scratch, BaseDirOf(scratch));
  fs::permissions(scratch.root(), fs::perms(0755));
  fs::permissions(scratch.root() / "bin", fs::perms(0755));  // root's
  fs::permissions(scratch.program(), fs::perms(0755));
  for (const fs::path& dir : {scratch.work(), scratch.base()}) {
    ASSERT_EQ(::chown(dir.c_str(), kBoardUser, kBoardUser), 0);
    for (const auto& entry : fs::directory_iterator(dir)) {
      ASSERT_EQ(::chown(entry.path().c_str(), kBoardUser, kBoardUser), 0);
    }
  }
  Launch launch = scratch.Posting({"/N2", "/DEBUG"});
  launch.run_as = kBoardUser;
  const RunResult run = RunToEnd(launch);
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_TRUE(run.out.ends_with(kPostedLine)) << run.out;
  const fs::path log = scratch.work() / "DEBUG002.KVD";
  EXPECT_FALSE(fs::exists(scratch.root() / "bin" / "DEBUG002.KVD"));
  ASSERT_TRUE(fs::exists(log)) << run.err;
  const std::string trace = ReadFile(log);
  const std::string first = trace.substr(27, trace.find("\r\n") - 27);
  EXPECT_EQ(first, "Trace log " + log.string() + ": " +
                       (scratch.root() / "bin" / "DEBUG002.KVD").string() +
                       " could not be created (DOS error 5)");
  EXPECT_NE(trace.find("Finished PostMsg Function"), std::string::npos) << trace;
  EXPECT_NE(run.err.find("El registro va en " + log.string()), std::string::npos) << run.err;
}

// A program installed in a system directory never writes its trace log
// there, not even as root: a copy of the program in /usr/local/sbin traces
// into the current directory. The copy, and a log the run should not have
// written, are removed again.
TEST(Sysop, TracingAProgramInASystemDirectoryAsRoot) {
  const fs::path system_dir = "/usr/local/sbin";
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to place a program in " << system_dir;
  if (!fs::is_directory(system_dir)) GTEST_SKIP() << system_dir << " missing";
  const fs::path copy = system_dir / ("voceral-e2e-" + std::to_string(::getpid()));
  const fs::path stray_log = system_dir / "DEBUGE2E.KVD";  // node text E2E
  if (fs::exists(copy) || fs::exists(stray_log)) GTEST_SKIP() << "names taken in " << system_dir;
  struct Cleanup {
    fs::path copy, stray_log;
    ~Cleanup() {
      std::error_code ignored;
      fs::remove(copy, ignored);
      fs::remove(stray_log, ignored);
    }
  } cleanup{copy, stray_log};
  Scratch scratch;
  ArrangeBoard(scratch, BaseDirOf(scratch));
  fs::copy_file(scratch.program(), copy);
  fs::permissions(copy, fs::perms(0755));
  Launch launch = scratch.Posting({"/NE2E", "/DEBUG"});
  launch.program = copy.string();
  const RunResult run = RunToEnd(launch);
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_TRUE(run.out.ends_with(kPostedLine)) << run.out;
  EXPECT_FALSE(fs::exists(stray_log));
  const fs::path log = scratch.work() / "DEBUGE2E.KVD";
  ASSERT_TRUE(fs::exists(log)) << run.err;
  EXPECT_NE(ReadFile(log).find("Finished PostMsg Function"), std::string::npos);
  EXPECT_EQ(run.err, "");  // where such a program's log belongs: nothing moved
}

// Once one node's log has moved to the current directory, the next node's
// still goes beside the program.
TEST(Sysop, OnlyTheRefusedNodesLogMoves) {
  Scratch scratch;
  ArrangeBoard(scratch, BaseDirOf(scratch));
  fs::create_directory(scratch.root() / "bin" / "DEBUG005.KVD");
  const RunResult run = RunToEnd(scratch.Posting({"/DEBUG", "/N5", "/N7"}));
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_TRUE(fs::exists(scratch.work() / "DEBUG005.KVD"));
  EXPECT_TRUE(fs::is_regular_file(scratch.root() / "bin" / "DEBUG007.KVD"));
  EXPECT_FALSE(fs::exists(scratch.work() / "DEBUG007.KVD"));
}

// Node texts that Windows names forbid stay a trace file name on both hosts.
TEST(Sysop, ANodeTextWithForbiddenCharactersStillTraces) {
  Scratch scratch;
  ArrangeBoard(scratch, BaseDirOf(scratch));
  const RunResult run = RunToEnd(scratch.Posting({"/N*?<", "/DEBUG"}));
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_TRUE(fs::exists(scratch.root() / "bin" / "DEBUG___.KVD"));
}

// A configuration from a DOS board names its files with a drive letter;
// VOCERAL_DRIVE_<letter> maps it to a directory. An unmapped drive is a
// failed posting whose reason says which variable to set.
TEST(Sysop, ADriveLetterMappedToADirectory) {
  Scratch scratch;
  ArrangeBoard(scratch, "C:\\MSG\\");
  ::setenv("VOCERAL_DRIVE_C", scratch.root().c_str(), 1);
  const auto before = scratch.BaseFiles();
  const RunResult show = RunToEnd(scratch.Posting({"--show"}));
  const RunResult run = RunToEnd(scratch.Posting({"--quiet"}));
  ::unsetenv("VOCERAL_DRIVE_C");
  EXPECT_NE(show.out.find((scratch.base() / "MSGINFO.BBS").string() + " (existe)"),
            std::string::npos)
      << show.out;
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, kPostedLine);
  EXPECT_TRUE(OneMessageMore(before, scratch.BaseFiles()));

  const RunResult unmapped = RunToEnd(scratch.Posting({"--strict"}));
  EXPECT_EQ(unmapped.exit_code, 0) << "not due after the posting: " << unmapped.err;
  Scratch other;
  ArrangeBoard(other, "D:\\MSG\\");
  const RunResult refused = RunToEnd(other.Posting({"--strict"}));
  EXPECT_EQ(refused.exit_code, 75) << refused.out << refused.err;
  EXPECT_NE(refused.err.find("VOCERAL_DRIVE_D"), std::string::npos) << refused.err;
}

TEST(Sysop, QuietRunsSayOnlyWhatHappened) {
  Scratch scratch;
  ArrangeBoard(scratch, BaseDirOf(scratch));
  RunResult run = RunToEnd(scratch.Posting({"--quiet"}));
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, kPostedLine);
  run = RunToEnd(scratch.Posting({"--quiet"}));  // not due now
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
}

// -C: a run started anywhere works in the board's directory, and so does
// --show; nothing lands in the directory it started in. A directory that
// cannot be entered ends the run with its error and the path.
TEST(Sysop, DirectoryOptionRunsInTheBoardsDirectory) {
  Scratch scratch;
  const std::string config = ArrangeBoard(scratch, BaseDirOf(scratch));
  const auto before = scratch.BaseFiles();
  Launch launch = scratch.Posting({"-C", scratch.work().string(), "--quiet", "/DEBUG"});
  launch.cwd = scratch.root() / "elsewhere";
  fs::create_directory(launch.cwd);
  const std::time_t started = std::time(nullptr);
  const RunResult run = RunToEnd(launch);
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_TRUE(run.out.ends_with(kPostedLine)) << run.out;
  EXPECT_TRUE(OneMessageMore(before, scratch.BaseFiles()));
  EXPECT_TRUE(PostedBetween(ReadFile(scratch.work() / "VOCERAL.CFG"), config, started));
  EXPECT_TRUE(fs::exists(scratch.trace_log()));  // beside the program, as always
  EXPECT_TRUE(fs::is_empty(launch.cwd));

  launch.args = {"-C", "../work", "--show"};  // relative to where it started
  const RunResult show = RunToEnd(launch);
  EXPECT_EQ(show.exit_code, 0) << show.err;
  EXPECT_NE(show.out.find("Configuracion " + (scratch.work() / "VOCERAL.CFG").string()),
            std::string::npos)
      << show.out;

  launch.args = {"-C", "../no-such-board"};
  const RunResult missing = RunToEnd(launch);
  EXPECT_EQ(missing.exit_code, 3);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, "Runtime error 3\n\xFE Motivo: entrar en " +
                             (scratch.root() / "no-such-board").string() +
                             ": error 3 (directorio no encontrado)\n");
}

// --force posts a second time on the same day, and stores the schedule as
// the first posting did; without it the second run is not due.
TEST(Sysop, ForcePostsWhateverTheSchedule) {
  Scratch scratch;
  const std::string config = ArrangeBoard(scratch, BaseDirOf(scratch));  // every 7 days
  const std::time_t started = std::time(nullptr);
  ASSERT_EQ(RunToEnd(scratch.Posting({"--quiet"})).exit_code, 0);
  const auto posted = scratch.BaseFiles();
  const std::string stored = ReadFile(scratch.work() / "VOCERAL.CFG");
  ASSERT_TRUE(PostedBetween(stored, config, started));

  RunResult run = RunToEnd(scratch.Posting({"--quiet"}));
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(scratch.BaseFiles(), posted);
  run = RunToEnd(scratch.Posting({"--quiet", "--force"}));
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, kPostedLine);
  EXPECT_TRUE(OneMessageMore(posted, scratch.BaseFiles()));
  EXPECT_TRUE(PostedBetween(ReadFile(scratch.work() / "VOCERAL.CFG"), config, started));
}

// VOCERAL_ORIGIN: the board's own origin text, its address kept, cut to
// keep the line within 79 characters.
TEST(Sysop, TheBoardsOwnOriginLine) {
  struct Case {
    std::string value;
    std::string line;
  };
  const Case cases[] = {
      {"La Cueva BBS - telnet://cueva.example",
       " * Origin: La Cueva BBS - telnet://cueva.example (4:900/1)\r"},
      {std::string(80, 'L'), " * Origin: " + std::string(58, 'L') + " (4:900/1)\r"},
  };
  for (const Case& c : cases) {
    Scratch scratch;
    ArrangeBoard(scratch, BaseDirOf(scratch));
    const auto before = scratch.BaseFiles();
    ::setenv("VOCERAL_ORIGIN", c.value.c_str(), 1);
    const RunResult run = RunToEnd(scratch.Posting({"--quiet"}));
    ::unsetenv("VOCERAL_ORIGIN");
    EXPECT_EQ(run.out, kPostedLine) << run.err;
    const std::string text = TextAfter(before, scratch.BaseFiles());
    EXPECT_NE(text.find("--- Voceral v2.0\r" + c.line), std::string::npos) << text;
  }
}

TEST(Sysop, ShowTellsTheConfigurationInWords) {
  Scratch scratch;
  const std::string config = ArrangeBoard(scratch, BaseDirOf(scratch));
  fs::remove(scratch.work() / "AD.TXT");
  const RunResult run = RunToEnd(scratch.Posting({"--show"}));
  EXPECT_EQ(run.exit_code, 0) << run.err;
  for (const std::string& text :
       {"Configuracion " + (scratch.work() / "VOCERAL.CFG").string() + "\n",
        "  File:   AD.TXT -> " + (scratch.work() / "AD.TXT").string() + " (no existe)\n",
        (scratch.base() / "MSGINFO.BBS").string() + " (existe)\n", std::string("  Dias:   7\n"),
        std::string("  Ultima publicacion: 2000-01-01 (LastYear 2000, LastDay 1)\n"),
        std::string("  Proxima publicacion: hoy, ")}) {
    EXPECT_NE(run.out.find(text), std::string::npos) << text << "\n" << run.out;
  }
  EXPECT_EQ(ReadFile(scratch.work() / "VOCERAL.CFG"), config);

  fs::remove(scratch.work() / "VOCERAL.CFG");
  const RunResult missing = RunToEnd(scratch.Posting({"--show"}));
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_NE(missing.err.find("buscar VOCERAL.CFG en " + scratch.work().string()), std::string::npos)
      << missing.err;
}

}  // namespace
}  // namespace e2e
