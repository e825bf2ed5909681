// PostJam on the real host against a second process: a child holding a
// classic POSIX write lock on byte 0 of the .JHR file makes the posting give
// up with status 7 and leave the base untouched; once the child is gone the
// posting goes through; concurrent posting processes keep the base
// consistent.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "jam/post_msg.h"
#include "platform/posix_env.h"
#include "tests/jam/jam_fixture.h"
#include "tests/jam/post_fixture.h"
#include "tests/platform/posix_lock_holder.h"

namespace jam {
namespace {

namespace fs = std::filesystem;
using test_support::JamBytes;
using ::test_support::LockHolder;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

class PosixJamLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "jam-lock-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    dir_ = templ;
    base_ = test_support::BuildJamBase(test_support::SampleJamMessages());
    WriteFile(dir_ / "general.jhr", base_.jhr);
    WriteFile(dir_ / "general.jdt", base_.jdt);
    WriteFile(dir_ / "general.jdx", base_.jdx);
    env_ = platform::NewPosixEnv("jam_tests");
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string HeaderName() const { return dir_.string() + "/GENERAL.JHR"; }
  JamBytes Now() const {
    return {ReadFile(dir_ / "general.jhr"), ReadFile(dir_ / "general.jdt"),
            ReadFile(dir_ / "general.jdx")};
  }
  posting::PostResult Post() {
    trace_.lines.clear();
    // A single attempt: these cases are of a lock held for longer than
    // any wait (the wait itself is tested with the base lock).
    return PostJam(*env_, trace_, test_support::Outgoing(), HeaderName(), nullptr,
                   posting::UpdateOptions{.lock_wait_ms = 0});
  }

  fs::path dir_;
  JamBytes base_;
  std::unique_ptr<platform::Env> env_;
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
    EXPECT_EQ(Now(), base_);
  }
  // The holder is gone: the same posting now goes through.
  const posting::PostResult result = Post();
  EXPECT_EQ(result.status, posting::kPosted);
  EXPECT_EQ(result.number, 4u);
  EXPECT_EQ(test_support::ReadJamBase(Now()).problems, std::vector<std::string>{});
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
  constexpr int kProcesses = 8;
  constexpr int kPostsEach = 40;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int posted = 0;
      try {
        const auto env = platform::NewPosixEnv("jam_tests");
        posting::NoTrace trace;
        posting::Message message = test_support::Outgoing();
        message.text.assign(3, std::string(70, static_cast<char>('a' + p)));
        for (int i = 0; i < kPostsEach; ++i) {
          const std::uint16_t status = PostJam(*env, trace, message, HeaderName()).status;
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
  const test_support::ReadBase read = test_support::ReadJamBase(Now());
  EXPECT_EQ(read.problems, std::vector<std::string>{});
  EXPECT_EQ(read.messages.size(), 3u + static_cast<std::size_t>(posted));
  EXPECT_EQ(read.fixed.mod_counter, 41u + static_cast<std::uint32_t>(posted));
}

}  // namespace
}  // namespace jam
