// PostSquish on the real host against a second process: a child holding a
// classic POSIX write lock on byte 0 of the .SQD file makes the posting
// give up with status 7 and leave the area untouched; once the child is
// gone the posting goes through; concurrent posting processes keep the
// area consistent.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/posix_env.h"
#include "squish/post_msg.h"
#include "tests/platform/posix_lock_holder.h"
#include "tests/squish/post_fixture.h"
#include "tests/squish/squish_reader.h"

namespace squish {
namespace {

namespace fs = std::filesystem;
using test_reader::AreaBytes;
using ::test_support::LockHolder;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

class PosixSquishLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "squish-lock-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    dir_ = templ;
    area_ = test_reader::BuildArea(test_reader::SampleMessages());
    WriteFile(dir_ / "ads.sqd", area_.sqd);
    WriteFile(dir_ / "ads.sqi", area_.sqi);
    env_ = platform::NewPosixEnv("squish_tests");
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string DataName() const { return dir_.string() + "/ADS.SQD"; }
  AreaBytes Now() const { return {ReadFile(dir_ / "ads.sqd"), ReadFile(dir_ / "ads.sqi")}; }
  posting::PostResult Post() {
    trace_.lines.clear();
    return PostSquish(*env_, trace_, test_support::Outgoing(), DataName(), nullptr,
                      {.lock_wait_ms = 300});
  }

  fs::path dir_;
  AreaBytes area_;
  std::unique_ptr<platform::Env> env_;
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
    EXPECT_EQ(Now(), area_);
  }
  const posting::PostResult result = Post();
  EXPECT_EQ(result.status, posting::kPosted);
  EXPECT_EQ(result.number, 3u);
  const AreaBytes now = Now();
  EXPECT_EQ(test_reader::ReadArea(now.sqd, now.sqi).problems, std::vector<std::string>{});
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
  constexpr int kProcesses = 8;
  constexpr int kPostsEach = 40;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int posted = 0;
      try {
        const auto env = platform::NewPosixEnv("squish_tests");
        posting::NoTrace trace;
        posting::Message message = test_support::Outgoing();
        message.text.assign(3, std::string(70, static_cast<char>('a' + p)));
        for (int i = 0; i < kPostsEach; ++i) {
          const std::uint16_t status = PostSquish(*env, trace, message, DataName()).status;
          if (status == posting::kPosted) {
            ++posted;
          } else if (status != posting::kLockRefused) {
            ::_exit(200 + status);
          }
        }
      } catch (...) {
        ::_exit(255);
      }
      ::_exit(posted);
    }
    children.push_back(pid);
  }
  int posted = 0;
  for (pid_t pid : children) {
    int wstatus = 0;
    ASSERT_EQ(::waitpid(pid, &wstatus, 0), pid);
    ASSERT_TRUE(WIFEXITED(wstatus));
    ASSERT_LE(WEXITSTATUS(wstatus), kPostsEach) << "a posting failed other than by the lock";
    posted += WEXITSTATUS(wstatus);
  }
  EXPECT_GT(posted, 0);
  const AreaBytes now = Now();
  const test_reader::Area read = test_reader::ReadArea(now.sqd, now.sqi);
  EXPECT_EQ(read.problems, std::vector<std::string>{});
  EXPECT_EQ(read.messages.size(), 2u + static_cast<std::size_t>(posted));
  EXPECT_EQ(read.header.uid, 3u + static_cast<std::uint32_t>(posted));
}

}  // namespace
}  // namespace squish
