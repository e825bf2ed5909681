#include "app/run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/schedule.h"
#include "app_test_support.h"
#include "hudson/records.h"
#include "posting/journal.h"
#include "testing/env_wrapper.h"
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

constexpr char kAdText[] = "Visite Aurora BBS\r\nAbierto 24 horas\r\n";

const std::string kBanner = "\n" + std::string(26, ' ') + "Voceral v2.0 by Zarko Velun\n" +
                            std::string(26, ' ') + std::string(27, '\xCD') + "\n\n";

const std::string kMissingConfigLines =
    " Falta archivo de configuracion VOCERAL.CFG!\n\n"
    " Para crearlo:             VOCERAL.EXE SETUP\n\n";

ConfigRecord Config(const std::function<void(ConfigRecord&)>& change = nullptr) {
  ConfigRecord c = SampleConfig();  // last posting day 90, interval 7: due
  if (change) change(c);
  return c;
}

// The configuration as a due run stores it back: the run date as schedule.
std::string PostedConfig(ConfigRecord c) {
  c.LastYear = 2024;
  c.LastDay = 100;
  return ConfigBytes(c);
}

std::uint16_t MessagesInBase(const MemEnv& env) {
  const std::optional<std::string> info = env.FileContents("/bbs/msg/MSGINFO.BBS");
  if (!info || info->size() < hudson::MsgInfoRecord::kSize) return 0xFFFF;
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>((*info)[4]) |
                                    (static_cast<std::uint8_t>((*info)[5]) << 8));
}

class RunFixture : public testing::Test {
 protected:
  void SetUp() override { ArrangeRunHost(env); }
  int RunWith(const std::vector<std::string>& args, const TerminalOpener& opener = {}) {
    return RunProgram(env, args, opener);
  }
  // Console output after the banner, which every run must print first.
  std::string AfterBanner() {
    const std::string& out = env.ConsoleOutput();
    EXPECT_EQ(out.substr(0, kBanner.size()), kBanner);
    return out.size() >= kBanner.size() ? out.substr(kBanner.size()) : out;
  }
  MemEnv env;
};

TEST_F(RunFixture, BannerBytes) {
  RunWith({});
  ASSERT_GE(env.ConsoleOutput().size(), kBanner.size());
  EXPECT_EQ(env.ConsoleOutput().substr(0, kBanner.size()), kBanner);
  EXPECT_EQ(BannerText(), kBanner);
}

TEST_F(RunFixture, EveryEndResetsTheColoursToLightGreyOnBlack) {
  for (const bool with_config : {false, true}) {
    if (with_config) env.AddFile(kConfigPath, "");  // ends with a fatal error
    RunWith({});
    ASSERT_FALSE(env.ColorChanges().empty());
    EXPECT_EQ(env.ColorChanges().back(),
              std::make_pair(platform::Color::kLightGrey, platform::Color::kBlack));
  }
}

struct RunCase {
  const char* name;
  std::vector<std::string> args;
  std::optional<std::string> config;  // VOCERAL.CFG content; nullopt: no file
  std::optional<std::string> ad;      // AD.TXT content; nullopt: no file
  std::function<void(MemEnv&)> arrange;
  int exit_code;
  std::string output;  // after the banner
  std::string error_output;
  std::optional<std::string> config_after;  // nullopt: unchanged
  std::uint16_t messages_after;
};

// Names the case in test listings.
void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

class RunSequenceTest : public RunFixture, public testing::WithParamInterface<RunCase> {};

TEST_P(RunSequenceTest, EndsWithItsExitCodeAndOutput) {
  const RunCase& c = GetParam();
  if (c.config) env.AddFile(kConfigPath, *c.config);
  if (c.ad) env.AddFile(kAdPath, *c.ad);
  if (c.arrange) c.arrange(env);

  EXPECT_EQ(RunWith(c.args), c.exit_code);
  EXPECT_EQ(AfterBanner(), c.output);
  EXPECT_TRUE(testing_support::ContractThenReasons(
      env.ErrorOutput(), c.error_output.empty() ? "" : c.error_output + "\n"));
  EXPECT_EQ(env.FileContents(kConfigPath), c.config_after ? c.config_after : c.config);
  EXPECT_EQ(MessagesInBase(env), c.messages_after);
  EXPECT_EQ(env.OpenFileCount(), 0);
}

const std::string kDueConfig = ConfigBytes(Config());
const std::string kWaitingLine = WaitingLine(7) + "\n";

