// Region locking of shared files: the lock and unlock of a byte range of an
// open file, each reporting its steps as trace lines.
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
// second handle); PostMsg keeps MSGINFO.BBS open on one handle only from
// before the lock until after the unlock.
#ifndef VOCERAL_HUDSON_REGION_LOCK_H_
#define VOCERAL_HUDSON_REGION_LOCK_H_

#include <cstdint>

#include "platform/env.h"
#include "posting/message_base.h"

namespace hudson {

// Locks `length` bytes at `offset` of `file`, one attempt, no waiting.
// Returns kOk when locked, or when the file's file system has no byte-range
// locking (the host answers kInvalidFunction; then nothing is locked);
// otherwise the DOS error of the refused lock (kLockViolation, 33, when
// another holder has the region), with no trace line of its own for it.
//
// Trace lines: "Lock - Share Not Detected!" when the file system has no
// byte-range locking; "Locking File" otherwise. The lock is attempted before
// the line is written, so that exactly one of the two lines appears. If the
// trace line cannot be written, a region just locked is released before
// FatalIoError propagates.
//
// A lock the host has but cannot grant now (a full lock table, a network
// file system whose lock service is down: kSharingBufferExceeded, 36) is a
// refused lock like any other, never "no locking".
//
// *locked is set to whether a region is now held: kOk is returned both for
// a lock taken and for no locking, and a caller that must know another
// writer cannot be at work asks this.
platform::DosError LockFileRegion(posting::TraceSink& trace, platform::File& file,
                                  std::uint32_t offset, std::uint32_t length, bool* locked);

// Unlocks a region taken by LockFileRegion. Trace lines: "Unlock - Share Not
// Detected!" when the host answers kInvalidFunction; otherwise "UnLock File",
// then "Unlock Error " and the DOS error when the host refused. The caller is
// told nothing. The unlock is attempted before any line is written.
void UnlockFileRegion(posting::TraceSink& trace, platform::File& file, std::uint32_t offset,
                      std::uint32_t length);

}  // namespace hudson

#endif  // VOCERAL_HUDSON_REGION_LOCK_H_
