// The configuration store over MemEnv's primitives: which way it stores,
// what each failure leaves, the two steps, stale temporary files and the
// claim carried over to the new file.
#include "platform/file_replacement.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/file_claim.h"
#include "testing/mem_env.h"

namespace platform {
namespace {

// Each test builds its own MemEnv, arranges files and faults in it, runs a replacement and reads
// back listing, contents and claims. The file id tells the two successful ways apart: a rename
// puts a new file under the name, a rewrite keeps the old one. Some tests store in one call
// through ReplaceFileContents; the others hold a PreparedReplacement, which lets them look at the
// state between PrepareReplacement and Commit.
constexpr char kConfig[] = "/bbs/Voceral.cfg";

// The span only views the text and copies nothing, so the text must outlive it. The callers here
// pass string literals or pointers to them.
std::span<const std::uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Uses EXPECT because a gtest ASSERT cannot return from a function with a result. A failed Inspect
// marks the test failed, but the caller still gets an id and goes on.
FileId IdAt(test_doubles::MemEnv& env, const std::string& path) {
  FileStatus status;
  EXPECT_EQ(env.Inspect(path, &status), kOk);
  return status.id;
}

// kRenamed expects new content under a new id, kInPlace new content under the same id. kRefused
// expects the old content, and the id is then not compared.
enum class Way { kRenamed, kInPlace, kRefused };

struct StoreCase {
  // Becomes part of the gtest name, so it must be unique in the table and hold only letters,
  // digits and underscores.
  const char* label;
  const char* name;
  // Runs after the common file and directory are added and before the state is recorded. Null
  // means nothing more to arrange.
  std::function<void(test_doubles::MemEnv&)> arrange;
  DosError error;
  Way way;
};

class StoreTest : public testing::TestWithParam<StoreCase> {};

TEST_P(StoreTest, StoresOneWayOrLeavesEverythingAsItWas) {
  const StoreCase& c = GetParam();
  test_doubles::MemEnv env;
  env.AddFile(kConfig, "old content");
  env.AddDirectory("/bbs/DIR");
  if (c.arrange) c.arrange(env);
  const std::vector<std::string> files_before = env.FilePaths();
  const FileId id_before = IdAt(env, kConfig);

  Failure why;
  EXPECT_EQ(ReplaceFileContents(env, c.name, Bytes("new"), &why), c.error);
  EXPECT_EQ(why.code, c.error);
  if (c.error != kOk) {
    EXPECT_FALSE(why.path.empty()) << DescribeFailure(why);
  }
  // Holds for successful stores too: storing as /BBS/VOCERAL.CFG must keep the entry spelled
  // /bbs/Voceral.cfg, so the listing does not change.
  EXPECT_EQ(env.FilePaths(), files_before) << "no temporary file left";
  EXPECT_EQ(env.FileContents(kConfig), c.way == Way::kRefused ? "old content" : "new");
  if (c.way != Way::kRefused) {
    // Compares two truth values: an equal id is required for kInPlace and an unequal one for
    // kRenamed.
    EXPECT_EQ(IdAt(env, kConfig) == id_before, c.way == Way::kInPlace);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StoreTest,
    testing::Values(
        StoreCase{"RenamedUnderTheExistingSpelling", "/BBS/VOCERAL.CFG", nullptr, kOk,
                  Way::kRenamed},
        StoreCase{"DirectoryWithoutRoomForANewFile", "/bbs/voceral.cfg",
                  [](test_doubles::MemEnv& e) { e.SetReadOnly("/bbs", true); }, kOk, Way::kInPlace},
        StoreCase{"AttributesANewFileCannotCarry", "/bbs/voceral.cfg",
                  [](test_doubles::MemEnv& e) { e.SetAttributesUncopyable(kConfig); }, kOk,
                  Way::kInPlace},
        StoreCase{"ReadOnlyFile", "/bbs/voceral.cfg",
                  [](test_doubles::MemEnv& e) { e.SetReadOnly(kConfig, true); }, kAccessDenied,
                  Way::kRefused},
        StoreCase{"ADirectory", "/bbs/dir", nullptr, kAccessDenied, Way::kRefused},
        StoreCase{"MissingDirectory", "/bbs/none/VOCERAL.CFG", nullptr, kPathNotFound,
                  Way::kRefused},
        StoreCase{"DiskFullWritingTheNewFile", "/bbs/voceral.cfg",
                  [](test_doubles::MemEnv& e) {
                    // This fault carries kOk with a size of 1 instead of an error. Since "new" has
                    // 3 bytes, a write that succeeds only in part must still end as kShortWrite.
                    e.InjectFault({test_doubles::FileOp::kWrite, "", 1, kOk, std::size_t{1}});
                  },
                  kShortWrite, Way::kRefused},
        StoreCase{"SyncOfTheNewFileFails", "/bbs/voceral.cfg",
                  [](test_doubles::MemEnv& e) {
                    // The old content can survive this only if the sync comes before the rename.
                    e.InjectFault({test_doubles::FileOp::kSync, "", 1, kWriteFault, {}});
                  },
                  kWriteFault, Way::kRefused},
        StoreCase{
            "RenameFails", "/bbs/voceral.cfg",
            [](test_doubles::MemEnv& e) {
              // The error code decides what follows a failed rename: kGeneralFailure ends the
              // store, while kSharingViolation in the next case leads to a rewrite in place.
              e.InjectFault({test_doubles::FileOp::kRename, "VOCERAL.CFG", 1, kGeneralFailure, {}});
            },
            kGeneralFailure, Way::kRefused},
        // A host that will not rename over the file (Windows, while another
        // program holds it open without delete sharing).
        StoreCase{"RenameRefusedOverTheFile", "/bbs/voceral.cfg",
                  [](test_doubles::MemEnv& e) {
                    e.InjectFault(
                        {test_doubles::FileOp::kRename, "VOCERAL.CFG", 1, kSharingViolation, {}});
                  },
                  kOk, Way::kInPlace},
        StoreCase{
            "InPlaceTargetCannotBeOpened", "/bbs/voceral.cfg",
            [](test_doubles::MemEnv& e) {
              // The read-only directory leaves the rewrite in place as the only way, so when that
              // open fails too, its own error is what the caller gets.
              e.SetReadOnly("/bbs", true);
              e.InjectFault({test_doubles::FileOp::kOpen, "VOCERAL.CFG", 1, kSharingViolation, {}});
            },
            kSharingViolation, Way::kRefused}),
    [](const testing::TestParamInfo<StoreCase>& info) { return info.param.label; });

// A read-only directory still allows rewriting an existing file, but a missing one has nothing to
// rewrite, hence kAccessDenied. The new file takes the spelling given, below the directory's own
// spelling.
TEST(StoreTest, MakesAMissingFileAndRefusesOneInADirectoryWithoutRoom) {
  test_doubles::MemEnv env;
  env.AddDirectory("/bbs");
  ASSERT_EQ(ReplaceFileContents(env, "/BBS/New.Cfg", Bytes("n")), kOk);
  EXPECT_EQ(env.FileContents("/bbs/New.Cfg"), "n");
  env.SetReadOnly("/bbs", true);
  EXPECT_EQ(ReplaceFileContents(env, "/bbs/other.cfg", Bytes("n")), kAccessDenied);
  EXPECT_EQ(env.FilePaths(), std::vector<std::string>{"/bbs/New.Cfg"});
}

// Prepare writes and syncs the new file and changes nothing else; an
// uncommitted replacement is abandoned without a trace; Commit makes the
// new content durable (a power cut right after keeps it).
TEST(PreparedStoreTest, PrepareDoesTheWorkCommitMakesItCount) {
  for (const bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "committed" : "abandoned");
    test_doubles::MemEnv env;
    env.AddFile(kConfig, "old content");
    ASSERT_EQ(env.SetCurrentDirectory("/bbs"), kOk);
    std::unique_ptr<PreparedReplacement> prepared;
    ASSERT_EQ(PrepareReplacement(env, "voceral.cfg", Bytes("new"), &prepared), kOk);
    EXPECT_EQ(prepared->HostPath(), kConfig);
    EXPECT_EQ(env.FileContents(kConfig), "old content");
    EXPECT_EQ(env.FilePaths(), (std::vector<std::string>{"/bbs/.Voceral.cfg.tmp", kConfig}));
    if (commit) {
      ASSERT_EQ(prepared->Commit(), kOk);
      env.PowerCut();
    } else {
      prepared.reset();
    }
    EXPECT_EQ(env.FileContents(kConfig), commit ? "new" : "old content");
    EXPECT_EQ(env.FilePaths(), std::vector<std::string>{kConfig});
  }
}

// The one temporary name, taken by a store that never reached its rename
// (its run was killed): a caller that holds the file's claim removes it and
// stores; any other leaves it alone, as it may be another writer's at work,
// and is refused with its reason, the old file untouched. Other names are
// never touched.
TEST(PreparedStoreTest, OnlyAHolderOfTheClaimRemovesATemporaryLeftBehind) {
  for (const bool claim_held : {false, true}) {
    SCOPED_TRACE(claim_held ? "claim held" : "no claim");
    test_doubles::MemEnv env;
    env.AddFile(kConfig, "old");
    env.AddFile("/bbs/.Voceral.cfg.tmp", "half");
    env.AddFile("/bbs/.Voceral.cfg.4242.0.tmp", "other");
    Failure why;
    const DosError stored = ReplaceFileContents(env, kConfig, Bytes("new"), &why, claim_held);
    EXPECT_EQ(env.FileContents("/bbs/.Voceral.cfg.4242.0.tmp"), "other");
    if (claim_held) {
      EXPECT_EQ(stored, kOk);
      EXPECT_EQ(env.FileContents(kConfig), "new");
      EXPECT_FALSE(env.FileExistsAt("/bbs/.Voceral.cfg.tmp"));
    } else {
      EXPECT_EQ(stored, kFileExists);
      EXPECT_EQ(why.detail, "otro programa esta guardando el archivo");
      EXPECT_EQ(env.FileContents(kConfig), "old");
      EXPECT_EQ(env.FileContents("/bbs/.Voceral.cfg.tmp"), "half");
    }
  }
}

// The claim of this process on the replaced file goes over to the new file
// at Commit, however the store stores and whether it starts from the name or
// from the claim's own status; a second claim stays out throughout, and the
// claim's status keeps describing the file the name leads to.
TEST(PreparedStoreTest, TheClaimGoesOverToTheNewFile) {
  for (const bool in_place : {false, true}) {
    for (const bool from_claim : {false, true}) {
      SCOPED_TRACE(std::string(in_place ? "in place" : "renamed") +
                   (from_claim ? ", from the claim" : ", from the name"));
      test_doubles::MemEnv env;
      env.AddFile(kConfig, "old");
      // Attributes that cannot be copied force the rewrite in place, as in the StoreTest table.
      if (in_place) env.SetAttributesUncopyable(kConfig);
      std::unique_ptr<FileClaim> claim;
      ASSERT_EQ(ClaimFile(env, kConfig, 0, &claim), kOk);
      // The second round starts from a claim that has already gone through one Commit, so a claim
      // or status still tied to the replaced file would show here.
      for (const char* content : {"new", "newer"}) {
        std::unique_ptr<PreparedReplacement> prepared;
        ASSERT_EQ(from_claim ? PrepareReplacement(env, claim->status(), Bytes(content), &prepared)
                             : PrepareReplacement(env, kConfig, Bytes(content), &prepared),
                  kOk);
        ASSERT_EQ(prepared->Commit(), kOk);
        EXPECT_EQ(env.FileContents(kConfig), content);
        EXPECT_TRUE(env.Claimed(kConfig)) << content;
        FileStatus now;
        ASSERT_EQ(env.Inspect(kConfig, &now), kOk);
        // After a rename the name leads to a file with another id, so the claim's status has to be
        // refreshed by Commit, not just its lock.
        EXPECT_EQ(claim->status().id, now.id) << content;
        EXPECT_EQ(claim->status().links, now.links) << content;
        EXPECT_EQ(claim->status().host_path, now.host_path) << content;
        std::unique_ptr<FileClaim> second;
        EXPECT_EQ(ClaimFile(env, kConfig, 0, &second), kLockViolation);
      }
      claim.reset();
      EXPECT_FALSE(env.Claimed(kConfig));
      // The replacements ended with their loop rounds and the claim was the last holder, so a
      // handle still open here would be a leak from either.
      EXPECT_EQ(env.OpenFileCount(), 0);
    }
  }
}

}  // namespace
}  // namespace platform
