// MemEnv: an in-memory Env for tests. Files and directories live in a map;
// the clock is pinned; console output is captured; sharing support, foreign
// locks and termination requests are set by the test; and any single
// operation can be made to fail with a chosen DOS error number, or to read or
// write fewer bytes than asked.
//
// Paths inside MemEnv are absolute, "/"-separated host paths ("/bbs/msg/
// MSGINFO.BBS"). Names given to the Env interface are resolved exactly like
// PosixEnv does: "\" or "/" separators, exact spelling first, else the first
// entry in sorted order equal ignoring ASCII case. The current directory
// starts as "/" (set it with SetCurrentDirectory); the clock starts pinned at
// 2000-01-01 00:00:00.00; the executable path starts unknown
// (GetExecutablePath fails with kFileNotFound until SetExecutablePath).
//
// Files behave as on a POSIX host: an open file keeps its data even when its
// entry is replaced or removed; Seek beyond the end is allowed and a write
// there fills the gap with zeros; Read at the end returns 0 bytes and kOk.
// RenameFile moves the file (open files keep it); a read-only directory
// refuses new entries and renames. Region locks belong to the file, so
// they follow it through a rename. Hard links are not modelled.
// Durability is kept apart from content, so that PowerCut can show what
// an unsynced update loses.
#ifndef VOCERAL_TESTING_MEM_ENV_H_
#define VOCERAL_TESTING_MEM_ENV_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"

namespace test_doubles {
using platform::Color;
using platform::Console;
using platform::DateTime;
using platform::DosError;
using platform::EntryKind;
using platform::Env;
using platform::File;
using platform::FileStatus;
using platform::kGeneralFailure;
using platform::OpenMode;

// The operations a fault can target. Each call on the Env or a File counts as
// one operation of its kind.
enum class FileOp {
  kOpen,
  kCreate,
  kRead,
  kWrite,
  kSeek,
  kTell,
  kSize,
  kAtEnd,
  kTruncate,
  kSync,
  kClose,
  kLock,
  kUnlock,
  kFindFirst,
  kInspect,         // Env::Inspect
  kList,            // Env::ListDirectory
  kRename,          // Env::RenameFile (matched by the new name)
  kCopyAttributes,  // Env::CopyAttributes (matched by the file given them)
  kRemove,          // Env::RemoveFile
  kSyncEntry,       // Env::SyncEntry
  kActAsOwner,      // Env::ActAsOwnerOf
};

// One operation as MemEnv saw it, in call order.
struct OpRecord {
  FileOp op;
  std::string path;  // resolved host path of the file ("" when unresolved)
};

// A fault: the `occurrence`-th (1-based) operation of kind `op` on a file
// whose last path component equals `file_name` ignoring case (any file when
// empty) fails. With short_count set, a kRead/kWrite instead transfers only
// that many bytes and returns kOk (a short read or write); otherwise the
// operation returns `error` and has no effect.
struct Fault {
  FileOp op = FileOp::kRead;
  std::string file_name;
  int occurrence = 1;
  DosError error = kGeneralFailure;
  std::optional<std::size_t> short_count;
};

class MemEnv : public Env {
 public:
  MemEnv();
  ~MemEnv() override;

  // --- Test set-up and inspection ------------------------------------------
  // Adds (or replaces) a file with the given content; parent directories are
  // created as needed.
  void AddFile(const std::string& path, std::string_view bytes);
  void AddFile(const std::string& path, const std::vector<std::uint8_t>& bytes);
  void AddDirectory(const std::string& path);
  void Remove(const std::string& path);
  bool FileExistsAt(const std::string& path) const;
  bool DirectoryExistsAt(const std::string& path) const;
  // Content of a file by exact host path; nullopt when there is none.
  std::optional<std::string> FileContents(const std::string& path) const;
  // All file paths, sorted.
  std::vector<std::string> FilePaths() const;
  // A read-only file refuses opens for writing and Create with kAccessDenied
  // (and Inspect shows it read-only); a read-only directory refuses creating entries in it.
  void SetReadOnly(const std::string& path, bool read_only);
  // The file at `path` belongs to a user that is neither the run's nor root
  // (File::BelongsToThisUser says false).
  void GiveToAnotherUser(const std::string& path);

  void SetNow(const DateTime& now);
  void SetEnv(const std::string& name, const std::string& value);
  void SetExecutablePath(const std::string& path);
  // Makes every later GetCurrentDirectory fail with `error` (kOk: works again).
  void FailCurrentDirectory(DosError error);
  // The current directory as a host path (never fails).
  const std::string& CurrentDirectoryPath() const;

  // Console output as written (code page 437 bytes, "^C" included), and the
  // error stream.
  const std::string& ConsoleOutput() const;
  const std::string& ErrorOutput() const;
  // Every SetColor call, in order.
  const std::vector<std::pair<Color, Color>>& ColorChanges() const;
  // Total milliseconds passed to Sleep.
  int SleptMilliseconds() const;

