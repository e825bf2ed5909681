// PosixEnv's configuration store and claims on the real host: in-place
// rewrites (hard links, a directory the user cannot write), the atomic
// replacement's owner and permissions, stale temporary files, and a claim
// that excludes other processes across the replacement of its file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/file_claim.h"
#include "platform/file_replacement.h"
#include "platform/posix_env.h"
#include "testing/env_wrapper.h"
#include "tests/platform/child_process.h"
#include "tests/platform/scratch_dir.h"

namespace platform {
namespace {

// An unprivileged user and group for root's tests (nobody / nogroup).
constexpr uid_t kOtherUser = 65534;
constexpr gid_t kOtherGroup = 65534;

struct stat StatOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) ADD_FAILURE() << "stat " << path;
  return st;
}

class PosixStoreTest : public testing::Test {
 protected:
  DosError Replace(Env& env, const std::string& path, const std::string& bytes) {
    const std::vector<std::uint8_t> data(bytes.begin(), bytes.end());
    return ReplaceFileContents(env, path, data);
  }
  DosError Replace(const std::string& path, const std::string& bytes) {
    return Replace(*env_, path, bytes);
  }

  ScratchDir dir_;
  std::unique_ptr<Env> env_ = NewPosixEnv(PosixEnvOptions{});
};

TEST_F(PosixStoreTest, HardLinkedFileIsRewrittenInPlace) {
  dir_.Put("VOCERAL.CFG", "old content, longer than the new one");
  ASSERT_EQ(::link((dir_ / "VOCERAL.CFG").c_str(), (dir_ / "NODE2.CFG").c_str()), 0);
  const ino_t inode = StatOf(dir_ / "VOCERAL.CFG").st_ino;
  ASSERT_EQ(Replace(dir_ / "VOCERAL.CFG", "new"), kOk);
  EXPECT_EQ(ScratchDir::Read(dir_ / "NODE2.CFG"), "new");
  EXPECT_EQ(StatOf(dir_ / "VOCERAL.CFG").st_ino, inode);
  EXPECT_EQ(StatOf(dir_ / "VOCERAL.CFG").st_nlink, 2u);
  EXPECT_EQ(dir_.List(), (std::set<std::string>{"NODE2.CFG", "VOCERAL.CFG"}));
}

// The board user may write VOCERAL.CFG but not its directory. As root, the
// store runs in a child as an unprivileged user (root writes any directory).
TEST_F(PosixStoreTest, DirectoryWithoutWriteAccessRewritesAWritableFileInPlace) {
  dir_.Put("RO/VOCERAL.CFG", "previous, longer");
  dir_.Put("RO/LOCKED.CFG", "locked");
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown((dir_ / "RO/VOCERAL.CFG").c_str(), kOtherUser, kOtherGroup), 0);
    ::chmod(dir_.path().c_str(), 0755);
    ::chmod((dir_ / "RO").c_str(), 0755);
  } else {
    ::chmod((dir_ / "RO").c_str(), 0555);
  }
  ::chmod((dir_ / "RO/LOCKED.CFG").c_str(), 0444);
  const ino_t inode = StatOf(dir_ / "RO/VOCERAL.CFG").st_ino;
  const std::string report = RunInChild([&] {
    if (root && (::setgid(kOtherGroup) != 0 || ::setuid(kOtherUser) != 0)) return std::string("id");
    std::unique_ptr<Env> env = NewPosixEnv(PosixEnvOptions{});
    return std::to_string(DosNumber(Replace(*env, dir_ / "RO/voceral.cfg", "new"))) + " " +
           std::to_string(DosNumber(Replace(*env, dir_ / "RO/NEW.CFG", "n"))) + " " +
           std::to_string(DosNumber(Replace(*env, dir_ / "RO/LOCKED.CFG", "n")));
  });
  EXPECT_EQ(report, "0 5 5") << "in place; a new file and a read-only one refused";
  EXPECT_EQ(ScratchDir::Read(dir_ / "RO/VOCERAL.CFG"), "new");
  EXPECT_EQ(StatOf(dir_ / "RO/VOCERAL.CFG").st_ino, inode);
  EXPECT_EQ(ScratchDir::Read(dir_ / "RO/LOCKED.CFG"), "locked");
  EXPECT_EQ(dir_.List("RO"), (std::set<std::string>{"LOCKED.CFG", "VOCERAL.CFG"}));
}

