// The lock every writer of a message base takes for its whole update: a
// byte range of one of the base's files, named by each format in its own
// records (Hudson: byte 407 of MSGINFO.BBS; JAM: byte 0 of the .JHR file).
// The range guards no data of ours and serves as a token among writers
// that lock the same bytes.
//
// On a host the lock is the host's advisory byte-range lock (File::LockRegion:
// open-file-description locks on Linux, classic POSIX record locks elsewhere);
// both conflict with POSIX locks that other programs take, which is how a
// second writer, or a DOS emulator mapping DOS region locks onto the host,
// sees this program's lock.
//
// Pitfall: a process's classic POSIX locks on a file are dropped as soon as
// ANY descriptor of that file is closed by that process, not only the one the
// lock was taken through. While a region of a file is locked, nothing in the
// process may open and close that same file (no existence test by open, no
// second handle); the update keeps the lock file open on one handle only from
// before the lock until after the unlock.
#ifndef VOCERAL_POSTING_BASE_LOCK_H_
#define VOCERAL_POSTING_BASE_LOCK_H_

#include <cstdint>

#include "platform/env.h"
#include "posting/message_base.h"

namespace posting {

// The byte range a format's writers lock.
struct LockRange {
  std::uint32_t offset = 0;
  std::uint32_t length = 1;
};

// How long a writer waits for a lock another program holds, and the pause
// between its attempts. The board's own programs hold the lock for
// milliseconds; 0 is a single attempt.
inline constexpr int kDefaultLockWaitMs = 10000;
inline constexpr int kLockPauseMs = 50;

// Locks `range` of `file`. Another holder's lock (kLockViolation) is tried
// again every kLockPauseMs until `wait_ms` have passed; each pause is a
// check point (Env::Sleep), so a termination request ends the wait with
// nothing locked. Returns kOk when locked, or when the file's file system
// has no byte-range locking (the host answers kInvalidFunction; then
// nothing is locked); otherwise the DOS error of the refused lock
// (kLockViolation, 33, when another holder kept the region for the whole
// wait), with no trace line of its own for it.
//
// Trace lines: "Lock - Share Not Detected!" when the file system has no
// byte-range locking; "Locking File" otherwise, preceded, when the first
// attempt found the range held, by "Lock held by another program, waiting
// up to <n> ms" and, once granted after a wait, followed by "Lock granted
// after <n> ms". If a trace line cannot be written, a region just locked is
// released before FatalIoError propagates.
//
// A lock the host has but cannot grant now (a full lock table, a network
// file system whose lock service is down: kSharingBufferExceeded, 36) is a
// refused lock like any other, never "no locking", and is not waited for.
//
// *locked is set to whether a region is now held: kOk is returned both for
// a lock taken and for no locking, and a caller that must know another
// writer cannot be at work asks this.
platform::DosError LockBase(platform::Env& env, TraceSink& trace, platform::File& file,
                            LockRange range, int wait_ms, bool* locked);

// Unlocks a range taken by LockBase. Trace lines: "Unlock - Share Not
// Detected!" when the host answers kInvalidFunction; otherwise "UnLock File",
// then "Unlock Error " and the DOS error when the host refused. The caller is
// told nothing. The unlock is attempted before any line is written.
void UnlockBase(TraceSink& trace, platform::File& file, LockRange range);

// Releases the range of the armed file, without trace lines, when destroyed
// while armed: the way out of an update that leaves through an exception
// while the lock is held. Declared after the object that owns the files, so
// that it runs before they are closed. The exception in flight is what
// counts, so the unlock's own result is not looked at: closing the file
// drops the lock in any case.
class LockRelease {
 public:
  explicit LockRelease(LockRange range) : range_(range) {}
  LockRelease(const LockRelease&) = delete;
  LockRelease& operator=(const LockRelease&) = delete;
  ~LockRelease() {
    if (file_ != nullptr) static_cast<void>(file_->UnlockRegion(range_.offset, range_.length));
  }
  void Arm(platform::File& file) { file_ = &file; }
  void Disarm() { file_ = nullptr; }

 private:
  LockRange range_;
  platform::File* file_ = nullptr;
};

}  // namespace posting

#endif  // VOCERAL_POSTING_BASE_LOCK_H_
