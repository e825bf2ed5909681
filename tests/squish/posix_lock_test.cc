// PostSquish on the real host against a second process: a child holding a
// classic POSIX write lock on byte 0 of the .SQD file makes the posting
// give up with status 7 and leave the area untouched; once the child is
// gone the posting goes through; concurrent posting processes keep the
// area consistent.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "squish/post_msg.h"
#include "tests/formats/posix_lock_harness.h"
#include "tests/platform/posix_lock_holder.h"
#include "tests/squish/post_fixture.h"
#include "tests/squish/squish_reader.h"

namespace squish {
namespace {

namespace fs = std::filesystem;
using test_reader::AreaBytes;
using ::test_support::LockHolder;

class PosixSquishLockTest : public format_test::PosixLockTest {
 protected:
  PosixSquishLockTest() : PosixLockTest("squish_tests") {}
  void SetUp() override {
    PosixLockTest::SetUp();
    const AreaBytes area = test_reader::BuildArea(test_reader::SampleMessages());
    WriteArea({{"ads.sqd", area.sqd}, {"ads.sqi", area.sqi}});
    before_ = ReadArea();
  }

  std::string DataName() const { return dir_.string() + "/ADS.SQD"; }
  test_reader::Area ReadBack() const {
    const format_test::AreaFiles now = ReadArea();
    return test_reader::ReadArea(now.at("ads.sqd"), now.at("ads.sqi"));
  }
  posting::PostResult Post() {
    trace_.lines.clear();
    return PostSquish(*env_, trace_, test_support::Outgoing(), DataName(), nullptr,
                      {.lock_wait_ms = 300});
  }

  format_test::AreaFiles before_;
  test_support::LineTrace trace_;
};

TEST_F(PosixSquishLockTest, LockHeldByAnotherProcessGivesStatus7AndAnUntouchedArea) {
  {
    LockHolder holder(dir_ / "ads.sqd", 0);
    ASSERT_TRUE(holder.locked());
    const posting::PostResult result = Post();
    EXPECT_EQ(result.status, posting::kLockRefused);
    EXPECT_EQ(result.reason.code, platform::kLockViolation);
    EXPECT_EQ(result.reason.path, (dir_ / "ads.sqd").string());
    EXPECT_EQ(ReadArea(), before_);
  }
  const posting::PostResult result = Post();
  EXPECT_EQ(result.status, posting::kPosted);
  EXPECT_EQ(result.number, 3u);
  EXPECT_EQ(ReadBack().problems, std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(dir_ / "ADS.VSJ"));
}

TEST_F(PosixSquishLockTest, LockOnAnotherByteDoesNotStopThePosting) {
  LockHolder holder(dir_ / "ads.sqd", 1);
  ASSERT_TRUE(holder.locked());
  EXPECT_EQ(Post().status, posting::kPosted);
}

// Several processes posting to one area at once: every posting either goes
// through or is refused whole, so the area stays consistent and grows by
// exactly the postings that reported success.
TEST_F(PosixSquishLockTest, ConcurrentWritersKeepTheAreaConsistent) {
  const int posted = PostConcurrently(8, 40, [&](platform::Env& env, int p, int) {
    posting::NoTrace trace;
    posting::Message message = test_support::Outgoing();
    message.text.assign(3, std::string(70, static_cast<char>('a' + p)));
    return PostSquish(env, trace, message, DataName()).status;
  });
  EXPECT_GT(posted, 0);
  const test_reader::Area read = ReadBack();
  EXPECT_EQ(read.problems, std::vector<std::string>{});
  EXPECT_EQ(read.messages.size(), 2u + static_cast<std::size_t>(posted));
  EXPECT_EQ(read.header.uid, 3u + static_cast<std::uint32_t>(posted));
}

}  // namespace
}  // namespace squish
