#include "app/schedule.h"

#include <array>

namespace app {
namespace {

constexpr std::array<std::uint16_t, 12> kDaysBeforeMonth = {0,   31,  59,  90,  120, 151,
                                                            181, 212, 243, 273, 304, 334};

// The largest day of the year a posting stores (31 December of a leap year).
constexpr std::uint16_t kLastRealDay = 366;

std::uint16_t Add16(std::uint16_t a, std::uint16_t b) { return static_cast<std::uint16_t>(a + b); }

// How many of the years 0 .. year-1 are leap years (year 0 is one).
std::uint32_t LeapYearsBefore(std::uint32_t year) {
  return (year + 3) / 4 - (year + 99) / 100 + (year + 399) / 400;
}

}  // namespace

bool IsLeapYear(std::uint16_t year) {
  if (year % 100 != 0) return year % 4 == 0;
  return (year / 100) % 4 == 0;
}

std::uint16_t DayOfYear(std::uint16_t year, std::uint16_t month, std::uint16_t day) {
  std::uint16_t n = day;
  if (month >= 1 && month <= 12) {
    n = Add16(n, kDaysBeforeMonth[month - 1]);
    if (month >= 3 && IsLeapYear(year)) n = Add16(n, 1);
  }
  return n;
}

ScheduleDecision DecideSchedule(const RunDate& date, const ConfigRecord& config) {
  const std::uint16_t threshold = Add16(config.LastDay, config.IntervalDays);
  const std::uint16_t today = DayOfYear(date.year, date.month, date.day);
  if (date.year == config.LastYear) {
    // A last posting later in this year than today comes from a clock that
    // was wrong then: due, as for a later year. LastDay beyond any real day
    // of the year is setup's wrapped starting state, decided by T as always.
    if (config.LastDay > today && config.LastDay <= kLastRealDay) return ScheduleDecision::kDue;
    return today < threshold ? ScheduleDecision::kNotDueSameYear : ScheduleDecision::kDue;
  }
  if (date.year < config.LastYear) return ScheduleDecision::kDue;

  // Today's day number counted from 1 January of LastYear: the days of the
  // years between, summed in 16 bits (so wrapping as a year-by-year sum
  // would), then today's number in its year.
  const std::uint32_t days_between = 365u * (date.year - config.LastYear) +
                                     LeapYearsBefore(date.year) - LeapYearsBefore(config.LastYear);
  const std::uint16_t count = Add16(static_cast<std::uint16_t>(days_between), today);
  return count < threshold ? ScheduleDecision::kNotDueLaterYear : ScheduleDecision::kDue;
}

std::string WaitingLine(std::uint16_t interval_days) {
  return "\xFE Todavia no han pasado " + std::to_string(interval_days) +
         " dias desde la ultima publicacion";
}

bool PostingDue(platform::Console& console, const RunDate& date, const ConfigRecord& config) {
  switch (DecideSchedule(date, config)) {
    case ScheduleDecision::kDue:
      return true;
    case ScheduleDecision::kNotDueSameYear:
      console.WriteLine(WaitingLine(config.IntervalDays));
      return false;
    case ScheduleDecision::kNotDueLaterYear:
      return false;
  }
  return false;
}

std::optional<RunDate> DateOfDay(std::uint16_t year, std::uint16_t day_of_year) {
  const std::uint16_t days_in_year = IsLeapYear(year) ? 366 : 365;
  if (day_of_year < 1 || day_of_year > days_in_year) return std::nullopt;
  std::uint16_t month = 12;
  while (DayOfYear(year, month, 1) > day_of_year) --month;
  return RunDate{year, month,
                 static_cast<std::uint16_t>(day_of_year - DayOfYear(year, month, 1) + 1)};
}

std::optional<RunDate> NextDueDate(const RunDate& today, const ConfigRecord& config) {
  constexpr std::uint32_t kDaysLookedAt = 65536 + 732;
  RunDate date = today;
  for (std::uint32_t i = 0; i < kDaysLookedAt; ++i) {
    if (DecideSchedule(date, config) == ScheduleDecision::kDue) return date;
    const std::optional<RunDate> next =
        DateOfDay(date.year, Add16(DayOfYear(date.year, date.month, date.day), 1));
    if (next) {
      date = *next;
    } else if (date.year == 0xFFFF) {
      return std::nullopt;
    } else {
      date = RunDate{static_cast<std::uint16_t>(date.year + 1), 1, 1};
    }
  }
  return std::nullopt;
}

void SetPostedState(const RunDate& date, ConfigRecord& config) {
  config.LastYear = date.year;
  config.LastDay = DayOfYear(date.year, date.month, date.day);
}

void SetStartingState(const RunDate& date, ConfigRecord& config) {
  config.LastYear = date.year;
  config.LastDay =
      static_cast<std::uint16_t>(DayOfYear(date.year, date.month, date.day) - config.IntervalDays);
}

}  // namespace app
