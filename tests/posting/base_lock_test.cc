// The base lock on the in-memory host: the trace lines and results of lock
// and unlock with and without byte-range locks, a foreign holder (waited
// for, within the bound), and refused unlocks.
#include "posting/base_lock.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "testing/mem_env.h"
#include "tests/hudson/base_fixture.h"

namespace posting {
namespace {

using hudson::test_support::TraceMessages;
using hudson::test_support::TracingKit;

constexpr char kPath[] = "/bbs/MSGINFO.BBS";
constexpr LockRange kRange{407, 1};
using Regions = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// MSGINFO.BBS open on a MemEnv, with a tracing kit.
class BaseLockTest : public ::testing::Test {
 protected:
  BaseLockTest() {
    env_.AddFile(kPath, std::string(406, '\0'));
    kit_ = TracingKit(env_);
    trace_ = std::make_unique<doorkit::KitTrace>(kit_);
    EXPECT_EQ(env_.Open(kPath, platform::kOpenReadWrite, &file_), platform::kOk);
  }

  test_doubles::MemEnv env_;
  doorkit::DoorKit kit_;
  std::unique_ptr<doorkit::KitTrace> trace_;
  std::unique_ptr<platform::File> file_;
  bool locked_ = false;
};

struct SharingCase {
  const char* name;
  bool locking_supported;
  bool foreign_holder;
  platform::DosError lock_result;
  Regions held_while_locked;
  std::vector<std::string> trace;
};

void PrintTo(const SharingCase& c, std::ostream* os) { *os << c.name; }

class LockAndUnlock : public BaseLockTest, public ::testing::WithParamInterface<SharingCase> {};

TEST_P(LockAndUnlock, ResultsAndTraceLines) {
  const SharingCase& c = GetParam();
  env_.SetLockingSupported(c.locking_supported);
  if (c.foreign_holder) env_.HoldForeignLock(kPath, 407, 1);
  env_.ClearOps();

  EXPECT_EQ(LockBase(env_, *trace_, *file_, kRange, 0, &locked_), c.lock_result);
  EXPECT_EQ(env_.HeldLocks(kPath), c.held_while_locked);
  EXPECT_EQ(locked_, !c.held_while_locked.empty());
  UnlockBase(*trace_, *file_, kRange);
  EXPECT_EQ(env_.HeldLocks(kPath), Regions{});
  EXPECT_EQ(TraceMessages(env_), c.trace);

  int lock_calls = 0;
  for (const test_doubles::OpRecord& op : env_.Ops())
    lock_calls += op.op == test_doubles::FileOp::kLock;
  EXPECT_EQ(lock_calls, 1) << "one attempt";
}

INSTANTIATE_TEST_SUITE_P(
    Sharing, LockAndUnlock,
    ::testing::Values(
        SharingCase{
            "present", true, false, platform::kOk, {{407, 1}}, {"Locking File", "UnLock File"}},
        SharingCase{"file_system_without_byte_range_locks",
                    false,
                    false,
                    platform::kOk,
                    {},
                    {"Lock - Share Not Detected!", "Unlock - Share Not Detected!"}},
        // Without a wait the refused lock is not retried and names no error
        // of its own; the unlock that follows finds nothing to release.
        SharingCase{"held_by_another_process",
                    true,
                    true,
                    platform::kLockViolation,
                    {},
                    {"Locking File", "UnLock File", "Unlock Error 33"}}),
    [](const ::testing::TestParamInfo<SharingCase>& info) { return std::string(info.param.name); });

TEST_F(BaseLockTest, RefusedUnlockIsTracedWithItsCode) {
  ASSERT_EQ(LockBase(env_, *trace_, *file_, kRange, 0, &locked_), platform::kOk);
  env_.InjectFault(hudson::test_support::FailAt(test_doubles::FileOp::kUnlock, "MSGINFO.BBS", 1,
                                                platform::kInvalidHandle));
  UnlockBase(*trace_, *file_, kRange);
  EXPECT_EQ(TraceMessages(env_),
            (std::vector<std::string>{"Locking File", "UnLock File", "Unlock Error 6"}));
}

TEST_F(BaseLockTest, OtherLockErrorsAreReturnedAsTheyAre) {
  env_.InjectFault(hudson::test_support::FailAt(test_doubles::FileOp::kLock, "MSGINFO.BBS", 1,
                                                platform::kAccessDenied));
  EXPECT_EQ(LockBase(env_, *trace_, *file_, kRange, 0, &locked_), platform::kAccessDenied);
  EXPECT_EQ(TraceMessages(env_), std::vector<std::string>{"Locking File"});
}

TEST_F(BaseLockTest, LockIsReleasedWhenItsTraceLineCannotBeWritten) {
  env_.InjectFault(hudson::test_support::FailAt(test_doubles::FileOp::kWrite, "DEBUG001.KVD", 1,
                                                platform::kWriteFault));
  try {
    static_cast<void>(LockBase(env_, *trace_, *file_, kRange, 0, &locked_));  // throws
    FAIL() << "expected FatalIoError";
  } catch (const platform::FatalIoError& e) {
    EXPECT_EQ(e.code(), platform::kWriteFault);
  }
  EXPECT_EQ(env_.HeldLocks(kPath), Regions{});
}

int LockAttempts(const test_doubles::MemEnv& env) {
  int calls = 0;
  for (const test_doubles::OpRecord& op : env.Ops()) calls += op.op == test_doubles::FileOp::kLock;
  return calls;
}

// Another program holds the lock for a moment: the writer waits for it, in
// pauses, up to its bound.
TEST_F(BaseLockTest, ALockHeldForAMomentIsWaitedFor) {
  env_.HoldForeignLock(kPath, 407, 1, /*release_after_ms=*/2000);
  env_.ClearOps();
  EXPECT_EQ(LockBase(env_, *trace_, *file_, kRange, 10000, &locked_), platform::kOk);
  EXPECT_TRUE(locked_);
  EXPECT_EQ(env_.HeldLocks(kPath), Regions({{407, 1}}));
  EXPECT_EQ(env_.SleptMilliseconds(), 2000);
  EXPECT_GT(LockAttempts(env_), 1);
  EXPECT_EQ(TraceMessages(env_),
            (std::vector<std::string>{"Lock held by another program, waiting up to 10000 ms",
                                      "Locking File", "Lock granted after 2000 ms"}));
}

TEST_F(BaseLockTest, ALockHeldBeyondTheWaitIsRefused) {
  env_.HoldForeignLock(kPath, 407, 1, /*release_after_ms=*/3000);
  EXPECT_EQ(LockBase(env_, *trace_, *file_, kRange, 1000, &locked_), platform::kLockViolation);
  EXPECT_FALSE(locked_);
  EXPECT_EQ(env_.SleptMilliseconds(), 1000);
  EXPECT_EQ(env_.HeldLocks(kPath), Regions{});
  EXPECT_EQ(TraceMessages(env_),
            (std::vector<std::string>{"Lock held by another program, waiting up to 1000 ms",
                                      "Locking File"}));
}

// A termination request ends the wait with nothing locked: each pause is a
// check point.
TEST_F(BaseLockTest, ATerminationRequestEndsTheWait) {
  env_.HoldForeignLock(kPath, 407, 1);
  env_.RequestTermination(15);
  EXPECT_THROW(static_cast<void>(LockBase(env_, *trace_, *file_, kRange, 10000, &locked_)),
               platform::RunExit);
  EXPECT_FALSE(locked_);
  EXPECT_EQ(env_.HeldLocks(kPath), Regions{});
}

// Only another holder's lock is waited for: a refusal of another kind (a
// full lock table) is returned at once.
TEST_F(BaseLockTest, OtherRefusalsAreNotWaitedFor) {
  env_.InjectFault(hudson::test_support::FailAt(test_doubles::FileOp::kLock, "MSGINFO.BBS", 1,
                                                platform::kSharingBufferExceeded));
  EXPECT_EQ(LockBase(env_, *trace_, *file_, kRange, 10000, &locked_),
            platform::kSharingBufferExceeded);
  EXPECT_EQ(env_.SleptMilliseconds(), 0);
}

}  // namespace
}  // namespace posting
