// Dates of the proleptic Gregorian calendar as day and second counts from
// 1970-01-01 00:00.
#ifndef VOCERAL_PLATFORM_CIVIL_TIME_H_
#define VOCERAL_PLATFORM_CIVIL_TIME_H_

#include <cstdint>

#include "platform/env.h"

namespace platform {

// Days from 1970-01-01 to the given date (negative before it).
constexpr std::int64_t DaysFromEpoch(std::int64_t year, std::int64_t month, std::int64_t day) {
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t year_of_era = year - era * 400;
  const std::int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t day_of_era =
      year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

// Seconds from 1970-01-01 00:00 to the date and time of `time`, its fields
// read as if they were UTC (its offset is not applied).
constexpr std::int64_t SecondsAsIfUtc(const DateTime& time) {
  return DaysFromEpoch(time.year, time.month, time.day) * 86400 + time.hour * 3600 +
         time.minute * 60 + time.second;
}

}  // namespace platform

#endif  // VOCERAL_PLATFORM_CIVIL_TIME_H_
