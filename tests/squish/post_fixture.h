// The fixture of the Squish posting tests: the sample area on a MemEnv, a
// trace that keeps its lines, a pinned clock and a message ready to post.
#ifndef VOCERAL_TESTS_SQUISH_POST_FIXTURE_H_
#define VOCERAL_TESTS_SQUISH_POST_FIXTURE_H_

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/failure.h"
#include "squish/post_msg.h"
#include "testing/mem_env.h"
#include "tests/jam/jam_fixture.h"
#include "tests/jam/post_fixture.h"
#include "tests/squish/squish_reader.h"

namespace squish::test_support {

using jam::test_support::LineTrace;
using jam::test_support::Outgoing;
using test_reader::AreaBytes;
using Regions = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// The area as the configuration names it, and where its files are.
inline constexpr char kDataName[] = "\\BBS\\SQUISH\\ADS.SQD";
inline const std::string kSqdPath = "/bbs/squish/ads.sqd";
inline const std::string kSqiPath = "/bbs/squish/ads.sqi";
inline const std::string kSqlPath = "/bbs/squish/ads.sql";
inline const std::string kJournalPath = "/bbs/squish/ADS.VSJ";

using jam::test_support::kClock;  // 2026-03-14 09:30:15 at UTC-3
using jam::test_support::kClockSeconds;

inline void WriteArea(test_doubles::MemEnv& env, const AreaBytes& area) {
  env.AddFile(kSqdPath, area.sqd);
  env.AddFile(kSqiPath, area.sqi);
}

inline AreaBytes ReadAreaBytes(const test_doubles::MemEnv& env) {
  return {env.FileContents(kSqdPath).value_or("<missing>"),
          env.FileContents(kSqiPath).value_or("<missing>")};
}

// A posting into the sample area: the set-up, the call and what to check
// after it. Usable outside a test fixture too (a clean posting to compare
// with).
class SquishPosting {
 public:
  SquishPosting() {
    env_.SetNow(kClock);
    UseArea(test_reader::BuildArea(test_reader::SampleMessages()));
    env_.AddFile(kSqlPath, std::string(8, '\x11'));
    message_ = Outgoing();
  }

  void UseArea(const AreaBytes& area) {
    before_ = area;
    WriteArea(env_, area);
  }
  std::uint16_t Post() {
    trace_.lines.clear();
    result_ = PostSquish(env_, trace_, message_, kDataName);
    return result_.status;
  }
  AreaBytes Current() const { return ReadAreaBytes(env_); }

  bool Traced(const std::string& line) const {
    return std::find(trace_.lines.begin(), trace_.lines.end(), line) != trace_.lines.end();
  }

  // What every way out of a posting leaves behind.
  void ExpectCleanExit() {
    EXPECT_FALSE(env_.FileExistsAt(kJournalPath));
    EXPECT_EQ(env_.OpenFileCount(), 0);
    EXPECT_EQ(env_.HeldLocks(kSqdPath), Regions{});
    EXPECT_EQ(env_.FileContents(kSqlPath), std::string(8, '\x11'));
  }
  // A failed posting: the status, the trace's last line, nothing written.
  void ExpectRefused(std::uint16_t status) {
    EXPECT_EQ(result_.status, status);
    EXPECT_FALSE(result_.reason.ok() && result_.reason.detail.empty()) << "no reason";
    ASSERT_FALSE(trace_.lines.empty());
    EXPECT_EQ(trace_.lines.back(), "Posting failed: status " + std::to_string(result_.status));
    EXPECT_EQ(Current(), before_);
    ExpectCleanExit();
  }

  test_doubles::MemEnv env_;
  LineTrace trace_;
  posting::Message message_;
  posting::PostResult result_;
  AreaBytes before_;
};

class PostSquishTest : public ::testing::Test, public SquishPosting {};

}  // namespace squish::test_support

#endif  // VOCERAL_TESTS_SQUISH_POST_FIXTURE_H_
