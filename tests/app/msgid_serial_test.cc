// The MSGID serial: the clock-based value, the step past the last one issued
// (a clock set back, the values wrapping), and the state file on MemEnv:
// where it is, what it holds, and each way it cannot be used.
#include "app/msgid_serial.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/mem_env.h"

namespace app {
namespace {

struct LineTrace final : posting::TraceSink {
  void Trace(std::string_view line) override { lines.emplace_back(line); }
  std::vector<std::string> lines;
};

// 2026-03-14 09:30:15.50 at UTC-3: 12:30:15 UTC, Unix second 1773491415.
constexpr platform::DateTime kNow{2026, 3, 14, 9, 30, 15, 50, -180};
constexpr std::uint32_t kNowSerial = static_cast<std::uint32_t>(1773491415ULL << 4) + 8;

TEST(ClockSerial, UtcSecondsTimesSixteenPlusTheSixteenthsOfASecond) {
  EXPECT_EQ(ClockSerial(kNow), kNowSerial);
  platform::DateTime later = kNow;
  later.hundredths = 99;
  EXPECT_EQ(ClockSerial(later), kNowSerial + 7);
  // One UTC moment in two time zones: one serial.
  EXPECT_EQ(ClockSerial({2026, 3, 14, 13, 30, 15, 50, 60}), kNowSerial);
}

TEST(NextSerial, TheClockWhenLaterElseOnePastTheLast) {
  struct Case {
    std::uint32_t clock;
    std::optional<std::uint32_t> last;
    std::uint32_t next;
  };
  const Case cases[] = {
      {1000, std::nullopt, 1000},
      {1000, 999, 1000},
      {1000, 1000, 1001},              // a second posting in the same sixteenth
      {1000, 5000, 5001},              // the clock set back
      {0x00000010, 0xFFFFFFF0, 0x10},  // the clock's values came round
      {0xFFFFFFF0, 0x00000010, 0x11},  // a clock far back is not taken as later
      {7, 0xFFFFFFFF, 7},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NextSerial(c.clock, c.last), c.next) << c.clock << " " << c.last.value_or(0);
  }
}

class AllocateTest : public testing::Test {
 protected:
  AllocateTest() {
    env_.SetNow(kNow);
    env_.SetEnv(kStateDirVariable, "/state");
    env_.AddDirectory("/state");
  }
  std::uint32_t Allocate() { return AllocateMsgIdSerial(env_, env_.Now(), trace_); }
  bool Traced(std::string_view text) const {
    for (const std::string& line : trace_.lines) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }
  test_doubles::MemEnv env_;
  LineTrace trace_;
};

TEST_F(AllocateTest, RecordsEachSerialAndNeverRepeatsOneInASecond) {
  EXPECT_EQ(Allocate(), kNowSerial);
  EXPECT_EQ(Allocate(), kNowSerial + 1);
  EXPECT_EQ(env_.FileContents("/state/msgid.serial"), "9b554d79\n");
  EXPECT_TRUE(Traced("MSGID serial 9b554d79 (state /state/msgid.serial)"));
}

TEST_F(AllocateTest, AClockSetBackContinuesFromTheLastSerial) {
  env_.AddFile("/state/msgid.serial", "A0000000\n");  // either case is read
  EXPECT_EQ(Allocate(), 0xa0000001u);
  EXPECT_EQ(env_.FileContents("/state/msgid.serial"), "a0000001\n");
}

TEST_F(AllocateTest, AnUnreadableRecordStartsFromTheClockAndIsRewritten) {
  for (const char* record : {"garbage!!\n", "0123abc\n", "0123abcd\nmore"}) {
    env_.AddFile("/state/msgid.serial", record);
    trace_.lines.clear();
    EXPECT_EQ(Allocate(), kNowSerial) << record;
    EXPECT_TRUE(Traced("MSGID state file holds no serial: /state/msgid.serial")) << record;
    EXPECT_EQ(env_.FileContents("/state/msgid.serial"), "9b554d78\n");
  }
}

TEST_F(AllocateTest, AStateFileThatCannotBeUsedGivesTheClockAndSaysWhy) {
  struct Case {
    const char* name;
    std::function<void(test_doubles::MemEnv&)> arrange;
    const char* traced;
  };
  const Case cases[] = {
      {"no such directory", [](auto& env) { env.SetEnv(kStateDirVariable, "/missing"); },
       "cannot open /missing/msgid.serial: DOS error 3"},
      {"no state directory on the host", [](auto& env) { env.SetEnv(kStateDirVariable, ""); },
       "cannot find the state directory: DOS error 1"},
      {"a read-only file",
       [](auto& env) {
         env.AddFile("/state/msgid.serial", "00000001\n");
         env.SetReadOnly("/state/msgid.serial", true);
       },
       "cannot open /state/msgid.serial: DOS error 5"},
      {"locked by another run past the wait",
       [](auto& env) {
         env.AddFile("/state/msgid.serial", "ffffff00\n");
         env.HoldForeignLock("/state/msgid.serial", 0, 1);
       },
       "cannot lock /state/msgid.serial: DOS error 33"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_doubles::MemEnv env;
    env.SetNow(kNow);
    env.AddDirectory("/state");
    env.SetEnv(kStateDirVariable, "/state");
    c.arrange(env);
    LineTrace trace;
    EXPECT_EQ(AllocateMsgIdSerial(env, env.Now(), trace), kNowSerial);
    ASSERT_FALSE(trace.lines.empty());
    EXPECT_EQ(trace.lines.back(), std::string("MSGID serial 9b554d78 from the clock: ") + c.traced);
  }
}

}  // namespace
}  // namespace app
