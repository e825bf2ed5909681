// The POSIX host's clock: the UTC offset of the local time, from the time
// zone in force (TZ).
#include <gtest/gtest.h>
#include <stdlib.h>  // NOLINT(modernize-deprecated-headers): setenv, unsetenv
#include <time.h>    // NOLINT(modernize-deprecated-headers): tzset

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/host_env.h"

namespace platform {
namespace {

// Sets TZ for the test and puts the previous value back.
class TimeZone {
 public:
  explicit TimeZone(const char* zone) {
    if (const char* old = ::getenv("TZ")) saved_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  TimeZone(const TimeZone&) = delete;
  TimeZone& operator=(const TimeZone&) = delete;
  ~TimeZone() {
    if (saved_) {
      ::setenv("TZ", saved_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  std::optional<std::string> saved_;
};

TEST(PosixClock, NowCarriesTheOffsetOfTheTimeZone) {
  struct Case {
    const char* zone;  // fixed offsets, so that the date does not matter
    std::int16_t minutes;
  };
  const std::vector<Case> cases = {
      {"<-03>3", -180}, {"UTC0", 0}, {"<+0545>-5:45", 345}, {"<-0930>9:30", -570}};
  const std::unique_ptr<Env> env = NewHostEnv("");
  for (const Case& c : cases) {
    const TimeZone zone(c.zone);
    EXPECT_EQ(env->Now().utc_offset_minutes, c.minutes) << c.zone;
  }
}

}  // namespace
}  // namespace platform
