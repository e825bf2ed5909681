#include "doorkit/door_kit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "testing/mem_env.h"

namespace doorkit {
namespace {

using platform::Color;
using platform::DateTime;
using test_doubles::FileOp;
using test_doubles::MemEnv;

// Length of " % MM-DD-YY  HH:MM:SS.hh   ", the part before the message.
constexpr std::size_t kStampLength = 27;

// The messages of a trace file, checking each line's frame.
std::vector<std::string> TraceMessages(const std::string& log) {
  std::vector<std::string> messages;
  std::size_t start = 0;
  while (start < log.size()) {
    const std::size_t end = log.find("\r\n", start);
    EXPECT_NE(end, std::string::npos) << "line without CR LF";
    if (end == std::string::npos) break;
    const std::string line = log.substr(start, end - start);
    EXPECT_GE(line.size(), kStampLength);
    EXPECT_EQ(line.substr(0, 3), " % ");
    messages.push_back(line.substr(kStampLength));
    start = end + 2;
  }
  return messages;
}

class DoorKitTest : public testing::Test {
 protected:
  void SetUp() override {
    env.SetExecutablePath("/opt/voceral/VOCERAL");
    env.AddFile("/opt/voceral/VOCERAL", "exe");
    env.AddDirectory("/bbs");
    env.AddDirectory("/ra");
    ASSERT_EQ(env.SetCurrentDirectory("/bbs"), platform::kOk);
  }
  void Start(std::vector<std::string> args) { StartUp(kit, env, args); }
  // Runs the start-up expecting it to end the run; returns the exit code.
  int StartExpectingExit(std::vector<std::string> args) {
    try {
      Start(std::move(args));
    } catch (const platform::RunExit& e) {
      return e.exit_code();
    }
    ADD_FAILURE() << "start-up did not end the run";
    return -1;
  }
  std::vector<std::string> Log(const std::string& name) {
    const std::optional<std::string> log = env.FileContents("/opt/voceral/" + name);
    return log ? TraceMessages(*log) : std::vector<std::string>{};
  }

