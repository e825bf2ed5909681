// The system date of a run, read once near its start.
#ifndef VOCERAL_APP_RUN_DATE_H_
#define VOCERAL_APP_RUN_DATE_H_

#include <cstdint>

namespace app {

// Year, month (1..12) and day of the month; the day of the week is not kept.
struct RunDate {
  std::uint16_t year = 0;
  std::uint16_t month = 0;
  std::uint16_t day = 0;
};

}  // namespace app

#endif  // VOCERAL_APP_RUN_DATE_H_