void ChangeExecutable(MemEnv& env) {
  std::string image = *env.FileContents(kExePath);
  image[3] = static_cast<char>(image[3] ^ 0x20);
  env.AddFile(kExePath, image);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, RunSequenceTest,
    testing::Values(
        // Integrity check, before the dispatch.
        RunCase{"ChangedExecutable",
                {},
                kDueConfig,
                kAdText,
                ChangeExecutable,
                2,
                "\xFE EXE Auto Checking Error!\n",
                "",
                std::nullopt,
                0},
        RunCase{"ChangedExecutableGuardsSetup",
                {"SETUP"},
                kDueConfig,
                kAdText,
                ChangeExecutable,
                2,
                "\xFE EXE Auto Checking Error!\n",
                "",
                std::nullopt,
                0},
        // A program file that cannot be checked at all is not "changed".
        RunCase{"ExecutablePathUnknown",
                {},
                kDueConfig,
                kAdText,
                [](MemEnv& e) { e.SetExecutablePath(""); },
                2,
                "\xFE No se pudo verificar el programa: no se encuentra su archivo (error 2)\n",
                "",
                std::nullopt,
                0},
        RunCase{
            "ExecutableCannotBeRead",
            {},
            kDueConfig,
            kAdText,
            [](MemEnv& e) {
              e.InjectFault({FileOp::kOpen, "VOCERAL", 1, platform::kAccessDenied, std::nullopt});
            },
            2,
            "\xFE No se pudo verificar el programa: no se puede leer /opt/voceral/VOCERAL "
            "(error 5)\n",
            "",
            std::nullopt,
            0},
        // Configuration file.
        RunCase{"ConfigMissing",
                {},
                std::nullopt,
                kAdText,
                nullptr,
                1,
                kMissingConfigLines,
                "",
                std::nullopt,
                0},
        RunCase{
            "ConfigEmpty", {}, "", kAdText, nullptr, 100, "", "Runtime error 100", std::nullopt, 0},
        RunCase{"ConfigShort",
                {},
                kDueConfig.substr(0, 669),
                kAdText,
                nullptr,
                100,
                "",
                "Runtime error 100",
                std::nullopt,
                0},
        RunCase{"ConfigReadFails",
                {},
                kDueConfig,
                kAdText,
                [](MemEnv& e) {
                  e.InjectFault({FileOp::kRead, "VOCERAL.CFG", 1, platform::kReadFault, {}});
                },
                30,
                "",
                "Runtime error 30",
                std::nullopt,
                0},
        RunCase{"ConfigOpenDeniedIsMissing",
                {},
                kDueConfig,
                kAdText,
                [](MemEnv& e) {
                  // Every open: the claim's two tries and the reading one.
                  for (int i = 0; i < 3; ++i) {
                    e.InjectFault({FileOp::kOpen, "VOCERAL.CFG", 1, platform::kAccessDenied, {}});
                  }
                },
                1,
                kMissingConfigLines,
                "",
                std::nullopt,
                0},
        // Another program holds it open, sharing nothing (Windows): the
        // file is there, so the run ends with the sharing violation.
        RunCase{
            "ConfigHeldOpenByAnotherProgramIsNotMissing",
            {},
            kDueConfig,
            kAdText,
            [](MemEnv& e) {
              // Every open: the claim's and the reading one.
              for (int i = 0; i < 2; ++i) {
                e.InjectFault({FileOp::kOpen, "VOCERAL.CFG", 1, platform::kSharingViolation, {}});
              }
            },
            32,
            "",
            "Runtime error 32",
            std::nullopt,
            0},
        RunCase{"ConfigCloseFails",
                {},
                kDueConfig,
                kAdText,
                [](MemEnv& e) {
                  e.InjectFault({FileOp::kClose, "VOCERAL.CFG", 1, platform::kInvalidHandle, {}});
                },
                6,
                "",
                "Runtime error 6",
                std::nullopt,
                0},
        // A claim refused for another reason than a busy configuration or
        // a file system without locks ends the run once the file is found.
        RunCase{"ConfigClaimFails",
                {},
                kDueConfig,
                kAdText,
                [](MemEnv& e) {
                  e.InjectFault({FileOp::kLock, "VOCERAL.CFG", 1, platform::kGeneralFailure, {}});
                },
                31,
                "",
                "Runtime error 31",
                std::nullopt,
                0},
        RunCase{"ConfigLongerIsStoredBackAs670",
                {},
                kDueConfig + std::string(100, 'x'),
                kAdText,
                nullptr,
                0,
                kPosted,
                "",
                PostedConfig(Config()),
                1},
        // Advertisement file, before the schedule.
        RunCase{"AdMissing",
                {},
                kDueConfig,
                std::nullopt,
                nullptr,
                1,
                " El archivo AD.TXT NO EXISTE!\n",
                "",
                std::nullopt,
                0},
        RunCase{"AdMissingWhenNotDue",
                {},
                ConfigBytes(Config([](ConfigRecord& c) { c.LastDay = 99; })),
                std::nullopt,
                nullptr,
                1,
                " El archivo AD.TXT NO EXISTE!\n",
                "",
                std::nullopt,
                0},
        RunCase{"AdNameEmpty",
                {},
                ConfigBytes(Config([](ConfigRecord& c) { c.AdFile.Assign(""); })),
                kAdText,
                nullptr,
                1,
                " El archivo  NO EXISTE!\n",
                "",
                std::nullopt,
                0},
        RunCase{"AdNameShownAsStored",
                {},
                ConfigBytes(Config([](ConfigRecord& c) { c.AdFile.Assign("C:\\ADS\\PROMO.TXT"); })),
                kAdText,
                nullptr,
                1,
                " El archivo C:\\ADS\\PROMO.TXT NO EXISTE!\n",
                "",
                std::nullopt,
                0},
        // Schedule.
        RunCase{"NotDueSameYear",
                {},
                ConfigBytes(Config([](ConfigRecord& c) { c.LastDay = 95; })),
                kAdText,
                nullptr,
                0,
                kWaitingLine,
                "",
                std::nullopt,
                0},
        RunCase{"NotDueLaterYear",
                {},
                ConfigBytes(Config([](ConfigRecord& c) {
                  c.LastYear = 2023;
                  c.LastDay = 360;
                  c.IntervalDays = 120;
                })),
                kAdText,
                nullptr,
                0,
                "",
                "",
                std::nullopt,
                0},
        // The due path.
        RunCase{"Due", {}, kDueConfig, kAdText, nullptr, 0, kPosted, "", PostedConfig(Config()), 1},
        RunCase{"DueEmptyAdvertisement",
                {},
                kDueConfig,
                "",
                nullptr,
                0,
                kPosted,
                "",
                PostedConfig(Config()),
                1},
        RunCase{"DueAfterYearChange",
                {},
                ConfigBytes(Config([](ConfigRecord& c) {
                  c.LastYear = 2023;
                  c.LastDay = 300;
                  c.IntervalDays = 30;
                })),
                kAdText,
                nullptr,
                0,
                kPosted,
                "",
                PostedConfig(Config([](ConfigRecord& c) { c.IntervalDays = 30; })),
                1},
        RunCase{"FailedPostingStillStoresTheSchedule",
                {},
                ConfigBytes(Config([](ConfigRecord& c) { c.BaseDir.Assign("/NOWHERE\\"); })),
                kAdText,
                nullptr,
                0,
                kPostFailed,
                "",
                PostedConfig(Config([](ConfigRecord& c) { c.BaseDir.Assign("/NOWHERE\\"); })),
                0},
        RunCase{"RefusedBoardStillStoresTheSchedule",
                {},
                ConfigBytes(Config([](ConfigRecord& c) { c.Board = 0; })),
                kAdText,
                nullptr,
                0,
                kPostFailed,
                "",
                PostedConfig(Config([](ConfigRecord& c) { c.Board = 0; })),
                0},
        // The store is prepared before the posting: one that cannot be made
        // ends the run before anything is posted.
        RunCase{"ConfigStoreRefused",
                {},
                kDueConfig,
                kAdText,
                [](MemEnv& e) { e.SetReadOnly(kConfigPath, true); },
                5,
                "",
                "Runtime error 5",
                std::nullopt,
                0},
        // (Without tracing the first file write of the run is the prepared
        // store's new file.)
        RunCase{"ConfigStoreDiskFull",
                {},
                kDueConfig,
                kAdText,
                [](MemEnv& e) {
                  e.InjectFault({FileOp::kWrite, "", 1, platform::kOk, 10});
                },
                101,
                "",
                "Runtime error 101",
                std::nullopt,
                0},
        // The one open is the existence test: any failure of it is the
        // missing file.
        RunCase{"AdOpenDeniedIsMissing",
                {},
                kDueConfig,
                kAdText,
                [](MemEnv& e) {
                  e.InjectFault({FileOp::kOpen, "AD.TXT", 1, platform::kAccessDenied, {}});
                },
                1,
                " El archivo AD.TXT NO EXISTE!\n",
                "",
                std::nullopt,
                0},
        RunCase{"AdCloseFails",
                {},
                kDueConfig,
                kAdText,
                [](MemEnv& e) {
                  e.InjectFault({FileOp::kClose, "AD.TXT", 1, platform::kInvalidHandle, {}});
                },
                6,
                "",
                "Runtime error 6",
                std::nullopt,
                0},
        RunCase{"AdReadFails",
                {},
                kDueConfig,
                kAdText,
                [](MemEnv& e) {
                  e.InjectFault({FileOp::kRead, "AD.TXT", 1, platform::kReadFault, {}});
                },
                30,
                "",
                "Runtime error 30",
                std::nullopt,
                0},
        // Dispatch: only a first argument equal to SETUP runs set-up.
        RunCase{"SlashSetupIsAPostingRun",
                {"/SETUP"},
                kDueConfig,
                kAdText,
                nullptr,
                0,
                kPosted,
                "",
                PostedConfig(Config()),
                1},
        RunCase{"SetupWithDigitIsAPostingRun",
                {"SETUP1"},
                kDueConfig,
                kAdText,
                nullptr,
                0,
                kPosted,
                "",
                PostedConfig(Config()),
                1},
        RunCase{"SwitchBeforeSetupIsAPostingRun",
                {"/N2", "SETUP"},
                kDueConfig,
                kAdText,
                nullptr,
                0,
                kPosted,
                "",
                PostedConfig(Config()),
                1},
        RunCase{"SetupSecondIsAPostingRun",
                {"x", "setup"},
                std::nullopt,
                kAdText,
                nullptr,
                1,
                kMissingConfigLines,
                "",
                std::nullopt,
                0}),
    [](const testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

TEST_F(RunFixture, PostedMessageCarriesTheAdvertisement) {
  env.AddFile(kConfigPath, kDueConfig);
  env.AddFile(kAdPath, kAdText);
  ASSERT_EQ(RunWith({}), 0);
  const std::string text = *env.FileContents("/bbs/msg/MSGTXT.BBS");
  for (const std::string part :
       {"Visite Aurora BBS\r", "Abierto 24 horas\r", "--- Voceral v2.0\r", "(4:900/12)\r"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part;
  }
}

// The existence tests open the files the run then reads; nothing is opened
// twice.
TEST_F(RunFixture, OpensTheConfigurationAndTheAdvertisementOnceEach) {
  env.AddFile(kConfigPath, kDueConfig);
  env.AddFile(kAdPath, kAdText);
  ASSERT_EQ(RunWith({}), 0);
  int config_opens = 0;
  int ad_opens = 0;
  for (const test_doubles::OpRecord& op : env.Ops()) {
    if (op.op != FileOp::kOpen) continue;
    config_opens += op.path == kConfigPath ? 1 : 0;
    ad_opens += op.path == kAdPath ? 1 : 0;
  }
  EXPECT_EQ(config_opens, 2) << "the claim's and the reading one";
  EXPECT_EQ(ad_opens, 1);
}

// The journal's removal is the commit point: a removal that fails after the
// schedule is stored leaves a posting that stands. It is posted once, its
// schedule kept, the reason told; the next run that opens the base finds
// the journal, reads the stored schedule and keeps the posting.
TEST_F(RunFixture, AJournalThatCannotBeRemovedAfterTheScheduleIsStoredLeavesThePosting) {
  env.AddFile(kConfigPath, ConfigBytes(Config([](ConfigRecord& c) { c.IntervalDays = 0; })));
  env.AddFile(kAdPath, kAdText);
  env.InjectFault({FileOp::kRemove, "VOCERAL.JNL", 1, platform::kWriteFault, {}});
  EXPECT_EQ(RunWith({"--strict"}), 0);
  EXPECT_NE(env.ConsoleOutput().find(kPosted), std::string::npos);
  EXPECT_NE(env.ErrorOutput().find("borrar el diario"), std::string::npos) << env.ErrorOutput();
  EXPECT_EQ(MessagesInBase(env), 1);
  EXPECT_EQ(env.FileContents(kConfigPath),
            PostedConfig(Config([](ConfigRecord& c) { c.IntervalDays = 0; })));
  EXPECT_TRUE(env.FileExistsAt("/bbs/msg/VOCERAL.JNL"));

  // Interval 0: the next run is due, keeps the first posting and posts its own.
  EXPECT_EQ(RunWith({"--strict"}), 0);
  EXPECT_EQ(MessagesInBase(env), 2);
  EXPECT_FALSE(env.FileExistsAt("/bbs/msg/VOCERAL.JNL"));
}

// A journal planted in the base directory that names a configuration (the
// run's own) with bytes of its own choosing: recovery only reads a
// configuration, so VOCERAL.CFG holds what the run itself stored.
TEST_F(RunFixture, APlantedJournalNeverWritesAConfiguration) {
  env.AddFile(kConfigPath, kDueConfig);
  env.AddFile(kAdPath, kAdText);
  posting::Journal planted;
  const ConfigRecord evil = Config([](ConfigRecord& c) { c.AdFile.Assign("/etc/shadow"); });
  const std::string evil_bytes = ConfigBytes(evil);
  planted.record = posting::JournalRecord{kConfigPath, {evil_bytes.begin(), evil_bytes.end()}};
  const std::vector<std::uint8_t> bytes = posting::EncodeJournal(planted);
  env.AddFile("/bbs/msg/VOCERAL.JNL", std::string(bytes.begin(), bytes.end()));
  ASSERT_EQ(RunWith({}), 0);
  EXPECT_NE(env.ConsoleOutput().find(kPosted), std::string::npos);
  EXPECT_EQ(env.FileContents(kConfigPath), PostedConfig(SampleConfig()));
  EXPECT_FALSE(env.FileExistsAt("/bbs/msg/VOCERAL.JNL"));
}

TEST_F(RunFixture, SecondRunOnTheSameDayIsNotDue) {
  env.AddFile(kConfigPath,
              ConfigBytes(Config([](ConfigRecord& c) { c.BaseDir.Assign("/NOWHERE\\"); })));
  env.AddFile(kAdPath, kAdText);
  ASSERT_EQ(RunWith({}), 0);
  env.ClearOps();
  EXPECT_EQ(RunWith({}), 0);
  EXPECT_NE(env.ConsoleOutput().find(kWaitingLine), std::string::npos);
}

TEST_F(RunFixture, CtrlBreakEndsTheRunWith255AtTheNextConsoleOutput) {
  env.AddFile(kConfigPath, kDueConfig);
  env.AddFile(kAdPath, kAdText);
  env.RequestTermination(2);
  EXPECT_EQ(RunWith({}), 255);
  EXPECT_EQ(env.ConsoleOutput(), "^C\n");
  EXPECT_EQ(env.FileContents(kConfigPath), kDueConfig);
  EXPECT_EQ(MessagesInBase(env), 0);
}

TEST_F(RunFixture, SetupInAnyCaseRunsTheQuestionnaire) {
  const std::vector<std::string> before = env.FilePaths();
  for (const std::string arg : {"SETUP", "setup", "SeTuP"}) {
    bool opened = false;
    const TerminalOpener opener = [&](platform::Env&) -> std::unique_ptr<platform::Terminal> {
      opened = true;
      throw platform::RunExit(1);
    };
    EXPECT_EQ(RunWith({arg}, opener), 1) << arg;
    EXPECT_TRUE(opened) << arg;
  }
  // No configuration or advertisement file was read; setup only made sure
  // that VOCERAL.CFG could be stored, leaving nothing behind.
  for (const test_doubles::OpRecord& op : env.Ops()) {
    if (op.path.find("VOCERAL.CFG") == std::string::npos) continue;
    EXPECT_NE(op.op, test_doubles::FileOp::kRead) << op.path;
    EXPECT_NE(op.op, test_doubles::FileOp::kRename) << op.path;
  }
  EXPECT_EQ(env.FilePaths(), before);
}

// A termination request at any moment of a due run: either nothing is posted
// and nothing stored, or the message is posted, the result line printed and
// the schedule stored before the run ends with the signal's exit code. Never
// a posting that the next run would repeat.
TEST_F(RunFixture, TerminationAtAnyOperationRecordsEveryPosting) {
  env.AddFile(kConfigPath, kDueConfig);
  env.AddFile(kAdPath, kAdText);
  ASSERT_EQ(RunWith({}), 0);
  const int operations = static_cast<int>(env.Ops().size());
  int posted_runs = 0;
  for (int after = 1; after <= operations + 1; ++after) {
    MemEnv host;
    ArrangeRunHost(host);
    host.AddFile(kConfigPath, kDueConfig);
    host.AddFile(kAdPath, kAdText);
    host.RequestTermination(15, after);
    const int exit_code = RunProgram(host, {}, {});
    const bool posted = MessagesInBase(host) == 1;
    posted_runs += posted ? 1 : 0;
    if (posted) {
      EXPECT_EQ(host.FileContents(kConfigPath), PostedConfig(Config())) << after;
      EXPECT_NE(host.ConsoleOutput().find(kPosted), std::string::npos) << after;
    } else {
      EXPECT_EQ(MessagesInBase(host), 0) << after;
      EXPECT_EQ(host.FileContents(kConfigPath), kDueConfig) << after;
      EXPECT_EQ(host.ConsoleOutput().find(kPosted), std::string::npos) << after;
    }
    EXPECT_TRUE(exit_code == 143 || (exit_code == 0 && posted)) << after << ": " << exit_code;
    EXPECT_EQ(host.OpenFileCount(), 0) << after;
    EXPECT_FALSE(host.Claimed(kConfigPath)) << after;
  }
  std::printf("[ figures  ] SIGTERM after each of %d operations: %d runs posted and stored\n",
              operations + 1, posted_runs);
  EXPECT_GT(posted_runs, 1) << "requests under the update let it finish";
}

// Another run of the same configuration is under way: this one waits for
// it and decides on what it stored (here: posted today, so not due).
TEST_F(RunFixture, ARunWaitsForAnotherRunOfTheConfigurationAndDecidesOnWhatItStored) {
  env.AddFile(kConfigPath, kDueConfig);
  env.AddFile(kAdPath, kAdText);
  env.HoldForeignClaim(kConfigPath, 1500,
                       [&] { env.AddFile(kConfigPath, PostedConfig(Config())); });
  EXPECT_EQ(RunWith({}), 0);
  EXPECT_EQ(MessagesInBase(env), 0);
  EXPECT_EQ(AfterBanner(), "\xFE Todavia no han pasado 7 dias desde la ultima publicacion\n");
  EXPECT_EQ(env.SleptMilliseconds(), 1500);
  EXPECT_FALSE(env.Claimed(kConfigPath));
}

TEST_F(RunFixture, ARunGivesUpWhenAnotherKeepsTheConfigurationTooLong) {
  env.AddFile(kConfigPath, kDueConfig);
  env.AddFile(kAdPath, kAdText);
  env.HoldForeignClaim(kConfigPath);
  EXPECT_EQ(RunWith({}), kExitConfigBusy);
  EXPECT_EQ(AfterBanner(), std::string(kConfigBusyLine) + "\n");
  EXPECT_EQ(env.SleptMilliseconds(), kConfigWaitMs);
  EXPECT_EQ(MessagesInBase(env), 0);
  EXPECT_EQ(env.FileContents(kConfigPath), kDueConfig);
}

// The claim is taken before the configuration is read and held until it
// is stored.
TEST_F(RunFixture, TheConfigurationIsClaimedFromLoadingToStoring) {
  env.AddFile(kConfigPath, kDueConfig);
  env.AddFile(kAdPath, kAdText);
  ASSERT_EQ(RunWith({}), 0);
  int claim_at = -1;
  int first_read = -1;
  int replace_at = -1;
  const std::vector<test_doubles::OpRecord>& ops = env.Ops();
  for (int i = 0; i < static_cast<int>(ops.size()); ++i) {
    if (ops[i].path != kConfigPath) continue;
    if (ops[i].op == FileOp::kLock && claim_at < 0) claim_at = i;
    if (ops[i].op == FileOp::kRead && first_read < 0) first_read = i;
    if (ops[i].op == FileOp::kRename) replace_at = i;
  }
  EXPECT_GE(claim_at, 0);
  EXPECT_LT(claim_at, first_read);
  EXPECT_LT(first_read, replace_at);
  EXPECT_FALSE(env.Claimed(kConfigPath));
}

// A file system without locks cannot serialize runs; a run goes on alone.
TEST_F(RunFixture, WithoutLocksARunPostsUnserialized) {
  env.AddFile(kConfigPath, kDueConfig);
  env.AddFile(kAdPath, kAdText);
  env.SetLockingSupported(false);
  EXPECT_EQ(RunWith({}), 0);
  EXPECT_EQ(env.FileContents(kConfigPath), PostedConfig(Config()));
}

}  // namespace
}  // namespace app
