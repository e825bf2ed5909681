#include "platform/dos_error_map.h"

#include <cerrno>

namespace platform {
namespace {

// When a row of the table applies.
enum class Applies {
  kAlways,
  kLockCall,        // only to a byte-range lock or unlock
  kNotLockCall,     // to anything but a lock
  kLastMissing,     // ENOENT of the last name component
  kEarlierMissing,  // ENOENT of a directory on the way
};

struct ErrnoRow {
  int host_errno;
  Applies applies;
  DosError dos;
};

// Searched from the top; the first matching row wins. The lock rows come
// before the general EACCES row so that a refused lock reads as a violation.
// EDQUOT is absent on a few systems; EWOULDBLOCK equals EAGAIN on most.
constexpr ErrnoRow kErrnoTable[] = {
    {ENOENT, Applies::kLastMissing, kFileNotFound},
    {ENOENT, Applies::kEarlierMissing, kPathNotFound},
    {ENOTDIR, Applies::kAlways, kPathNotFound},
    {EMFILE, Applies::kAlways, kTooManyOpenFiles},
    {ENFILE, Applies::kAlways, kTooManyOpenFiles},
    // A region held by someone else.
    {EAGAIN, Applies::kLockCall, kLockViolation},
    {EACCES, Applies::kLockCall, kLockViolation},
#if defined(EWOULDBLOCK) && EWOULDBLOCK != EAGAIN
    {EWOULDBLOCK, Applies::kLockCall, kLockViolation},
#endif
    // The host has byte-range locks but cannot grant one now (a full lock
    // table, a network file system whose lock service is down): refused, so
    // the update must not run unlocked beside other writers.
    {ENOLCK, Applies::kLockCall, kSharingBufferExceeded},
    // No byte-range locking on this file system: DOS says the same when no
    // sharing support is loaded.
    {EOPNOTSUPP, Applies::kLockCall, kInvalidFunction},
#if defined(ENOTSUP) && ENOTSUP != EOPNOTSUPP
    {ENOTSUP, Applies::kLockCall, kInvalidFunction},
#endif
    {ENOSYS, Applies::kLockCall, kInvalidFunction},
    {EINVAL, Applies::kLockCall, kInvalidFunction},
    {EACCES, Applies::kNotLockCall, kAccessDenied},
    {EPERM, Applies::kAlways, kAccessDenied},
    {EROFS, Applies::kAlways, kAccessDenied},
    {EISDIR, Applies::kAlways, kAccessDenied},
    {ETXTBSY, Applies::kAlways, kAccessDenied},
    {EBADF, Applies::kAlways, kInvalidHandle},
    {ENOSPC, Applies::kAlways, kShortWrite},
    {EFBIG, Applies::kAlways, kShortWrite},
#ifdef EDQUOT
    {EDQUOT, Applies::kAlways, kShortWrite},
#endif
};

bool RowApplies(const ErrnoRow& row, HostOp op, MissingPart missing) {
  switch (row.applies) {
    case Applies::kAlways:
      return true;
    case Applies::kLockCall:
      return op == HostOp::kLock;
    case Applies::kNotLockCall:
      return op != HostOp::kLock;
    case Applies::kLastMissing:
      return missing == MissingPart::kLastComponent;
    case Applies::kEarlierMissing:
      return missing == MissingPart::kEarlierComponent;
  }
  return false;
}

}  // namespace

DosError DosErrorFromErrno(int host_errno, HostOp op, MissingPart missing) {
  for (const ErrnoRow& row : kErrnoTable) {
    if (row.host_errno == host_errno && RowApplies(row, op, missing)) return row.dos;
  }
  return FallbackDosError(op);
}

DosError FallbackDosError(HostOp op) {
  switch (op) {
    case HostOp::kWrite:
      return kWriteFault;
    case HostOp::kRead:
      return kReadFault;
    case HostOp::kOpen:
    case HostOp::kLock:
    case HostOp::kOther:
      break;
  }
  return kGeneralFailure;
}

}  // namespace platform
