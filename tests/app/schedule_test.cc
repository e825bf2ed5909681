#include "app/schedule.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "testing/mem_env.h"

namespace app {
namespace {

struct LeapCase {
  std::uint16_t year;
  bool leap;
};

TEST(IsLeapYear, GregorianRule) {
  const LeapCase cases[] = {{2024, true},  {2023, false}, {1900, false}, {2000, true},
                            {2100, false}, {2400, true},  {1996, true},  {0, true}};
  for (const LeapCase& c : cases) EXPECT_EQ(IsLeapYear(c.year), c.leap) << c.year;
}

struct DayCase {
  std::uint16_t year, month, day;
  std::uint16_t expected;
};

TEST(DayOfYear, CountsTheDaysBeforeTheMonthAndTheLeapDay) {
  const DayCase cases[] = {{2023, 1, 1, 1},    {2023, 12, 31, 365}, {2024, 12, 31, 366},
                           {2000, 3, 1, 61},   {1900, 3, 1, 60},    {2023, 2, 28, 59},
                           {2024, 2, 28, 59},  {1900, 2, 28, 59},   {2024, 2, 29, 60},
                           {2023, 4, 10, 100}, {2024, 4, 9, 100},   {2023, 12, 26, 360},
                           {2024, 12, 26, 361}};
  for (const DayCase& c : cases) {
    EXPECT_EQ(DayOfYear(c.year, c.month, c.day), c.expected)
        << c.year << "-" << c.month << "-" << c.day;
  }
}

struct ScheduleCase {
  const char* name;
  std::uint16_t last_year, last_day, interval;
  RunDate date;
  ScheduleDecision expected;
};

// Names the case in test listings.
void PrintTo(const ScheduleCase& c, std::ostream* os) { *os << c.name; }

class ScheduleDecisionTest : public testing::TestWithParam<ScheduleCase> {};

ConfigRecord WithSchedule(std::uint16_t last_year, std::uint16_t last_day, std::uint16_t interval) {
  ConfigRecord config;
  config.LastYear = last_year;
  config.LastDay = last_day;
  config.IntervalDays = interval;
  return config;
}

TEST_P(ScheduleDecisionTest, Decides) {
  const ScheduleCase& c = GetParam();
  EXPECT_EQ(DecideSchedule(c.date, WithSchedule(c.last_year, c.last_day, c.interval)), c.expected);
}

TEST_P(ScheduleDecisionTest, PrintsTheWaitingLineOnlyWhenNotDueInTheSameYear) {
  const ScheduleCase& c = GetParam();
  test_doubles::MemEnv env;
  const bool due =
      PostingDue(env.console(), c.date, WithSchedule(c.last_year, c.last_day, c.interval));
  EXPECT_EQ(due, c.expected == ScheduleDecision::kDue);
  const std::string expected_output =
      c.expected == ScheduleDecision::kNotDueSameYear ? WaitingLine(c.interval) + "\n" : "";
  EXPECT_EQ(env.ConsoleOutput(), expected_output);
}

using D = ScheduleDecision;

INSTANTIATE_TEST_SUITE_P(
    Cases, ScheduleDecisionTest,
    testing::Values(
        // Same year: due from day T = LastDay + IntervalDays on.
        ScheduleCase{"SameYearDayBeforeThreshold", 2023, 100, 7, {2023, 4, 16}, D::kNotDueSameYear},
        ScheduleCase{"SameYearOnThreshold", 2023, 100, 7, {2023, 4, 17}, D::kDue},
        ScheduleCase{"IntervalZeroSameDay", 2023, 100, 0, {2023, 4, 10}, D::kDue},
        ScheduleCase{"IntervalOneSameDay", 2023, 100, 1, {2023, 4, 10}, D::kNotDueSameYear},
        // Year change: today counted from 1 January of LastYear.
        ScheduleCase{"CommonYearEndNextJan1", 2023, 360, 7, {2024, 1, 1}, D::kNotDueLaterYear},
        ScheduleCase{"CommonYearEndNextJan2", 2023, 360, 7, {2024, 1, 2}, D::kDue},
        ScheduleCase{"LeapYearEndNextJan1", 2024, 361, 7, {2025, 1, 1}, D::kNotDueLaterYear},
        ScheduleCase{"LeapYearEndNextJan2", 2024, 361, 7, {2025, 1, 2}, D::kDue},
        ScheduleCase{"GapOfTwoYearsDue", 2021, 100, 400, {2023, 2, 19}, D::kDue},
        ScheduleCase{"GapOfTwoYearsNotDue", 2021, 100, 800, {2023, 2, 19}, D::kNotDueLaterYear},
        // Starting state of set-up on 10 January with interval 30 (LastDay 65516).
        ScheduleCase{"SetupDayWithWrappedLastDay", 2024, 65516, 30, {2024, 1, 10}, D::kDue},
        ScheduleCase{"DayBeforeSetupDay", 2024, 65516, 30, {2024, 1, 9}, D::kNotDueSameYear},
        // 16-bit threshold wraps: 300 + 65535 = 299.
        ScheduleCase{"ThresholdWraps", 2023, 300, 65535, {2023, 10, 27}, D::kDue},
        // A last posting later in this year than today (the clock was ahead
        // then): due, as for an earlier year.
        ScheduleCase{"ClockWasAheadInDecember", 2026, 354, 7, {2026, 3, 2}, D::kDue},
        ScheduleCase{"ClockWasAheadByOneDay", 2026, 61, 7, {2026, 3, 1}, D::kDue},
        ScheduleCase{"LastDayOfALeapYearInACommonYear", 2026, 366, 7, {2026, 12, 31}, D::kDue},
        ScheduleCase{"LastPostingTodayStillWaits", 2026, 61, 7, {2026, 3, 2}, D::kNotDueSameYear},
        // Clock set back before the last posting: due.
        ScheduleCase{"YearBeforeLastYear", 2024, 100, 7, {2023, 4, 10}, D::kDue},
        ScheduleCase{"FarYearBeforeLastYear", 65535, 1, 365, {1980, 1, 1}, D::kDue},
        ScheduleCase{"LastPossibleYear", 65534, 365, 7, {65535, 1, 6}, D::kNotDueLaterYear}),
    [](const testing::TestParamInfo<ScheduleCase>& info) { return std::string(info.param.name); });

// Across many years the day count is the year-by-year sum of 365 and 366
// in 16 bits, wrapping: the decision flips exactly where that sum says.
TEST(ScheduleDecision, LongGapsCountEveryYearInSixteenBits) {
  const std::pair<std::uint16_t, std::uint16_t> spans[] = {
      {0, 2026}, {1, 1980}, {1899, 2101}, {1980, 2026}, {2020, 2024}, {0, 65535}, {399, 401}};
  for (const auto& [last_year, year] : spans) {
    std::uint16_t count = 0;
    for (std::uint32_t y = last_year; y < year; ++y) {
      count = static_cast<std::uint16_t>(count +
                                         (IsLeapYear(static_cast<std::uint16_t>(y)) ? 366 : 365));
    }
    count = static_cast<std::uint16_t>(count + DayOfYear(year, 3, 1));
    ConfigRecord config;
    config.LastYear = last_year;
    config.LastDay = 0;
    const RunDate date{year, 3, 1};
    config.IntervalDays = count;
    EXPECT_EQ(DecideSchedule(date, config), ScheduleDecision::kDue) << last_year << " " << year;
    config.IntervalDays = static_cast<std::uint16_t>(count + 1);
    if (config.IntervalDays != 0) {
      EXPECT_EQ(DecideSchedule(date, config), ScheduleDecision::kNotDueLaterYear)
          << last_year << " " << year;
    }
  }
}

TEST(WaitingLine, ShowsTheConfiguredInterval) {
  EXPECT_EQ(WaitingLine(7), "\xFE Todavia no han pasado 7 dias desde la ultima publicacion");
  EXPECT_EQ(WaitingLine(65535),
            "\xFE Todavia no han pasado 65535 dias desde la ultima publicacion");
}

struct StateCase {
  const char* name;
  std::uint16_t last_year, last_day, interval;
  RunDate date;
  std::uint16_t expected_year, expected_day;
};

TEST(ScheduleState, AfterAPostingIsTheRunDate) {
  const StateCase cases[] = {
      {"SameYear", 2024, 50, 7, {2024, 4, 9}, 2024, 100},
      {"LaterYear", 2023, 360, 7, {2024, 12, 31}, 2024, 366},
      {"EarlierYear", 2030, 10, 7, {2024, 1, 1}, 2024, 1},
  };
  for (const StateCase& c : cases) {
    ConfigRecord config = WithSchedule(c.last_year, c.last_day, c.interval);
    config.Zone = 2;
    SetPostedState(c.date, config);
    ConfigRecord expected = WithSchedule(c.expected_year, c.expected_day, c.interval);
    expected.Zone = 2;
    EXPECT_EQ(config, expected) << c.name;
  }
}

TEST(ScheduleState, StartingStateMakesTheSetupDayDue) {
  const StateCase cases[] = {
      {"SmallInterval", 0, 0, 7, {2024, 4, 9}, 2024, 93},
      {"IntervalLargerThanDay", 0, 0, 30, {2024, 1, 10}, 2024, 65516},
      {"ZeroInterval", 0, 0, 0, {2023, 12, 31}, 2023, 365},
  };
  for (const StateCase& c : cases) {
    ConfigRecord config = WithSchedule(c.last_year, c.last_day, c.interval);
    SetStartingState(c.date, config);
    EXPECT_EQ(config.LastYear, c.expected_year) << c.name;
    EXPECT_EQ(config.LastDay, c.expected_day) << c.name;
    EXPECT_EQ(DecideSchedule(c.date, config), ScheduleDecision::kDue) << c.name;
  }
}

}  // namespace
}  // namespace app
