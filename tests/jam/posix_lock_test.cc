// PostJam on the real host against a second process: a child holding a
// classic POSIX write lock on byte 0 of the .JHR file makes the posting give
// up with status 7 and leave the base untouched; once the child is gone the
// posting goes through; concurrent posting processes keep the base
// consistent.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "jam/post_msg.h"
#include "tests/formats/posix_lock_harness.h"
#include "tests/jam/jam_fixture.h"
#include "tests/jam/post_fixture.h"
#include "tests/platform/posix_lock_holder.h"

namespace jam {
namespace {

namespace fs = std::filesystem;
using test_support::JamBytes;
using ::test_support::LockHolder;

class PosixJamLockTest : public format_test::PosixLockTest {
 protected:
  PosixJamLockTest() : PosixLockTest("jam_tests") {}
  void SetUp() override {
    PosixLockTest::SetUp();
    const JamBytes base = test_support::BuildJamBase(test_support::SampleJamMessages());
    WriteArea({{"general.jhr", base.jhr}, {"general.jdt", base.jdt}, {"general.jdx", base.jdx}});
    before_ = ReadArea();
  }

  std::string HeaderName() const { return dir_.string() + "/GENERAL.JHR"; }
  test_support::ReadBase ReadBack() const {
    const format_test::AreaFiles now = ReadArea();
    return test_support::ReadJamBase(
        {now.at("general.jhr"), now.at("general.jdt"), now.at("general.jdx")});
  }
  posting::PostResult Post() {
    trace_.lines.clear();
    // A single attempt: these cases are of a lock held for longer than
    // any wait (the wait itself is tested with the base lock).
    return PostJam(*env_, trace_, test_support::Outgoing(), HeaderName(), nullptr,
                   posting::UpdateOptions{.lock_wait_ms = 0});
  }

  format_test::AreaFiles before_;
  test_support::LineTrace trace_;
};

TEST_F(PosixJamLockTest, LockHeldByAnotherProcessGivesStatus7AndAnUntouchedBase) {
  {
    LockHolder holder(dir_ / "general.jhr", 0);
    ASSERT_TRUE(holder.locked());
    const posting::PostResult result = Post();
    EXPECT_EQ(result.status, posting::kLockRefused);
    EXPECT_EQ(result.reason.code, platform::kLockViolation);
    EXPECT_EQ(result.reason.path, (dir_ / "general.jhr").string());
    EXPECT_NE(std::find(trace_.lines.begin(), trace_.lines.end(), "Returned 33"),
              trace_.lines.end());
    EXPECT_EQ(ReadArea(), before_);
  }
  // The holder is gone: the same posting now goes through.
  const posting::PostResult result = Post();
  EXPECT_EQ(result.status, posting::kPosted);
  EXPECT_EQ(result.number, 4u);
  EXPECT_EQ(ReadBack().problems, std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(dir_ / "GENERAL.VJN"));
}

TEST_F(PosixJamLockTest, LockOnAnotherByteDoesNotStopThePosting) {
  LockHolder holder(dir_ / "general.jhr", 1);
  ASSERT_TRUE(holder.locked());
  EXPECT_EQ(Post().status, posting::kPosted);
}

// Several processes posting to one area at once: every posting either goes
// through or is refused whole, so the base stays consistent and grows by
// exactly the postings that reported success.
TEST_F(PosixJamLockTest, ConcurrentWritersKeepTheBaseConsistent) {
  const int posted = PostConcurrently(8, 40, [&](platform::Env& env, int p, int) {
    posting::NoTrace trace;
    posting::Message message = test_support::Outgoing();
    message.text.assign(3, std::string(70, static_cast<char>('a' + p)));
    return PostJam(env, trace, message, HeaderName()).status;
  });
  EXPECT_GT(posted, 0);
  const test_support::ReadBase read = ReadBack();
  EXPECT_EQ(read.problems, std::vector<std::string>{});
  EXPECT_EQ(read.messages.size(), 3u + static_cast<std::size_t>(posted));
  EXPECT_EQ(read.fixed.mod_counter, 41u + static_cast<std::uint32_t>(posted));
}

}  // namespace
}  // namespace jam
