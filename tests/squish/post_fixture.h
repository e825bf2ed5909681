// The fixture of the Squish posting tests: the sample area on a MemEnv, on
// the formats' common posting fixture.
#ifndef VOCERAL_TESTS_SQUISH_POST_FIXTURE_H_
#define VOCERAL_TESTS_SQUISH_POST_FIXTURE_H_

#include <gtest/gtest.h>

#include <string>

#include "squish/post_msg.h"
#include "testing/mem_env.h"
#include "tests/formats/posting_fixture.h"
#include "tests/squish/squish_reader.h"

namespace squish::test_support {

using format_test::LineTrace;
using format_test::Outgoing;
using format_test::Regions;
using test_reader::AreaBytes;

// The area as the configuration names it, and where its files are.
inline constexpr char kDataName[] = "\\BBS\\SQUISH\\ADS.SQD";
inline const std::string kSqdPath = "/bbs/squish/ads.sqd";
inline const std::string kSqiPath = "/bbs/squish/ads.sqi";
inline const std::string kSqlPath = "/bbs/squish/ads.sql";
inline const std::string kJournalPath = "/bbs/squish/ADS.VSJ";

using format_test::kClock;  // 2026-03-14 09:30:15 at UTC-3
using format_test::kClockSeconds;

inline void WriteArea(test_doubles::MemEnv& env, const AreaBytes& area) {
  env.AddFile(kSqdPath, area.sqd);
  env.AddFile(kSqiPath, area.sqi);
}

inline AreaBytes ReadAreaBytes(const test_doubles::MemEnv& env) {
  return {env.FileContents(kSqdPath).value_or("<missing>"),
          env.FileContents(kSqiPath).value_or("<missing>")};
}

// The sample area, posted into through its .SQD file and locked by it.
struct SquishArea {
  using Bytes = AreaBytes;
  static AreaBytes Sample() { return test_reader::BuildArea(test_reader::SampleMessages()); }
  static void Write(test_doubles::MemEnv& env, const AreaBytes& area) { WriteArea(env, area); }
  static AreaBytes Read(const test_doubles::MemEnv& env) { return ReadAreaBytes(env); }
  static posting::PostResult Post(test_doubles::MemEnv& env, posting::TraceSink& trace,
                                  const posting::Message& message) {
    return PostSquish(env, trace, message, kDataName);
  }
  static inline const std::string& kJournalPath = test_support::kJournalPath;
  static inline const std::string& kLockedPath = kSqdPath;
  static inline const std::string& kLastReadPath = kSqlPath;
  static inline const std::string kLastReadBytes = std::string(8, '\x11');
};

// A posting into the sample area: the set-up, the call and what to check
// after it.
using SquishPosting = format_test::AreaPosting<SquishArea>;

class PostSquishTest : public ::testing::Test, public SquishPosting {};

// The journal a killed writer leaves (format_test::JournalOfAPosting).
inline std::string JournalOfAPosting() {
  return format_test::JournalOfAPosting<SquishPosting>(kJournalPath);
}

}  // namespace squish::test_support

#endif  // VOCERAL_TESTS_SQUISH_POST_FIXTURE_H_
