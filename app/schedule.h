// The posting schedule: whether a posting is due on the run's date, given the
// last posting's year and day of the year and the interval in days, all in
// 16-bit unsigned arithmetic (sums and differences wrap modulo 65536).
//
// The threshold T = LastDay + IntervalDays (mod 65536) is the first day,
// counted in the day numbering of LastYear, on which a posting is due again.
#ifndef VOCERAL_APP_SCHEDULE_H_
#define VOCERAL_APP_SCHEDULE_H_

#include <cstdint>
#include <optional>
#include <string>

#include "app/config_record.h"
#include "platform/env.h"

namespace app {

// The system date of a run, read once near its start: year, month (1..12) and
// day of the month; the day of the week is not kept.
struct RunDate {
  std::uint16_t year = 0;
  std::uint16_t month = 0;
  std::uint16_t day = 0;
};

// Gregorian leap year.
bool IsLeapYear(std::uint16_t year);

// Day number within the year, 1 January = 1. `month` comes from the clock
// (1..12); a value outside that range counts no days before the month.
std::uint16_t DayOfYear(std::uint16_t year, std::uint16_t month, std::uint16_t day);

enum class ScheduleDecision {
  kDue,
  kNotDueSameYear,   // the run's year is LastYear and day T has not come yet
  kNotDueLaterYear,  // a later year, and day T (counted from LastYear) has not come yet
};

// The decision alone, with no output. A run whose year is earlier than
// LastYear, or whose day is earlier in LastYear than a real LastDay (1 to
// 366: the clock was wrong at the last posting), is due, so a wrong clock at
// the last posting never blocks posting. The wrapped LastDay values of
// setup's starting state (above 366) keep their meaning through T.
ScheduleDecision DecideSchedule(const RunDate& date, const ConfigRecord& config);

// "\xFE Todavia no han pasado <IntervalDays> dias desde la ultima publicacion".
std::string WaitingLine(std::uint16_t interval_days);

// The decision as a run makes it: prints the waiting line when not due within
// the same year, and answers whether the posting is due.
bool PostingDue(platform::Console& console, const RunDate& date, const ConfigRecord& config);

// The schedule state after a posting was attempted on `date`: LastYear = the
// year, LastDay = its day of the year.
void SetPostedState(const RunDate& date, ConfigRecord& config);

// The first day, from `today` on, on which a posting is due, found by asking
// DecideSchedule day by day; nullopt when none comes within 65536 + 732 days.
std::optional<RunDate> NextDueDate(const RunDate& today, const ConfigRecord& config);

// The date of day `day_of_year` (1 = 1 January) of `year`; nullopt when the
// year has no such day.
std::optional<RunDate> DateOfDay(std::uint16_t year, std::uint16_t day_of_year);

// The starting state that setup stores once config.IntervalDays is set:
// LastYear = the year, LastDay = DayOfYear - IntervalDays (mod 65536), so that
// the first run on the day of setup or later is due.
void SetStartingState(const RunDate& date, ConfigRecord& config);

}  // namespace app

#endif  // VOCERAL_APP_SCHEDULE_H_
