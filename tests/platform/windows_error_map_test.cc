#include "platform/windows_error_map.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace platform {
namespace {

struct Win32Case {
  DWORD win32_error;
  HostOp op;
  DosError expected;
};

TEST(DosErrorFromWin32Test, MapsEveryNamedErrorAndFallsBackByOperation) {
  const Win32Case cases[] = {
      {ERROR_FILE_NOT_FOUND, HostOp::kOpen, kFileNotFound},
      {ERROR_PATH_NOT_FOUND, HostOp::kOpen, kPathNotFound},
      {ERROR_TOO_MANY_OPEN_FILES, HostOp::kOpen, kTooManyOpenFiles},
      {ERROR_ACCESS_DENIED, HostOp::kOpen, kAccessDenied},
      {ERROR_INVALID_HANDLE, HostOp::kRead, kInvalidHandle},
      {ERROR_SHARING_VIOLATION, HostOp::kOpen, kSharingViolation},
      {ERROR_LOCK_VIOLATION, HostOp::kLock, kLockViolation},
      {ERROR_LOCK_VIOLATION, HostOp::kRead, kLockViolation},
      {ERROR_NOT_LOCKED, HostOp::kLock, kLockViolation},
      {ERROR_NOT_SUPPORTED, HostOp::kLock, kInvalidFunction},
      {ERROR_INVALID_FUNCTION, HostOp::kLock, kInvalidFunction},
      // A full disk is the runtime's 101 on both hosts.
      {ERROR_HANDLE_DISK_FULL, HostOp::kWrite, kShortWrite},
      {ERROR_DISK_FULL, HostOp::kWrite, kShortWrite},
      {ERROR_INVALID_NAME, HostOp::kOpen, kFileNotFound},
      {ERROR_DIRECTORY, HostOp::kOpen, kPathNotFound},
      {ERROR_WRITE_PROTECT, HostOp::kWrite, kAccessDenied},
      // Lock-only rows do not apply elsewhere; unnamed codes fall back.
      {ERROR_NOT_SUPPORTED, HostOp::kOpen, kGeneralFailure},
      {ERROR_NOT_LOCKED, HostOp::kWrite, kWriteFault},
      {ERROR_CRC, HostOp::kRead, kReadFault},
      {ERROR_CRC, HostOp::kWrite, kWriteFault},
      {ERROR_CRC, HostOp::kOther, kGeneralFailure},
  };
  for (const Win32Case& c : cases) {
    EXPECT_EQ(DosErrorFromWin32(c.win32_error, c.op), c.expected)
        << "error " << c.win32_error << " op " << static_cast<int>(c.op);
  }
}

}  // namespace
}  // namespace platform