// Root storing the board user's file: the new file is the user's again,
// with the old permissions, so the board can still write it.
TEST_F(PosixStoreTest, ReplacementKeepsTheOwnerGroupAndPermissions) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  dir_.Put("VOCERAL.CFG", "old");
  ASSERT_EQ(::chown((dir_ / "VOCERAL.CFG").c_str(), kOtherUser, kOtherGroup), 0);
  ASSERT_EQ(::chmod((dir_ / "VOCERAL.CFG").c_str(), 0640), 0);
  const ino_t inode = StatOf(dir_ / "VOCERAL.CFG").st_ino;
  ASSERT_EQ(Replace(dir_ / "VOCERAL.CFG", "new"), kOk);
  const struct stat st = StatOf(dir_ / "VOCERAL.CFG");
  EXPECT_NE(st.st_ino, inode) << "replaced atomically";
  EXPECT_EQ(st.st_uid, kOtherUser);
  EXPECT_EQ(st.st_gid, kOtherGroup);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(ScratchDir::Read(dir_ / "VOCERAL.CFG"), "new");
}

// The user's own file: whatever the umask leaves of a new file's
// permissions, the replacement ends with the old ones.
TEST_F(PosixStoreTest, ReplacementKeepsThePermissionsOfTheUsersOwnFile) {
  const mode_t saved_umask = ::umask(022);
  for (const mode_t mode : {0600, 0640, 0644, 0664, 0666}) {
    dir_.Put("VOCERAL.CFG", "old");
    ASSERT_EQ(::chmod((dir_ / "VOCERAL.CFG").c_str(), mode), 0);
    const ino_t inode = StatOf(dir_ / "VOCERAL.CFG").st_ino;
    ASSERT_EQ(Replace(dir_ / "VOCERAL.CFG", "new"), kOk);
    const struct stat st = StatOf(dir_ / "VOCERAL.CFG");
    EXPECT_NE(st.st_ino, inode) << "replaced atomically";
    EXPECT_EQ(st.st_mode & 07777, mode) << std::oct << mode;
  }
  ::umask(saved_umask);
}

// In a set-group-ID directory a new file takes the directory's group, not the
// program's: the replacement must still end in the old file's group.
TEST_F(PosixStoreTest, ReplacementInASetGroupIdDirectoryKeepsTheOldGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give the directory another group";
  dir_.MakeDir("SGID");
  ASSERT_EQ(::chown((dir_ / "SGID").c_str(), ::geteuid(), kOtherGroup), 0);
  ASSERT_EQ(::chmod((dir_ / "SGID").c_str(), 02775), 0);
  dir_.Put("SGID/VOCERAL.CFG", "old");
  ASSERT_EQ(::chown((dir_ / "SGID/VOCERAL.CFG").c_str(), ::geteuid(), ::getegid()), 0);
  ASSERT_EQ(Replace(dir_ / "SGID/VOCERAL.CFG", "new"), kOk);
  const struct stat st = StatOf(dir_ / "SGID/VOCERAL.CFG");
  EXPECT_EQ(st.st_uid, ::geteuid());
  EXPECT_EQ(st.st_gid, ::getegid());
  EXPECT_EQ(ScratchDir::Read(dir_ / "SGID/VOCERAL.CFG"), "new");
}

// The output of a command, or nullopt when it fails.
std::optional<std::string> CommandOutput(const std::string& command) {
  std::string output;
  FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  char buf[256];
  while (const std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) output.append(buf, n);
  if (::pclose(pipe) != 0) return std::nullopt;
  return output;
}

