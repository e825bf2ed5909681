// PostMsg on the real host against a second process: a child holding a
// classic POSIX write lock on byte 407 of MSGINFO.BBS makes a posting that
// may not wait give up with status 7 and leave the base untouched; once the
// child is gone the posting goes through, and a posting that may wait takes
// the lock as soon as the child lets it go.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "hudson/dump/base_dump.h"
#include "hudson/post_msg.h"
#include "tests/formats/posix_lock_harness.h"
#include "tests/hudson/base_fixture.h"
#include "tests/hudson/post_fixture.h"
#include "tests/platform/posix_lock_holder.h"

namespace hudson {
namespace {

namespace fs = std::filesystem;
using format_test::ReadHostFile;
using test_support::BaseBytes;
using test_support::Lines;
using ::test_support::LockHolder;

BaseBytes ReadBaseAt(const fs::path& dir) {
  const auto& n = test_support::BaseFileNames();
  return {ReadHostFile(dir / n[0]), ReadHostFile(dir / n[1]), ReadHostFile(dir / n[2]),
          ReadHostFile(dir / n[3]), ReadHostFile(dir / n[4])};
}

class PosixLockTest : public format_test::PosixLockTest {
 protected:
  PosixLockTest() : format_test::PosixLockTest("hudson_tests") {}
  void SetUp() override {
    format_test::PosixLockTest::SetUp();
    base_ = test_support::BuildBase(test_support::SampleMessages());
    const auto& n = test_support::BaseFileNames();
    WriteArea({{n[0], base_.info},
               {n[1], base_.idx},
               {n[2], base_.hdr},
               {n[3], base_.txt},
               {n[4], base_.toidx}});
    kit_.env = env_.get();
    kit_.tracing = true;
    kit_.trace_dir = dir_.string() + "/";
  }

  std::uint16_t Post(int lock_wait_ms = 0) {
    doorkit::KitTrace trace(kit_);
    return PostMsg(*env_, trace, test_support::Outgoing(), dir_.string() + "/", nullptr,
                   posting::UpdateOptions{.lock_wait_ms = lock_wait_ms})
        .status;
  }
  Lines Trace() const {
    Lines lines;
    const std::string log = ReadHostFile(dir_ / "DEBUG001.KVD");
    for (std::size_t at = 0; at < log.size();) {
      const std::size_t end = log.find("\r\n", at);
      if (end == std::string::npos || end < at + 27) break;
      lines.push_back(log.substr(at + 27, end - at - 27));
      at = end + 2;
    }
    return lines;
  }

  BaseBytes base_;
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
  const std::string base_dir = dir_.string() + "/";
  const int posted = PostConcurrently(8, 40, [&](platform::Env& env, int p, int) {
    doorkit::DoorKit kit;
    kit.env = &env;
    doorkit::KitTrace trace(kit);
    posting::Message message = test_support::Outgoing();
    message.board = static_cast<std::uint8_t>(1 + p);
    // 17 + 4 x 80 bytes: two blocks per message.
    message.text.assign(4, test_support::Line(80, static_cast<char>('a' + p)));
    return PostMsg(env, trace, message, base_dir).status;
  });
  EXPECT_GT(posted, 0);

  EXPECT_EQ(CheckBase(*env_, base_dir), std::vector<std::string>{});
  const BaseBytes now = ReadBaseAt(dir_);
  EXPECT_EQ(now.hdr.size(), base_.hdr.size() + static_cast<std::size_t>(posted) * 187);
  EXPECT_EQ(now.txt.size(), base_.txt.size() + static_cast<std::size_t>(posted) * 2 * 256);
}

}  // namespace
}  // namespace hudson
