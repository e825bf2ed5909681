#include "platform/dos_error_map.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace platform {
namespace {

struct ErrnoCase {
  int host_errno;
  HostOp op;
  MissingPart missing;
  DosError expected;
};

constexpr MissingPart kLast = MissingPart::kLastComponent;
constexpr MissingPart kEarlier = MissingPart::kEarlierComponent;

TEST(DosErrorFromErrnoTest, MapsEveryNamedErrorAndFallsBackByOperation) {
  const ErrnoCase cases[] = {
      {ENOENT, HostOp::kOpen, kLast, kFileNotFound},
      {ENOENT, HostOp::kOpen, kEarlier, kPathNotFound},
      {ENOTDIR, HostOp::kOpen, kLast, kPathNotFound},
      {EMFILE, HostOp::kOpen, kLast, kTooManyOpenFiles},
      {ENFILE, HostOp::kOpen, kLast, kTooManyOpenFiles},
      {EACCES, HostOp::kOpen, kLast, kAccessDenied},
      {EACCES, HostOp::kWrite, kLast, kAccessDenied},
      {EPERM, HostOp::kOpen, kLast, kAccessDenied},
      {EROFS, HostOp::kOpen, kLast, kAccessDenied},
      {EISDIR, HostOp::kRead, kLast, kAccessDenied},
      {ETXTBSY, HostOp::kOpen, kLast, kAccessDenied},
      {EBADF, HostOp::kRead, kLast, kInvalidHandle},
      {EBADF, HostOp::kLock, kLast, kInvalidHandle},
      // A refused lock is a violation, not a denied access.
      {EACCES, HostOp::kLock, kLast, kLockViolation},
      {EAGAIN, HostOp::kLock, kLast, kLockViolation},
      // No lock to be had now (lock table full, lock service down): refused too.
      {ENOLCK, HostOp::kLock, kLast, kSharingBufferExceeded},
      // No locking on the file system.
      {EOPNOTSUPP, HostOp::kLock, kLast, kInvalidFunction},
      {ENOSYS, HostOp::kLock, kLast, kInvalidFunction},
      {EINVAL, HostOp::kLock, kLast, kInvalidFunction},
      {ENOSPC, HostOp::kWrite, kLast, kShortWrite},
      {EFBIG, HostOp::kWrite, kLast, kShortWrite},
      {EDQUOT, HostOp::kWrite, kLast, kShortWrite},
      {ENOSPC, HostOp::kOther, kLast, kShortWrite},
      // The same errno outside a lock call takes the fallback.
      {EAGAIN, HostOp::kRead, kLast, kReadFault},
      {EINVAL, HostOp::kOther, kLast, kGeneralFailure},
      {ENOLCK, HostOp::kOpen, kLast, kGeneralFailure},
      // Unnamed errors, by operation.
      {EIO, HostOp::kWrite, kLast, kWriteFault},
      {EIO, HostOp::kRead, kLast, kReadFault},
      {EIO, HostOp::kOpen, kLast, kGeneralFailure},
      {EIO, HostOp::kOther, kLast, kGeneralFailure},
      {EIO, HostOp::kLock, kLast, kGeneralFailure},
      {ELOOP, HostOp::kOpen, kLast, kGeneralFailure},
      {0, HostOp::kOther, kLast, kGeneralFailure},
  };
  for (const ErrnoCase& c : cases) {
    EXPECT_EQ(DosErrorFromErrno(c.host_errno, c.op, c.missing), c.expected)
        << "errno " << c.host_errno << " op " << static_cast<int>(c.op);
  }
}

}  // namespace
}  // namespace platform