// A configuration with an access control list (the board's group and
// another user given rights beyond the permission bits), or with an
// extended attribute of its own: the replacement carries them over, with the
// exact permissions, and is still a new file.
TEST_F(PosixStoreTest, ReplacementKeepsAccessControlListsAndExtendedAttributes) {
  struct Case {
    const char* label;
    std::function<bool(const std::string& path)> arrange;  // false: not here
    std::function<std::string(const std::string& path)> look;
  };
  const Case cases[] = {
      {"AccessControlList",
       [](const std::string& path) {
         return CommandOutput("setfacl -m u:65534:rw-,g:65534:r-- '" + path + "'").has_value();
       },
       [](const std::string& path) {
         return CommandOutput("getfacl -c '" + path + "'").value_or("(no getfacl)");
       }},
      {"ExtendedAttribute",
       [](const std::string& path) {
         return ::setxattr(path.c_str(), "user.board", "node 2", 6, 0) == 0;
       },
       [](const std::string& path) {
         char value[32] = {};
         const ssize_t n = ::getxattr(path.c_str(), "user.board", value, sizeof value);
         return n < 0 ? std::string("(none)") : std::string(value, static_cast<std::size_t>(n));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string path = dir_ / "VOCERAL.CFG";
    ::unlink(path.c_str());
    dir_.Put("VOCERAL.CFG", "old");
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    if (!c.arrange(path)) {
      std::printf("[ skipped  ] %s: not available on this file system\n", c.label);
      continue;
    }
    const std::string before = c.look(path);
    const struct stat old = StatOf(path);
    ASSERT_EQ(Replace(path, "new"), kOk);
    const struct stat st = StatOf(path);
    EXPECT_NE(st.st_ino, old.st_ino) << "replaced atomically";
    EXPECT_EQ(st.st_mode & 07777, old.st_mode & 07777);
    EXPECT_EQ(c.look(path), before);
    EXPECT_EQ(ScratchDir::Read(path), "new");
  }
}

// A symbolic link planted under the temporary's name is never followed:
// without the claim the store is refused and the link left; with it the
// link itself is removed (never the file it points at) and the store made.
TEST_F(PosixStoreTest, ALinkUnderTheTemporaryNameIsNotFollowed) {
  for (const bool claim_held : {false, true}) {
    SCOPED_TRACE(claim_held ? "claim held" : "no claim");
    ScratchDir dir;
    dir.Put("VOCERAL.CFG", "old");
    dir.Put("VICTIM", "precious");
    const std::string planted = ".VOCERAL.CFG.tmp";
    ASSERT_EQ(::symlink((dir / "VICTIM").c_str(), (dir / planted).c_str()), 0);
    const std::vector<std::uint8_t> data = {'n', 'e', 'w'};
    const DosError stored =
        ReplaceFileContents(*env_, dir / "VOCERAL.CFG", data, nullptr, claim_held);
    EXPECT_EQ(stored, claim_held ? kOk : kFileExists);
    EXPECT_EQ(ScratchDir::Read(dir / "VOCERAL.CFG"), claim_held ? "new" : "old");
    EXPECT_EQ(ScratchDir::Read(dir / "VICTIM"), "precious");
    EXPECT_EQ(dir.List(), claim_held ? (std::set<std::string>{"VICTIM", "VOCERAL.CFG"})
                                     : (std::set<std::string>{planted, "VICTIM", "VOCERAL.CFG"}));
  }
}

// A host whose rename fails as on a full disk (ENOSPC).
class RenameFailsEnv : public test_doubles::EnvWrapper {
 public:
  using EnvWrapper::EnvWrapper;
  DosError RenameFile(std::string_view, std::string_view) override { return kShortWrite; }
};

// The configuration named as the run names it, relative to the current
// directory: every reason of the store names the file's full host path.
TEST_F(PosixStoreTest, ReasonsNameTheFullPathOfARelativeName) {
  struct Case {
    const char* label;
    bool read_only;  // the file refuses the store before anything is written
    bool rename_fails;
    DosError error;
    const char* operation;
  };
  const Case cases[] = {
      {"RenameFails", false, true, kShortWrite, "guardar"},
      {"ReadOnlyFile", true, false, kAccessDenied, "escribir"},
  };
  char saved[4096];
  ASSERT_NE(::getcwd(saved, sizeof saved), nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    dir_.Put("VOCERAL.CFG", "old");
    ::chmod((dir_ / "VOCERAL.CFG").c_str(), c.read_only ? 0444 : 0644);
    ASSERT_EQ(env_->SetCurrentDirectory(dir_.path()), kOk);
    RenameFailsEnv failing(*env_);
    Env& env = c.rename_fails ? static_cast<Env&>(failing) : *env_;
    const std::vector<std::uint8_t> bytes = {'n', 'e', 'w'};
    std::unique_ptr<PreparedReplacement> prepared;
    if (PrepareReplacement(env, "VOCERAL.CFG", bytes, &prepared) == kOk) {
      EXPECT_EQ(prepared->HostPath(), dir_ / "VOCERAL.CFG");
      prepared.reset();
    }
    Failure why;
    EXPECT_EQ(ReplaceFileContents(env, "VOCERAL.CFG", bytes, &why), c.error);
    EXPECT_EQ(why.operation, c.operation);
    EXPECT_EQ(why.path, dir_ / "VOCERAL.CFG");
    EXPECT_EQ(ScratchDir::Read(dir_ / "VOCERAL.CFG"), "old");
    ASSERT_EQ(::chdir(saved), 0);
  }
}

// What a second process gets when it claims the file (waiting 50 ms).
std::string ClaimFromOtherProcess(const std::string& path) {
  return RunInChild([&] {
    std::unique_ptr<Env> env = NewPosixEnv(PosixEnvOptions{});
    std::unique_ptr<FileClaim> claim;
    return std::to_string(DosNumber(ClaimFile(*env, path, 50, &claim)));
  });
}

// The claim excludes other processes while held, also after its holder has
// replaced the file (a lock on the old file alone would let a newcomer lock
// the new one), and ends with its object.
TEST_F(PosixStoreTest, ClaimExcludesOtherProcessesAcrossTheReplacement) {
  dir_.Put("VOCERAL.CFG", "old");
  const std::string path = dir_ / "VOCERAL.CFG";
  std::unique_ptr<FileClaim> claim;
  ASSERT_EQ(ClaimFile(*env_, dir_ / "voceral.cfg", 0, &claim), kOk);
  EXPECT_EQ(ClaimFromOtherProcess(path), "33");
  ASSERT_EQ(Replace(path, "new"), kOk);
  EXPECT_EQ(ClaimFromOtherProcess(path), "33") << "after the replacement";
  claim.reset();
  EXPECT_EQ(ClaimFromOtherProcess(path), "0");
  EXPECT_EQ(ClaimFromOtherProcess(dir_ / "NONE.CFG"), "2");
}

// The claim is the lock of its own descriptor: other descriptors of the
// file opened and closed beside it (reading the configuration) leave it,
// as classic record locks would not, and it follows every replacement, not
// just the first.
TEST_F(PosixStoreTest, TheClaimSurvivesOtherDescriptorsAndEveryReplacement) {
  dir_.Put("VOCERAL.CFG", "old");
  const std::string path = dir_ / "VOCERAL.CFG";
  std::unique_ptr<FileClaim> claim;
  ASSERT_EQ(ClaimFile(*env_, path, 0, &claim), kOk);
  std::unique_ptr<File> file;
  ASSERT_EQ(env_->Open(path, kOpenReadOnly, &file), kOk);
  ASSERT_EQ(file->Close(), kOk);
  EXPECT_EQ(ClaimFromOtherProcess(path), "33") << "after another descriptor's close";
  for (const std::string content : {"new", "newer", "newest"}) {
    ASSERT_EQ(Replace(path, content), kOk);
    EXPECT_EQ(ScratchDir::Read(path), content);
    EXPECT_EQ(ClaimFromOtherProcess(path), "33") << content;
  }
  claim.reset();
  EXPECT_EQ(ClaimFromOtherProcess(path), "0");
}

// A waiter that is granted the lock on a file replaced meanwhile claims the
// file the name leads to now.
TEST_F(PosixStoreTest, ClaimWaitsForTheHolderAndFollowsTheReplacement) {
  dir_.Put("VOCERAL.CFG", "old");
  const std::string path = dir_ / "VOCERAL.CFG";
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  if (holder == 0) {
    std::unique_ptr<Env> env = NewPosixEnv(PosixEnvOptions{});
    std::unique_ptr<FileClaim> claim;
    if (ClaimFile(*env, path, 0, &claim) != kOk) ::_exit(1);
    [[maybe_unused]] const ssize_t n = ::write(ready[1], "x", 1);
    ::usleep(200'000);
    const std::vector<std::uint8_t> data = {'n', 'e', 'w'};
    ::_exit(ReplaceFileContents(*env, path, data) == kOk ? 0 : 1);
  }
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  std::unique_ptr<FileClaim> claim;
  EXPECT_EQ(ClaimFile(*env_, path, 5000, &claim), kOk);
  EXPECT_EQ(ScratchDir::Read(path), "new") << "granted only after the holder stored";
  int status = 0;
  ::waitpid(holder, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(ClaimFromOtherProcess(path), "33");
  ::close(ready[0]);
  ::close(ready[1]);
}

}  // namespace
}  // namespace platform
