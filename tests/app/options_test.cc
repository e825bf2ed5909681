// The program's own options (help, version, usage errors, --show, --quiet,
// --strict) and the reason lines of failures, on the in-memory host.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/run.h"
#include "app/show_config.h"
#include "app_test_support.h"
#include "testing/mem_env.h"

namespace app {
namespace {

using test_doubles::Fault;
using test_doubles::FileOp;
using test_doubles::MemEnv;
using testing_support::ArrangeRunHost;
using testing_support::ConfigBytes;
using testing_support::kAdPath;
using testing_support::kConfigPath;
using testing_support::kExePath;
using testing_support::kPosted;
using testing_support::kPostFailed;
using testing_support::SampleConfig;

class OptionsFixture : public testing::Test {
 protected:
  void SetUp() override {
    ArrangeRunHost(env);
    env.AddFile(kAdPath, "Visite Aurora BBS\r\n");
  }
  int RunWith(const std::vector<std::string>& args) { return RunProgram(env, args, {}); }
  MemEnv env;
};

// --- Help, version, unknown options: before the door kit ----------------

struct NoKitCase {
  const char* name;
  std::vector<std::string> args;
  int exit_code;
  std::string out_starts;  // standard output begins with this
  std::string err_starts;  // standard error begins with this ("" = empty)
};

void PrintTo(const NoKitCase& c, std::ostream* os) { *os << c.name; }

class NoKitTest : public OptionsFixture, public testing::WithParamInterface<NoKitCase> {};

// Even with tracing asked for, a changed program and a due configuration,
// nothing is read or written and no banner, no integrity line appears.
TEST_P(NoKitTest, EndsWithoutTouchingAnything) {
  const NoKitCase& c = GetParam();
  env.AddFile(kConfigPath, ConfigBytes(SampleConfig()));
  std::string image = *env.FileContents(kExePath);
  image[2] = static_cast<char>(image[2] ^ 1);
  env.AddFile(kExePath, image);
  env.SetEnv("KV_DEBUG", "ON");
  const std::vector<std::string> files_before = env.FilePaths();
  env.ClearOps();

  EXPECT_EQ(RunWith(c.args), c.exit_code);
  EXPECT_EQ(env.ConsoleOutput().substr(0, c.out_starts.size()), c.out_starts);
  EXPECT_EQ(env.ErrorOutput().substr(0, c.err_starts.size()), c.err_starts);
  if (c.err_starts.empty()) {
    EXPECT_EQ(env.ErrorOutput(), "");
  }
  EXPECT_EQ(env.FilePaths(), files_before);
  EXPECT_TRUE(env.Ops().empty());
  EXPECT_EQ(env.SleptMilliseconds(), 0);
  EXPECT_EQ(env.FileContents(kConfigPath), ConfigBytes(SampleConfig()));
}

const std::string kUsageStart = "Uso: voceral";

INSTANTIATE_TEST_SUITE_P(
    Forms, NoKitTest,
    testing::Values(
        NoKitCase{"LongHelp", {"--help"}, 0, kUsageStart, ""},
        NoKitCase{"ShortHelp", {"-h"}, 0, kUsageStart, ""},
        NoKitCase{"QuestionHelp", {"-?"}, 0, kUsageStart, ""},
        NoKitCase{"DosHelp", {"/?"}, 0, kUsageStart, ""},
        NoKitCase{"HelpAfterSwitches", {"/N2", "--help"}, 0, kUsageStart, ""},
        NoKitCase{"Version", {"--version"}, 0, std::string(kVersionLine) + "\n", ""},
        NoKitCase{"UnknownOption",
                  {"--verbose"},
                  kExitUsage,
                  "",
                  "voceral: opcion desconocida: --verbose\n" + kUsageStart},
        // A mistyped option anywhere runs nothing, not even help.
        NoKitCase{"UnknownOptionBeforeHelp",
                  {"--quiet", "--strcit", "--help"},
                  kExitUsage,
                  "",
                  "voceral: opcion desconocida: --strcit\n"},
        NoKitCase{"UnknownOptionAfterSetup",
                  {"SETUP", "--no-such"},
                  kExitUsage,
                  "",
                  "voceral: opcion desconocida: --no-such\n"},
        // A long option with one dash is no posting run: the line
        // names the right spelling.
        NoKitCase{"OneDashQuiet",
                  {"-quiet"},
                  kExitUsage,
                  "",
                  "voceral: opcion desconocida: -quiet (se escribe --quiet)\n" + kUsageStart},
        NoKitCase{"OneDashHelp",
                  {"-help"},
                  kExitUsage,
                  "",
                  "voceral: opcion desconocida: -help (se escribe --help)\n"},
        NoKitCase{"OneDashAfterASwitch",
                  {"/N2", "-force", "--quiet"},
                  kExitUsage,
                  "",
                  "voceral: opcion desconocida: -force (se escribe --force)\n"},
        // -C with a directory that does not exist: help still
        // ends before it is entered.
        NoKitCase{"HelpBeforeADirectory", {"--help", "-C", "/nowhere"}, 0, kUsageStart, ""},
        NoKitCase{"DirectoryMissing",
                  {"--quiet", "-C"},
                  kExitUsage,
                  "",
                  "voceral: falta el directorio tras -C\n" + kUsageStart}),
    [](const testing::TestParamInfo<NoKitCase>& info) { return std::string(info.param.name); });

TEST(UsageText, NamesEveryOptionSwitchVariableAndExitCode) {
  const std::string usage = UsageText();
  for (const char* word : {"SETUP",
                           "/N",
                           "/DEBUG",
                           "KV_DEBUG",
                           "RASEM",
                           "OUTBUFF",
                           "VOCERAL_DRIVE_<L>",
                           "VOCERAL_ECHOMAIL_JAM",
                           "VOCERAL_ORIGIN",
                           "VOCERAL_CHRS",
                           "LANG",
                           "TERM",
                           "--help",
                           "--version",
                           "--show",
                           "--quiet",
                           "--strict",
                           "--force",
                           "-C <directorio>",
                           " 64 ",
                           " 75 ",
                           " 99 ",
                           " 120 ",
                           "Runtime error"}) {
    EXPECT_NE(usage.find(word), std::string::npos) << word;
  }
  for (std::size_t start = 0, end; start < usage.size(); start = end + 1) {
    end = usage.find('\n', start);
    EXPECT_LE(end - start, 79u) << usage.substr(start, end - start);
  }
}

TEST(VersionLine, NamesTheLicence) {
  EXPECT_NE(std::string(kVersionLine).find("MIT"), std::string::npos);
  EXPECT_NE(std::string(kVersionLine).find("The Voceral developers"), std::string::npos);
}

// --- Argument forms that run -----------------------------------------------

struct FormCase {
  const char* name;
  std::vector<std::string> args;
  std::string node;  // the first remaining argument, when not empty
  bool setup;        // the first remaining argument is SETUP
  bool quiet, strict;
};

TEST(ParseCommandLine, TakesOptionsOutAnywhereAndLeavesTheRestInOrder) {
  const FormCase cases[] = {
      {"Nothing", {}, "", false, false, false},
      {"SetupAfterOption", {"--quiet", "SETUP"}, "", true, true, false},
      {"SwitchBeforeSetupStaysAPostingRun",
       {"--strict", "/N2", "SETUP"},
       "/N2",
       false,
       false,
       true},
      {"OptionsAfterSwitches", {"/N7", "/DEBUG", "--quiet", "--strict"}, "/N7", false, true, true},
      {"HelpWordLaterIsNoHelp", {"/N3", "-h"}, "/N3", false, false, false},
      {"DirectoriesTakenOut", {"-C", "/a", "/N4", "-Cb", "SETUP"}, "/N4", false, false, false},
  };
  for (const FormCase& c : cases) {
    const CommandLine line = ParseCommandLine(c.args);
    EXPECT_EQ(line.action, CommandLine::Action::kRun) << c.name;
    EXPECT_EQ(line.quiet, c.quiet) << c.name;
    EXPECT_EQ(line.strict, c.strict) << c.name;
    for (const std::string& arg : line.rest) EXPECT_NE(arg.substr(0, 2), "--") << c.name;
    EXPECT_EQ(!line.rest.empty() && line.rest[0] == "SETUP", c.setup) << c.name;
    if (!c.node.empty()) {
      ASSERT_FALSE(line.rest.empty()) << c.name;
      EXPECT_EQ(line.rest[0], c.node) << c.name;
    }
  }
}

TEST(ParseCommandLine, DirectoriesInTheirOrderAndForce) {
  const std::vector<std::string> args = {"-C", "/srv", "--force", "-Cbbs", "-C", "", "-C", "--x"};
  const CommandLine line = ParseCommandLine(args);
  EXPECT_EQ(line.action, CommandLine::Action::kRun);
  EXPECT_TRUE(line.force);
  EXPECT_EQ(line.directories, (std::vector<std::string>{"/srv", "bbs", "", "--x"}));
  EXPECT_TRUE(line.rest.empty());
}

// --- --quiet, --strict and --force --------------------------------------------

struct UnattendedCase {
  const char* name;
  std::vector<std::string> args;
  std::function<void(ConfigRecord&)> change;
  int exit_code;
  std::string output;  // the whole standard output
  bool schedule_advanced;
  bool reason_on_error;
};

void PrintTo(const UnattendedCase& c, std::ostream* os) { *os << c.name; }

class UnattendedTest : public OptionsFixture, public testing::WithParamInterface<UnattendedCase> {};

TEST_P(UnattendedTest, PrintsAndStoresAsTheOptionsSay) {
  const UnattendedCase& c = GetParam();
  ConfigRecord config = SampleConfig();
  config.BaseDir.Assign("/BBS/MSG\\");
  if (c.change) c.change(config);
  env.AddFile(kConfigPath, ConfigBytes(config));

  EXPECT_EQ(RunWith(c.args), c.exit_code);
  EXPECT_EQ(env.ConsoleOutput(), c.output);
  ConfigRecord advanced = config;
  advanced.LastYear = 2024;
  advanced.LastDay = 100;
  EXPECT_EQ(env.FileContents(kConfigPath), ConfigBytes(c.schedule_advanced ? advanced : config));
  EXPECT_EQ(env.ErrorOutput().find("\xFE Motivo: ") != std::string::npos, c.reason_on_error)
      << env.ErrorOutput();
}

const auto kNotDue = [](ConfigRecord& c) { c.LastDay = 95; };
const auto kBrokenBase = [](ConfigRecord& c) { c.BaseDir.Assign("/NOWHERE\\"); };
const std::string kBanner = BannerText();

INSTANTIATE_TEST_SUITE_P(
    Cases, UnattendedTest,
    testing::Values(
        UnattendedCase{"QuietPosting", {"--quiet"}, nullptr, 0, kPosted, true, false},
        UnattendedCase{"QuietNotDueSaysNothing", {"--quiet"}, kNotDue, 0, "", false, false},
        UnattendedCase{
            "NotDueWithoutQuiet", {}, kNotDue, 0, kBanner + WaitingLine(7) + "\n", false, false},
        UnattendedCase{
            "QuietFailureStillPrints", {"--quiet"}, kBrokenBase, 0, kPostFailed, true, true},
        UnattendedCase{"StrictFailureKeepsTheSchedule",
                       {"--strict"},
                       kBrokenBase,
                       kExitPostingFailed,
                       kBanner + kPostFailed,
                       false,
                       true},
        UnattendedCase{
            "StrictPostingAsAlways", {"--strict"}, nullptr, 0, kBanner + kPosted, true, false},
        UnattendedCase{
            "FailureWithoutStrictAdvances", {}, kBrokenBase, 0, kBanner + kPostFailed, true, true},
        // --force posts when nothing is due, and stores the schedule as any
        // posting does; without a banner under --quiet.
        UnattendedCase{
            "ForcePostsWhenNotDue", {"--force"}, kNotDue, 0, kBanner + kPosted, true, false},
        UnattendedCase{"QuietForce", {"--force", "--quiet"}, kNotDue, 0, kPosted, true, false},
        UnattendedCase{"ForceFailureAdvances",
                       {"--force"},
                       [](ConfigRecord& c) {
                         kNotDue(c);
                         kBrokenBase(c);
                       },
                       0,
                       kBanner + kPostFailed,
                       true,
                       true},
        UnattendedCase{"StrictRefusedBoard",
                       {"/N2", "--strict", "--quiet"},
                       [](ConfigRecord& c) { c.Board = 0; },
                       kExitPostingFailed,
                       kPostFailed,
                       false,
                       true}),
    [](const testing::TestParamInfo<UnattendedCase>& info) {
      return std::string(info.param.name);
    });

// --- -C ------------------------------------------------------------------------------

// -C: the configuration, the advertisement and the base of another
// directory, as if the run had started there; the trace log stays beside
// the program; the directory started in is left alone.
TEST_F(OptionsFixture, DirectoryOptionRunsAsIfStartedThere) {
  env.AddDirectory("/srv/board");
  ConfigRecord config = SampleConfig();
  config.BaseDir.Assign("MSG\\");
  testing_support::AddEmptyBase(env, "/srv/board/msg/");
  env.AddFile("/srv/board/VOCERAL.CFG", ConfigBytes(config));
  env.AddFile("/srv/board/AD.TXT", "Hola\r\n");
  EXPECT_EQ(RunWith({"-C", "/srv", "--quiet", "-Cboard", "/DEBUG"}), 0);
  EXPECT_EQ(env.ConsoleOutput(), "Debugging Log enabled - DEBUG001.KVD\n" + kPosted);
  ConfigRecord advanced = config;
  advanced.LastYear = 2024;
  advanced.LastDay = 100;
  EXPECT_EQ(env.FileContents("/srv/board/VOCERAL.CFG"), ConfigBytes(advanced));
  EXPECT_TRUE(env.FileExistsAt("/opt/voceral/DEBUG001.KVD"));
  EXPECT_FALSE(env.FileExistsAt("/bbs/VOCERAL.CFG"));
  EXPECT_FALSE(env.FileExistsAt("/srv/board/DEBUG001.KVD"));
}

TEST_F(OptionsFixture, ADirectoryThatCannotBeEnteredEndsTheRun) {
  env.AddFile(kConfigPath, ConfigBytes(SampleConfig()));
  EXPECT_EQ(RunWith({"-C", "nowhere"}), 3);
  EXPECT_EQ(env.ConsoleOutput(), "");  // before the banner
  EXPECT_EQ(env.ErrorOutput(),
            "Runtime error 3\n\xFE Motivo: entrar en /bbs/nowhere: error 3 (directorio no "
            "encontrado)\n");
  EXPECT_EQ(env.FileContents(kConfigPath), ConfigBytes(SampleConfig()));
}

// --- Reasons on standard error -------------------------------------------------

struct ReasonCase {
  const char* name;
  std::optional<std::string> config;  // nullopt: no VOCERAL.CFG
  std::function<void(MemEnv&)> arrange;
  int exit_code;
  std::string reason;  // the whole standard error
};

void PrintTo(const ReasonCase& c, std::ostream* os) { *os << c.name; }

class ReasonTest : public OptionsFixture, public testing::WithParamInterface<ReasonCase> {};

TEST_P(ReasonTest, NamesTheStepThePathAndTheError) {
  const ReasonCase& c = GetParam();
  if (c.config) env.AddFile(kConfigPath, *c.config);
  if (c.arrange) c.arrange(env);
  EXPECT_EQ(RunWith({"/DEBUG"}), c.exit_code);
  EXPECT_EQ(env.ErrorOutput(), c.reason);
  // The trace carries the same reason.
  const std::optional<std::string> trace = env.FileContents("/opt/voceral/DEBUG001.KVD");
  ASSERT_TRUE(trace.has_value());
  const std::size_t reason_at = c.reason.find("\xFE Motivo: ");
  ASSERT_NE(reason_at, std::string::npos);
  const std::string traced =
      "   Motivo: " +
      c.reason.substr(reason_at + 10, c.reason.find('\n', reason_at) - reason_at - 10);
  EXPECT_NE(trace->find(traced + "\r\n"), std::string::npos) << *trace;
}

const std::string kDue = ConfigBytes(SampleConfig());

INSTANTIATE_TEST_SUITE_P(
    Cases, ReasonTest,
    testing::Values(
        ReasonCase{"ConfigMissing", std::nullopt, nullptr, 1,
                   "\xFE Motivo: buscar VOCERAL.CFG en /bbs: error 2 (archivo no encontrado)\n"},
        ReasonCase{
            "ConfigUnreadable", kDue,
            [](MemEnv& e) {
              // Every open: the claim's two tries and the reading one.
              for (int i = 0; i < 3; ++i) {
                e.InjectFault({FileOp::kOpen, "VOCERAL.CFG", 1, platform::kAccessDenied, {}});
              }
            },
            1, "\xFE Motivo: abrir /bbs/VOCERAL.CFG: error 5 (acceso denegado)\n"},
        ReasonCase{"ConfigShort", kDue.substr(0, 600), nullptr, 100,
                   "Runtime error 100\n\xFE Motivo: leer /bbs/VOCERAL.CFG: error 100 (archivo mas "
                   "corto de lo esperado)\n"},
        ReasonCase{"AdMissing", kDue, [](MemEnv& e) { e.Remove(kAdPath); }, 1,
                   "\xFE Motivo: abrir el anuncio /bbs/AD.TXT: error 2 (archivo no encontrado)\n"},
        ReasonCase{"AdExistsButUnreadable", kDue,
                   [](MemEnv& e) {
                     e.InjectFault({FileOp::kOpen, "AD.TXT", 1, platform::kAccessDenied, {}});
                   },
                   1, "\xFE Motivo: abrir el anuncio /bbs/AD.TXT: error 5 (acceso denegado)\n"},
        ReasonCase{"AdReadFails", kDue,
                   [](MemEnv& e) {
                     e.InjectFault({FileOp::kRead, "AD.TXT", 1, platform::kReadFault, {}});
                   },
                   30,
                   "Runtime error 30\n\xFE Motivo: leer el anuncio /bbs/AD.TXT: error 30 (falla "
                   "de lectura)\n"},
        ReasonCase{"ConfigStoreRefused", kDue, [](MemEnv& e) { e.SetReadOnly(kConfigPath, true); },
                   5,
                   "Runtime error 5\n\xFE Motivo: guardar /bbs/VOCERAL.CFG: error 5 (acceso "
                   "denegado)\n"}),
    [](const testing::TestParamInfo<ReasonCase>& info) { return std::string(info.param.name); });

TEST_F(OptionsFixture, AFailedPostingGivesAReasonAfterItsConsoleLine) {
  ConfigRecord config = SampleConfig();
  config.BaseDir.Assign("/NOWHERE\\");
  env.AddFile(kConfigPath, ConfigBytes(config));
  EXPECT_EQ(RunWith({}), 0);
  EXPECT_EQ(env.ConsoleOutput(), kBanner + kPostFailed);
  EXPECT_EQ(env.ErrorOutput().substr(0, 10), "\xFE Motivo: ");
}

// A base file that exists but cannot be opened (here a directory of its
// name) is reported by its host path, not as the configuration spells it;
// and the trace log holds the reason once, as "Motivo: ...".
TEST_F(OptionsFixture, AnUnopenableBaseFileIsNamedByItsHostPathAndTracedOnce) {
  ConfigRecord config = SampleConfig();  // BaseDir "/BBS/MSG\"
  env.AddFile(kConfigPath, ConfigBytes(config));
  env.Remove("/bbs/msg/MSGHDR.BBS");
  env.AddDirectory("/bbs/msg/MSGHDR.BBS");
  EXPECT_EQ(RunWith({"/DEBUG"}), 5);
  const std::string& err = env.ErrorOutput();
  EXPECT_NE(err.find("\xFE Motivo: abrir /bbs/msg/MSGHDR.BBS: error 5"), std::string::npos) << err;
  EXPECT_EQ(err.find("MSG\\MSGHDR.BBS"), std::string::npos) << err;

  // A posting that fails with a status: its reason once in the trace.
  env.Remove("/bbs/msg/MSGHDR.BBS");
  config.BaseDir.Assign("/NOWHERE\\");
  env.AddFile(kConfigPath, ConfigBytes(config));
  env.Remove("/opt/voceral/DEBUG001.KVD");
  EXPECT_EQ(RunWith({"/DEBUG"}), 0);
  const std::string trace = env.FileContents("/opt/voceral/DEBUG001.KVD").value_or("");
  std::size_t reasons = 0;
  for (std::size_t at = trace.find("buscar "); at != std::string::npos;
       at = trace.find("buscar ", at + 1)) {
    ++reasons;
  }
  EXPECT_EQ(reasons, 1u) << trace;
  EXPECT_NE(trace.find("Posting failed: status 2"), std::string::npos) << trace;
  EXPECT_NE(trace.find("Motivo: buscar "), std::string::npos) << trace;
}

// --- --show ----------------------------------------------------------------------

TEST_F(OptionsFixture, ShowTellsEveryFieldItsPathsAndTheDates) {
  ConfigRecord config = SampleConfig();  // last posting day 90 of 2024, interval 7
  config.AdFile.Assign("MISSING.TXT");
  env.AddFile(kConfigPath, ConfigBytes(config));
  const std::string before = *env.FileContents(kConfigPath);

  EXPECT_EQ(RunWith({"--show"}), 0);
  const std::string& out = env.ConsoleOutput();
  for (const char* text :
       {"Configuracion /bbs/VOCERAL.CFG\n", "  De:     Sysop Ramirez\n", "  A:      Todos\n",
        "  Tema:   Visite nuestro BBS\n", "  File:   MISSING.TXT -> /bbs/MISSING.TXT (no existe)\n",
        "  Dir:    /BBS/MSG\\ -> /bbs/msg (existe)\n",
        "/BBS/MSG\\MSGINFO.BBS -> /bbs/msg/MSGINFO.BBS (existe)\n", "  Area:   5\n",
        "  Dias:   7\n", "  Zone:Net/Node: 4:900/12\n",
        "  Ultima publicacion: 2024-03-30 (LastYear 2024, LastDay 90)\n",
        "  Proxima publicacion: hoy, 2024-04-09\n"}) {
    EXPECT_NE(out.find(text), std::string::npos) << text << "\n" << out;
  }
  EXPECT_EQ(out.find("Voceral v2.0 by"), std::string::npos);  // no banner
  EXPECT_EQ(*env.FileContents(kConfigPath), before);
}

TEST_F(OptionsFixture, ShowWithoutAConfigurationEndsWithOne) {
  EXPECT_EQ(RunWith({"--show"}), 1);
  EXPECT_NE(env.ErrorOutput().find("buscar VOCERAL.CFG en /bbs"), std::string::npos);
}

struct DueCase {
  const char* name;
  std::uint16_t last_year, last_day, interval;
  std::string last, next;
};

TEST(DescribeConfiguration, LastAndNextPosting) {
  const DueCase cases[] = {
      {"Waiting", 2024, 95, 7, "2024-04-04 (LastYear 2024, LastDay 95)", "desde el 2024-04-11"},
      {"AcrossTheYearEnd", 2024, 95, 300, "2024-04-04", "desde el 2025-01-29"},
      {"SetupStartingState", 2024, 65516, 30, "ninguna todavia, estado inicial de SETUP",
       "hoy, 2024-04-09"},
      {"ClockWasAheadThisYear", 2024, 354, 7, "2024-12-19", "hoy, 2024-04-09"},
  };
  for (const DueCase& c : cases) {
    MemEnv env;
    ConfigRecord config = SampleConfig();
    config.LastYear = c.last_year;
    config.LastDay = c.last_day;
    config.IntervalDays = c.interval;
    const std::string text = DescribeConfiguration(env, config, RunDate{2024, 4, 9});
    EXPECT_NE(text.find("  Ultima publicacion: " + c.last), std::string::npos) << c.name << text;
    EXPECT_NE(text.find("  Proxima publicacion: " + c.next + "\n"), std::string::npos)
        << c.name << text;
  }
}

}  // namespace
}  // namespace app