  // Sharing: whether region locks work at all (default true; false makes
  // LockRegion and UnlockRegion return kInvalidFunction), and a region held
  // by another process on a file (LockRegion overlapping it returns
  // kLockViolation).
  // Whether a line feed alone ends a text line (LoneLineFeedEndsLine):
  // false, as on Windows and DOS, until set.
  void SetLoneLineFeedEndsLine(bool ends);
  void SetLockingSupported(bool supported);
  // A region locked through this Env also refuses any overlapping LockRegion,
  // from the same or another handle, and any overlapping LockRegionShared
  // unless it is itself shared (shared regions refuse only exclusive ones;
  // a foreign lock refuses both kinds); UnlockRegion needs exactly a region the
  // same handle locked (else kLockViolation). Close releases a handle's
  // regions.
  // With `release_after_ms` >= 0 the lock ends once this Env has slept that
  // much longer (a writer waiting for it); otherwise it lasts.
  void HoldForeignLock(const std::string& path, std::uint32_t offset, std::uint32_t length,
                       int release_after_ms = -1);
  void ReleaseForeignLocks();
  // Regions currently locked through this Env's files, per host path.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> HeldLocks(const std::string& path) const;

  // Another process's claim (file_claim.h: the foreign lock of the claimed
  // byte) on the file at `path`. With `release_after_ms` >= 0 it ends once
  // this Env has slept that much longer (a ClaimFile waiting for it), and
  // `on_release`, when set, runs just before, as the other run's last store
  // would; otherwise it lasts.
  void HoldForeignClaim(const std::string& path, int release_after_ms = -1,
                        std::function<void()> on_release = {});
  // Whether a claim made through this Env holds the file at `path`.
  bool Claimed(const std::string& path) const;

  // CopyAttributes from the file at `path` answers kAccessDenied, as for a
  // file whose owner or extended attributes this process cannot give.
  void SetAttributesUncopyable(const std::string& path);

  // Termination requests as a signal would make them: 2 (SIGINT, Ctrl-C),
  // 15 (SIGTERM) or 1 (SIGHUP). `after_ops` > 0 delivers it once that many
  // more operations have run.
  void RequestTermination(int signal_number, int after_ops = 0);

  // What a power cut leaves on the disk: every file's data as of its last
  // File::Sync (or as added or replaced), and only the file entries that
  // were added, replaced, or made durable by SyncEntry (a created file whose
  // entry was never synced is gone; a removed one stays removed). Locks are
  // released; handles still open must not be used afterwards.
  void PowerCut();

  void InjectFault(const Fault& fault);
  // Every operation so far, in order, and how many files are open now.
  const std::vector<OpRecord>& Ops() const;
  void ClearOps();
  int OpenFileCount() const;

  // --- Env -----------------------------------------------------------------
  DosError Open(std::string_view name, OpenMode mode, std::unique_ptr<File>* file) override;
  DosError Create(std::string_view name, std::unique_ptr<File>* file) override;
  DosError FindFirst(std::string_view name) override;
  std::string HostPath(std::string_view name) override;
  // Files are regular files, directories directories (a MemEnv has no other
  // kind). Fails like FindFirst, and as its operation.
  DosError GetEntryKind(std::string_view name, EntryKind* kind) override;
  // There are no links: GetEntryKind's answer.
  DosError GetOwnEntryKind(std::string_view name, EntryKind* kind) override;
  // Create's result, recorded and faulted as a Create; kFileExists when an
  // entry matches the name ignoring case.
  DosError CreateExclusive(std::string_view name, std::unique_ptr<File>* file) override;
  DosError Inspect(std::string_view name, FileStatus* status) override;
  DosError ListDirectory(std::string_view dir, std::vector<std::string>* names) override;
  DosError RenameFile(std::string_view from, std::string_view to) override;
  DosError CopyAttributes(std::string_view from, File& to) override;
  // Recorded, with the resolved host path (the name need not exist), and
  // faulted as its operation: a fault's error is returned with *why naming
  // the step and the host path. Otherwise kOk: a MemEnv has no users, so
  // there is nothing to take.
  DosError ActAsOwnerOf(std::string_view name, platform::Failure* why) override;
  DosError RemoveFile(std::string_view name) override;
  DosError SyncEntry(std::string_view name) override;
  DosError GetCurrentDirectory(std::string* dir) override;
  DosError SetCurrentDirectory(std::string_view dir) override;
  std::optional<std::string> GetEnvironmentVariable(std::string_view name) override;
  DosError GetExecutablePath(std::string* path) override;
  DateTime Now() override;
  void Sleep(int milliseconds) override;
  Console& console() override;
  bool LoneLineFeedEndsLine() const override;
  void BeginCriticalUpdate() override;
  void EndCriticalUpdate() override;
  void PollTermination() override;

  struct State;  // shared with the files MemEnv hands out

 private:
  std::shared_ptr<State> state_;
};

}  // namespace test_doubles

#endif  // VOCERAL_TESTING_MEM_ENV_H_
