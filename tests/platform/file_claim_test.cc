// The claim over MemEnv's primitives: waiting for another process's claim,
// giving up at the deadline, and what a file that cannot be claimed gives.
#include "platform/file_claim.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/mem_env.h"

namespace platform {
namespace {

constexpr char kConfig[] = "/bbs/Voceral.cfg";

TEST(ClaimFileTest, WaitsForAnotherProcessAndSeesWhatItStored) {
  test_doubles::MemEnv env;
  env.AddFile(kConfig, "ours");
  std::unique_ptr<FileClaim> claim;
  env.HoldForeignClaim(kConfig);
  EXPECT_EQ(ClaimFile(env, "/BBS/VOCERAL.CFG", 500, &claim), kLockViolation);
  EXPECT_EQ(claim, nullptr);
  EXPECT_EQ(env.SleptMilliseconds(), 500) << "waited exactly the time given";
  EXPECT_EQ(env.OpenFileCount(), 0);

  test_doubles::MemEnv other;
  other.AddFile(kConfig, "ours");
  other.HoldForeignClaim(kConfig, 200, [&] { other.AddFile(kConfig, "theirs"); });
  ASSERT_EQ(ClaimFile(other, "/BBS/VOCERAL.CFG", 500, &claim), kOk);
  EXPECT_EQ(other.SleptMilliseconds(), 200);
  EXPECT_EQ(other.FileContents(kConfig), "theirs");
  EXPECT_TRUE(other.Claimed(kConfig));
  claim.reset();
  EXPECT_FALSE(other.Claimed(kConfig));
  EXPECT_EQ(other.OpenFileCount(), 0);
}

TEST(ClaimFileTest, WhatCannotBeClaimed) {
  struct Case {
    const char* label;
    const char* name;
    std::function<void(test_doubles::MemEnv&)> arrange;
    DosError error;
  };
  const Case cases[] = {
      {"Missing", "/bbs/none.cfg", nullptr, kFileNotFound},
      {"MissingDirectory", "/none/VOCERAL.CFG", nullptr, kPathNotFound},
      {"ADirectory", "/bbs", nullptr, kAccessDenied},
      {"NoLocks", kConfig, [](test_doubles::MemEnv& e) { e.SetLockingSupported(false); },
       kInvalidFunction},
      {"LockRefused", kConfig,
       [](test_doubles::MemEnv& e) {
         e.InjectFault({test_doubles::FileOp::kLock, "VOCERAL.CFG", 1, kSharingBufferExceeded, {}});
       },
       kSharingBufferExceeded},
      // Read-only: claimed through a file open for reading.
      {"ReadOnlyFile", kConfig, [](test_doubles::MemEnv& e) { e.SetReadOnly(kConfig, true); }, kOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    test_doubles::MemEnv env;
    env.AddFile(kConfig, "config");
    if (c.arrange) c.arrange(env);
    std::unique_ptr<FileClaim> claim;
    EXPECT_EQ(ClaimFile(env, c.name, 1000, &claim), c.error);
    EXPECT_EQ(claim != nullptr, c.error == kOk);
    EXPECT_EQ(env.SleptMilliseconds(), 0);
    claim.reset();
    EXPECT_EQ(env.OpenFileCount(), 0);
  }
}

}  // namespace
}  // namespace platform
