// Region locking on the in-memory host: the trace lines and results of lock
// and unlock with and without byte-range locks, a foreign holder, and
// refused unlocks.
#include "hudson/region_lock.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "testing/mem_env.h"
#include "tests/hudson/base_fixture.h"

namespace hudson {
namespace {

using test_support::TraceMessages;
using test_support::TracingKit;

constexpr char kPath[] = "/bbs/MSGINFO.BBS";
using Regions = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// MSGINFO.BBS open on a MemEnv, with a tracing kit.
class RegionLockTest : public ::testing::Test {
 protected:
  RegionLockTest() {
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

class LockAndUnlock : public RegionLockTest, public ::testing::WithParamInterface<SharingCase> {};

TEST_P(LockAndUnlock, ResultsAndTraceLines) {
  const SharingCase& c = GetParam();
  env_.SetLockingSupported(c.locking_supported);
  if (c.foreign_holder) env_.HoldForeignLock(kPath, 407, 1);
  env_.ClearOps();

  EXPECT_EQ(LockFileRegion(*trace_, *file_, 407, 1, &locked_), c.lock_result);
  EXPECT_EQ(env_.HeldLocks(kPath), c.held_while_locked);
  EXPECT_EQ(locked_, !c.held_while_locked.empty());
  UnlockFileRegion(*trace_, *file_, 407, 1);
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
        // The refused lock is not retried and names no error of its own; the
        // unlock that follows finds nothing to release.
        SharingCase{"held_by_another_process",
                    true,
                    true,
                    platform::kLockViolation,
                    {},
                    {"Locking File", "UnLock File", "Unlock Error 33"}}),
    [](const ::testing::TestParamInfo<SharingCase>& info) { return std::string(info.param.name); });

TEST_F(RegionLockTest, RefusedUnlockIsTracedWithItsCode) {
  ASSERT_EQ(LockFileRegion(*trace_, *file_, 407, 1, &locked_), platform::kOk);
  env_.InjectFault(test_support::FailAt(test_doubles::FileOp::kUnlock, "MSGINFO.BBS", 1,
                                        platform::kInvalidHandle));
  UnlockFileRegion(*trace_, *file_, 407, 1);
  EXPECT_EQ(TraceMessages(env_),
            (std::vector<std::string>{"Locking File", "UnLock File", "Unlock Error 6"}));
}

TEST_F(RegionLockTest, OtherLockErrorsAreReturnedAsTheyAre) {
  env_.InjectFault(
      test_support::FailAt(test_doubles::FileOp::kLock, "MSGINFO.BBS", 1, platform::kAccessDenied));
  EXPECT_EQ(LockFileRegion(*trace_, *file_, 407, 1, &locked_), platform::kAccessDenied);
  EXPECT_EQ(TraceMessages(env_), std::vector<std::string>{"Locking File"});
}

TEST_F(RegionLockTest, LockIsReleasedWhenItsTraceLineCannotBeWritten) {
  env_.InjectFault(
      test_support::FailAt(test_doubles::FileOp::kWrite, "DEBUG001.KVD", 1, platform::kWriteFault));
  try {
    static_cast<void>(LockFileRegion(*trace_, *file_, 407, 1, &locked_));  // throws
    FAIL() << "expected FatalIoError";
  } catch (const platform::FatalIoError& e) {
    EXPECT_EQ(e.code(), platform::kWriteFault);
  }
  EXPECT_EQ(env_.HeldLocks(kPath), Regions{});
}

}  // namespace
}  // namespace hudson
