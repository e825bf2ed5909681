// PostMsg on the real host against a second process: a child holding a
// classic POSIX write lock on byte 407 of MSGINFO.BBS makes a posting that
// may not wait give up with status 7 and leave the base untouched; once the
// child is gone the posting goes through, and a posting that may wait takes
// the lock as soon as the child lets it go.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "hudson/dump/base_dump.h"
#include "hudson/post_msg.h"
#include "platform/posix_env.h"
#include "tests/hudson/base_fixture.h"
#include "tests/hudson/post_fixture.h"
#include "tests/platform/posix_lock_holder.h"

namespace hudson {
namespace {

namespace fs = std::filesystem;
using test_support::BaseBytes;
using test_support::Lines;
using ::test_support::LockHolder;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

BaseBytes ReadBaseAt(const fs::path& dir) {
  const auto& n = test_support::BaseFileNames();
  return {ReadFile(dir / n[0]), ReadFile(dir / n[1]), ReadFile(dir / n[2]), ReadFile(dir / n[3]),
          ReadFile(dir / n[4])};
}

class PosixLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "hudson-lock-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    dir_ = templ;
    base_ = test_support::BuildBase(test_support::SampleMessages());
    const auto& n = test_support::BaseFileNames();
    const std::string* files[] = {&base_.info, &base_.idx, &base_.hdr, &base_.txt, &base_.toidx};
    for (std::size_t i = 0; i < n.size(); ++i) WriteFile(dir_ / n[i], *files[i]);

    env_ = platform::NewPosixEnv("hudson_tests");
    kit_.env = env_.get();
    kit_.tracing = true;
    kit_.trace_dir = dir_.string() + "/";
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::uint16_t Post(int lock_wait_ms = 0) {
    doorkit::KitTrace trace(kit_);
    return PostMsg(*env_, trace, test_support::Outgoing(), dir_.string() + "/", nullptr,
                   posting::UpdateOptions{.lock_wait_ms = lock_wait_ms})
        .status;
  }
  Lines Trace() const {
    Lines lines;
    const std::string log = ReadFile(dir_ / "DEBUG001.KVD");
    for (std::size_t at = 0; at < log.size();) {
      const std::size_t end = log.find("\r\n", at);
      if (end == std::string::npos || end < at + 27) break;
      lines.push_back(log.substr(at + 27, end - at - 27));
      at = end + 2;
    }
    return lines;
  }

  fs::path dir_;
  BaseBytes base_;
  std::unique_ptr<platform::Env> env_;
  doorkit::DoorKit kit_;
};

TEST_F(PosixLockTest, ALockHeldForAMomentIsWaitedForAndThePostingGoesThrough) {
  LockHolder holder(dir_ / "MSGINFO.BBS", 407);
  ASSERT_TRUE(holder.locked());
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    holder.Release();
  });
  EXPECT_EQ(Post(10000), kPosted);
  release.join();
  const Lines trace = Trace();
  EXPECT_NE(
      std::find(trace.begin(), trace.end(), "Lock held by another program, waiting up to 10000 ms"),
      trace.end());
  EXPECT_NE(std::find(trace.begin(), trace.end(), "Returned 0"), trace.end());
  EXPECT_EQ(ReadBaseAt(dir_).hdr.size(), base_.hdr.size() + MsgHdrRecord::kSize);
}

TEST_F(PosixLockTest, LockHeldByAnotherProcessGivesStatus7AndAnUntouchedBase) {
  {
    LockHolder holder(dir_ / "MSGINFO.BBS", 407);
    ASSERT_TRUE(holder.locked());
    EXPECT_EQ(Post(), kLockRefused);
    const std::string info = dir_.string() + "/MSGINFO.BBS";
    EXPECT_EQ(Trace(),
              (Lines{"Message Base Location : " + dir_.string() + "/", "Locking Message Base",
                     "Locking File", "Returned 33", "Posting failed: status 7"}));
    EXPECT_EQ(ReadBaseAt(dir_), base_);
  }
  // The holder is gone: the same posting now goes through.
  EXPECT_EQ(Post(), kPosted);
  const BaseBytes now = ReadBaseAt(dir_);
  EXPECT_EQ(now.idx, base_.idx + std::string("\x04\x00\x05", 3));
  EXPECT_EQ(now.txt, base_.txt + test_support::TextBlock(test_support::kProgramId));
}

TEST_F(PosixLockTest, LockOnAnotherByteDoesNotStopThePosting) {
  LockHolder holder(dir_ / "MSGINFO.BBS", 0);
  ASSERT_TRUE(holder.locked());
  EXPECT_EQ(Post(), kPosted);
}

// Several processes posting to one base at once: every posting either goes
// through or is refused whole, so the base stays consistent and grows by
// exactly the postings that reported success.
TEST_F(PosixLockTest, ConcurrentWritersKeepTheBaseConsistent) {
  constexpr int kProcesses = 8;
  constexpr int kPostsEach = 40;
  const std::string base_dir = dir_.string() + "/";
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int posted = 0;
      try {
        const auto env = platform::NewPosixEnv("hudson_tests");
        doorkit::DoorKit kit;
        kit.env = env.get();
        doorkit::KitTrace trace(kit);
        posting::Message message = test_support::Outgoing();
        message.board = static_cast<std::uint8_t>(1 + p);
        // 17 + 4 x 80 bytes: two blocks per message.
        message.text.assign(4, test_support::Line(80, static_cast<char>('a' + p)));
        for (int i = 0; i < kPostsEach; ++i) {
          const std::uint16_t status = PostMsg(*env, trace, message, base_dir).status;
          if (status == kPosted) {
            ++posted;
          } else if (status != kLockRefused) {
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

  const auto env = platform::NewPosixEnv("hudson_tests");
  EXPECT_EQ(CheckBase(*env, base_dir), std::vector<std::string>{});
  const BaseBytes now = ReadBaseAt(dir_);
  EXPECT_EQ(now.hdr.size(), base_.hdr.size() + static_cast<std::size_t>(posted) * 187);
  EXPECT_EQ(now.txt.size(), base_.txt.size() + static_cast<std::size_t>(posted) * 2 * 256);
}

}  // namespace
}  // namespace hudson