  MemEnv env;
  DoorKit kit;
};

// --- Switches and KV_DEBUG ----------------------------------------------------

struct SwitchCase {
  const char* label;
  std::vector<std::string> args;
  const char* kv_debug;  // nullptr: not set
  bool tracing;
  const char* node;
  // Every trace file in the program's directory, with its messages.
  std::map<std::string, std::vector<std::string>> logs;
};

class SwitchTest : public DoorKitTest, public testing::WithParamInterface<SwitchCase> {};

TEST_P(SwitchTest, SetsTracingAndNode) {
  const SwitchCase& c = GetParam();
  if (c.kv_debug) env.SetEnv("KV_DEBUG", c.kv_debug);
  Start(c.args);
  EXPECT_EQ(kit.tracing, c.tracing);
  EXPECT_EQ(kit.node, c.node);
  std::vector<std::string> files{"/opt/voceral/VOCERAL"};
  for (const auto& [name, messages] : c.logs) {
    files.push_back("/opt/voceral/" + name);
    EXPECT_EQ(Log(name), messages) << name;
  }
  std::sort(files.begin(), files.end());
  EXPECT_EQ(env.FilePaths(), files);
}

const char kDone[] = "Kavrix Unit Initialization Complete";

INSTANTIATE_TEST_SUITE_P(
    Args, SwitchTest,
    testing::Values(
        SwitchCase{"NoArguments", {}, nullptr, false, "001", {}},
        SwitchCase{"NodeWithoutTracing", {"/N7"}, nullptr, false, "007", {}},
        SwitchCase{"NodeOnePadded",
                   {"/debug", "/N7"},
                   nullptr,
                   true,
                   "007",
                   {{"DEBUG007.KVD", {"GetThisNode = 007", kDone}}}},
        SwitchCase{"NodeTwoPadded",
                   {"/debug", "/n42"},
                   nullptr,
                   true,
                   "042",
                   {{"DEBUG042.KVD", {"GetThisNode = 042", kDone}}}},
        SwitchCase{"NodeCutToThree",
                   {"/debug", "/N1234"},
                   nullptr,
                   true,
                   "123",
                   {{"DEBUG123.KVD", {"GetThisNode = 123", kDone}}}},
        SwitchCase{"NodeEmpty",
                   {"/debug", "/N"},
                   nullptr,
                   true,
                   "",
                   {{"DEBUG.KVD", {"GetThisNode = ", kDone}}}},
        // Each node line goes to the log of the node just set.
        SwitchCase{"LastNodeWins",
                   {"/debug", "/N12", "SETUP", "/n3"},
                   nullptr,
                   true,
                   "003",
                   {{"DEBUG012.KVD", {"GetThisNode = 012"}},
                    {"DEBUG003.KVD", {"GetThisNode = 003", kDone}}}},
        // The node line of a switch before /debug is not traced.
        SwitchCase{"NodeBeforeDebug",
                   {"/N5", "/DEBUG"},
                   nullptr,
                   true,
                   "005",
                   {{"DEBUG005.KVD", {kDone}}}},
        SwitchCase{"MixedCaseDebugIsNoOption", {"/Debug"}, nullptr, false, "001", {}},
        SwitchCase{"DebugNeedsTheWholeArgument", {"/DEBUGX", "debug"}, nullptr, false, "001", {}},
        SwitchCase{"KvDebugOn", {}, "on", true, "001", {{"DEBUG001.KVD", {kDone}}}},
        SwitchCase{"KvDebugMixedCase", {"/N9"}, "oN", true, "009", {{"DEBUG009.KVD", {kDone}}}},
        SwitchCase{"KvDebugOtherValue", {}, "ON ", false, "001", {}},
        SwitchCase{"KvDebugOff", {}, "OFF", false, "001", {}},
        // The node text goes into the file name in a safe form only.
        SwitchCase{"NodeWithSeparators",
                   {"/debug", "/N/\\:"},
                   nullptr,
                   true,
                   "/\\:",
                   {{"DEBUG___.KVD", {"GetThisNode = /\\:", kDone}}}}),
    [](const testing::TestParamInfo<SwitchCase>& info) { return info.param.label; });

TEST_F(DoorKitTest, StartUpResetsTheKit) {
  kit.tracing = true;
  kit.node = "xyz";
  kit.trace_dir = "/elsewhere/";
  Start({});
  EXPECT_EQ(kit.env, &env);
  EXPECT_FALSE(kit.tracing);
  EXPECT_EQ(kit.node, "001");
  EXPECT_EQ(kit.trace_dir, "");  // looked up only when tracing is switched on
  EXPECT_TRUE(env.ConsoleOutput().empty());
  EXPECT_EQ(env.SleptMilliseconds(), 0);
}

TEST_F(DoorKitTest, TraceDirectoryFallsBackToTheCurrentDirectory) {
  MemEnv bare;
  bare.AddDirectory("/bbs");
  ASSERT_EQ(bare.SetCurrentDirectory("/bbs"), platform::kOk);
  bare.SetEnv("KV_DEBUG", "ON");
  StartUp(kit, bare, {});
  EXPECT_EQ(kit.trace_dir, "");
  EXPECT_TRUE(bare.FileExistsAt("/bbs/DEBUG001.KVD"));
}

// --- The notice -----------------------------------------------------------------

TEST_F(DoorKitTest, TracingNoticeInBrightWhiteThenTwoSeconds) {
  Start({"/N1/2", "/debug"});
  EXPECT_EQ(env.ConsoleOutput(), "Debugging Log enabled - DEBUG1/2.KVD\n");
  EXPECT_EQ(env.ColorChanges(),
            (std::vector<std::pair<Color, Color>>{{Color::kBrightWhite, Color::kBlack}}));
  EXPECT_EQ(env.SleptMilliseconds(), 2000);
  EXPECT_EQ(Log("DEBUG1_2.KVD"), std::vector<std::string>{kDone});
}

// --- RASEM ----------------------------------------------------------------------

struct RasemCase {
  const char* label;
  const char* value;
  bool tracing;
  int exit_code;          // 0: start-up completes
  const char* shown_dir;  // the directory in the failure lines
};

class RasemTest : public DoorKitTest, public testing::WithParamInterface<RasemCase> {};

TEST_P(RasemTest, EntersOrFails) {
  const RasemCase& c = GetParam();
  env.SetEnv("RASEM", c.value);
  std::vector<std::string> args;
  if (c.tracing) args.push_back("/debug");
  const int notice_ms = c.tracing ? 2000 : 0;
  if (c.exit_code == 0) {
    Start(args);
    EXPECT_EQ(env.CurrentDirectoryPath(), "/bbs") << "current directory restored";
    EXPECT_EQ(env.SleptMilliseconds(), notice_ms);
    return;
  }
  EXPECT_EQ(StartExpectingExit(args), c.exit_code);
  const std::string dir = c.shown_dir;
  EXPECT_EQ(env.ConsoleOutput(),
            "A Directory Change error has occured trying to locate\n" + dir + "\n");
  EXPECT_EQ(env.ColorChanges(),
            (std::vector<std::pair<Color, Color>>{{Color::kBrightWhite, Color::kBlack},
                                                  {Color::kLightGreen, Color::kBlack}}));
  EXPECT_EQ(env.SleptMilliseconds(), c.tracing ? 4000 : 2000);
  EXPECT_EQ(env.CurrentDirectoryPath(), "/bbs");
  if (c.tracing) {
    EXPECT_EQ(Log("DEBUG001.KVD"), std::vector<std::string>{"Error Locating : " + dir});
  } else {
    EXPECT_EQ(env.FilePaths(), std::vector<std::string>{"/opt/voceral/VOCERAL"});
  }
}

INSTANTIATE_TEST_SUITE_P(
    Values, RasemTest,
    testing::Values(RasemCase{"Absolute", "/RA", false, 0, ""},
                    RasemCase{"TrailingBackslashDropped", "\\RA\\", true, 0, ""},
                    RasemCase{"Relative", "..\\ra", false, 0, ""},
                    RasemCase{"Empty", "", false, 0, ""},
                    RasemCase{"BackslashAlone", "\\", false, 0, ""},
                    RasemCase{"Missing", "C:\\RA\\", false, 6, "C:\\RA"},
                    RasemCase{"MissingWithTracing", "/nowhere", true, 6, "/nowhere"},
                    RasemCase{"OnlyOneBackslashDropped", "/nowhere\\\\", false, 6, "/nowhere\\"},
                    RasemCase{"AFileIsNoDirectory", "/opt/voceral/VOCERAL", false, 6,
                              "/opt/voceral/VOCERAL"}),
    [](const testing::TestParamInfo<RasemCase>& info) { return info.param.label; });

TEST_F(DoorKitTest, UnreadableCurrentDirectoryEndsWithSix) {
  env.SetEnv("RASEM", "/ra");
  env.FailCurrentDirectory(platform::kInvalidHandle);
  EXPECT_EQ(StartExpectingExit({}), 6);
  EXPECT_EQ(env.CurrentDirectoryPath(), "/bbs");
}

TEST_F(DoorKitTest, CurrentDirectoryIsOnlyReadForRasem) {
  env.FailCurrentDirectory(platform::kInvalidHandle);
  env.SetEnv("RASEM", "\\");
  env.SetEnv("OUTBUFF", "4096");
  Start({});
  EXPECT_EQ(env.ConsoleOutput(), "");
}

// --- The trace line ---------------------------------------------------------------

class TraceTest : public DoorKitTest {
 protected:
  void SetUp() override {
    DoorKitTest::SetUp();
    env.SetNow(DateTime{2026, 3, 4, 5, 6, 7, 8});
    kit = DoorKit{};
    kit.env = &env;
    kit.tracing = true;
    kit.node = "007";
    kit.trace_dir = "/opt/voceral/";
  }
};

TEST_F(TraceTest, ExactBytesOfALine) {
  Trace(kit, "Hello \xFE");
  EXPECT_EQ(env.FileContents("/opt/voceral/DEBUG007.KVD"),
            " % 03-04-26  05:06:07.08   Hello \xFE\r\n");
}

TEST_F(TraceTest, MessageCutTo255) {
  const std::string long_message = std::string(255, 'a') + "bcd";
  Trace(kit, long_message);
  EXPECT_EQ(env.FileContents("/opt/voceral/DEBUG007.KVD"),
            " % 03-04-26  05:06:07.08   " + std::string(255, 'a') + "\r\n");
}

TEST_F(TraceTest, AppendsToAnExistingLogKeepingItsSpelling) {
  env.AddFile("/opt/voceral/debug007.kvd", "old line\r\n");
  Trace(kit, "one");
  env.SetNow(DateTime{1999, 12, 31, 23, 59, 59, 99});
  Trace(kit, "two");
  EXPECT_EQ(env.FileContents("/opt/voceral/debug007.kvd"),
            "old line\r\n"
            " % 03-04-26  05:06:07.08   one\r\n"
            " % 12-31-99  23:59:59.99   two\r\n");
  EXPECT_EQ(env.OpenFileCount(), 0);
}

TEST_F(TraceTest, NothingWhileTracingIsOff) {
  kit.tracing = false;
  Trace(kit, "quiet");
  EXPECT_TRUE(env.Ops().empty());
}

TEST_F(TraceTest, CreatesTheLogWhenItCannotBeOpened) {
  env.AddFile("/opt/voceral/DEBUG007.KVD", "old\r\n");
  env.InjectFault(test_doubles::Fault{FileOp::kOpen, "DEBUG007.KVD", 1, platform::kTooManyOpenFiles,
                                      std::nullopt});
  Trace(kit, "fresh");
  EXPECT_EQ(env.FileContents("/opt/voceral/DEBUG007.KVD"), " % 03-04-26  05:06:07.08   fresh\r\n");
}

struct TraceFailureCase {
  const char* label;
  std::vector<test_doubles::Fault> faults;
  bool read_only_log;
  platform::DosError error;
};

class TraceFailureTest : public TraceTest, public testing::WithParamInterface<TraceFailureCase> {};

TEST_P(TraceFailureTest, RaisesFatalIoError) {
  const TraceFailureCase& c = GetParam();
  env.AddFile("/opt/voceral/DEBUG007.KVD", "");
  env.SetReadOnly("/opt/voceral/DEBUG007.KVD", c.read_only_log);
  // The current directory, where a log that cannot be made beside the
  // program would go, refuses new files too.
  env.SetReadOnly("/bbs", true);
  for (const test_doubles::Fault& fault : c.faults) env.InjectFault(fault);
  try {
    Trace(kit, "message");
    FAIL() << "no FatalIoError";
  } catch (const platform::FatalIoError& e) {
    EXPECT_EQ(e.code(), c.error);
    EXPECT_FALSE(e.operation().empty());
    EXPECT_EQ(e.path(), "/opt/voceral/DEBUG007.KVD");
  }
  EXPECT_EQ(env.OpenFileCount(), 0) << "the log is closed on the way out";
}

// A log that cannot be made beside the program goes to the current
// directory; its first line says where and why, the error stream says it
// once, and every later line follows it there.
TEST_F(TraceTest, MovesToTheCurrentDirectoryWhenTheProgramsDirectoryRefusesIt) {
  const std::function<void(MemEnv&)> refusals[] = {
      [](MemEnv& e) { e.SetReadOnly("/opt/voceral", true); },
      [](MemEnv& e) {
        e.AddFile("/opt/voceral/DEBUG007.KVD", "");
        e.SetReadOnly("/opt/voceral/DEBUG007.KVD", true);
      },
  };
  for (const auto& refuse : refusals) {
    env = MemEnv();  // a fresh host for each refusal
    TraceTest::SetUp();
    refuse(env);
    Trace(kit, "one");
    Trace(kit, "two");
    EXPECT_EQ(env.FileContents("/opt/voceral/DEBUG007.KVD").value_or(""), "");
    const std::optional<std::string> log = env.FileContents("/bbs/DEBUG007.KVD");
    ASSERT_TRUE(log.has_value());
    EXPECT_EQ(TraceMessages(*log),
              (std::vector<std::string>{"Trace log /bbs/DEBUG007.KVD: /opt/voceral/DEBUG007.KVD "
                                        "could not be created (DOS error 5)",
                                        "one", "two"}));
    EXPECT_EQ(env.ErrorOutput(),
              "\xFE El registro va en /bbs/DEBUG007.KVD: no se puede crear "
              "/opt/voceral/DEBUG007.KVD (error 5)\n");
  }
}

// Only the log the program's directory refused moves: a later node's log
// still goes beside the program, and a node traced again later finds its
// moved log in the current directory.
TEST_F(DoorKitTest, OnlyTheRefusedLogMovesToTheCurrentDirectory) {
  env.AddDirectory("/opt/voceral/DEBUG005.KVD");  // a directory in the log's place
  Start({"/DEBUG", "/N5", "/N7", "/N5"});
  EXPECT_EQ(Log("DEBUG007.KVD"), (std::vector<std::string>{"GetThisNode = 007"}));
  EXPECT_FALSE(env.FileExistsAt("/bbs/DEBUG007.KVD"));
  const std::optional<std::string> moved = env.FileContents("/bbs/DEBUG005.KVD");
  ASSERT_TRUE(moved.has_value());
  EXPECT_EQ(TraceMessages(*moved),
            (std::vector<std::string>{"Trace log /bbs/DEBUG005.KVD: /opt/voceral/DEBUG005.KVD "
                                      "could not be created (DOS error 5)",
                                      "GetThisNode = 005", "GetThisNode = 005",
                                      "Kavrix Unit Initialization Complete"}));
  EXPECT_EQ(env.ErrorOutput(),
            "\xFE El registro va en /bbs/DEBUG005.KVD: no se puede crear "
            "/opt/voceral/DEBUG005.KVD (error 5)\n");
}

TEST(IsSystemProgramDirectory, TheDirectoriesASystemInstallsProgramsIn) {
  const std::pair<const char*, bool> cases[] = {
      {"/usr/bin/", true},
      {"/usr/bin", true},
      {"/usr/local/bin/", true},
      {"/bin/", true},
      {"/usr/sbin/", true},
      {"/usr/local/sbin/", true},
      {"/sbin/", true},
      {"/usr/bin//", true},
      {"/usr/lib/voceral/", false},
      {"/usr/", false},
      {"/", false},
      {"", false},
      {"/opt/bin/", false},
      {"/usr/bin/x/", false},
      {"/home/bbs/bin/", false},
      {"/USR/BIN/", false},
      {"usr/bin/", false},
      {"C:\\BBS\\", false},
      {"C:\\usr\\bin\\", false},
      {"/srv/usr/bin/", false},
      {"/usr/local/", false},
  };
  for (const auto& [dir, system] : cases) {
    EXPECT_EQ(IsSystemProgramDirectory(dir), system) << dir;
  }
}

// A program installed in a system directory traces into the current
// directory, even where the host would let it write beside itself.
TEST(SystemProgram, TracesIntoTheCurrentDirectory) {
  const std::pair<std::string, bool> programs[] = {
      {"/usr/bin/voceral", true}, {"/usr/local/sbin/voceral", true}, {"/usr/lib/voceral/v", false}};
  for (const auto& [exe, system] : programs) {
    SCOPED_TRACE(exe);
    MemEnv env;
    env.SetExecutablePath(exe);
    env.AddFile(exe, "exe");
    env.AddDirectory("/bbs");
    ASSERT_EQ(env.SetCurrentDirectory("/bbs"), platform::kOk);
    DoorKit kit;
    StartUp(kit, env, std::vector<std::string>{"/DEBUG"});
    const std::string beside = exe.substr(0, exe.rfind('/') + 1);
    EXPECT_EQ(env.FileExistsAt("/bbs/DEBUG001.KVD"), system);
    EXPECT_EQ(env.FileExistsAt(beside + "DEBUG001.KVD"), !system);
    EXPECT_EQ(env.ErrorOutput(), "");  // where it belongs, nothing moved
  }
}

TEST(TraceFileName, EveryCharacterAWindowsNameForbidsBecomesAnUnderscore) {
  const std::pair<std::string, std::string> cases[] = {{"007", "DEBUG007.KVD"},
                                                       {"/\\:", "DEBUG___.KVD"},
                                                       {"*?<", "DEBUG___.KVD"},
                                                       {">|\"", "DEBUG___.KVD"},
                                                       {"a\tb", "DEBUGa_b.KVD"},
                                                       {"\x1F.-", "DEBUG_.-.KVD"},
                                                       {"\xFE\x82!", "DEBUG\xFE\x82!.KVD"},
                                                       {"", "DEBUG.KVD"}};
  for (const auto& [node, name] : cases) {
    DoorKit kit;
    kit.node = node;
    EXPECT_EQ(TraceFileName(kit), name) << node;
  }
}

test_doubles::Fault FaultOn(FileOp op, platform::DosError error,
                            std::optional<std::size_t> short_count = std::nullopt) {
  return test_doubles::Fault{op, "debug007.kvd", 1, error, short_count};
}

INSTANTIATE_TEST_SUITE_P(
    Faults, TraceFailureTest,
    testing::Values(TraceFailureCase{"ReadOnlyLog", {}, true, platform::kAccessDenied},
                    TraceFailureCase{"OpenAndCreateFail",
                                     {FaultOn(FileOp::kOpen, platform::kGeneralFailure),
                                      FaultOn(FileOp::kCreate, platform::kTooManyOpenFiles)},
                                     false,
                                     platform::kTooManyOpenFiles},
                    TraceFailureCase{"SizeFails",
                                     {FaultOn(FileOp::kSize, platform::kReadFault)},
                                     false,
                                     platform::kReadFault},
                    TraceFailureCase{"SeekFails",
                                     {FaultOn(FileOp::kSeek, platform::kGeneralFailure)},
                                     false,
                                     platform::kGeneralFailure},
                    TraceFailureCase{"WriteFails",
                                     {FaultOn(FileOp::kWrite, platform::kWriteFault)},
                                     false,
                                     platform::kWriteFault},
                    TraceFailureCase{"ShortWrite",
                                     {FaultOn(FileOp::kWrite, platform::kOk, 4)},
                                     false,
                                     platform::kShortWrite},
                    TraceFailureCase{"CloseFails",
                                     {FaultOn(FileOp::kClose, platform::kWriteFault)},
                                     false,
                                     platform::kWriteFault}),
    [](const testing::TestParamInfo<TraceFailureCase>& info) { return info.param.label; });

// --- Clock texts --------------------------------------------------------------------

struct ClockCase {
  DateTime now;
  const char* date;
  const char* time;
  const char* time_hundredths;
};

class ClockTextTest : public testing::TestWithParam<ClockCase> {};

TEST_P(ClockTextTest, TwoDigitsEach) {
  const ClockCase& c = GetParam();
  EXPECT_EQ(DateText(c.now), c.date);
  EXPECT_EQ(TimeText(c.now), c.time);
  EXPECT_EQ(TimeTextHundredths(c.now), c.time_hundredths);
}

INSTANTIATE_TEST_SUITE_P(
    Readings, ClockTextTest,
    testing::Values(
        ClockCase{{2026, 3, 4, 5, 6, 7, 8}, "03-04-26", "05:06:07", "05:06:07.08"},
        ClockCase{{1999, 12, 31, 23, 59, 59, 99}, "12-31-99", "23:59:59", "23:59:59.99"},
        ClockCase{{2000, 1, 1, 0, 0, 0, 0}, "01-01-00", "00:00:00", "00:00:00.00"},
        ClockCase{{2107, 10, 10, 10, 10, 10, 10}, "10-10-07", "10:10:10", "10:10:10.10"}));

}  // namespace
}  // namespace doorkit
