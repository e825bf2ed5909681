#include "platform/windows_error_map.h"

#include <windows.h>

namespace platform {
namespace {

struct Win32Row {
  DWORD win32_error;
  bool lock_call_only;  // the row applies only to a byte-range lock or unlock
  DosError dos;
};

// Searched from the top; the first matching row wins.
constexpr Win32Row kWin32Table[] = {
    {ERROR_FILE_NOT_FOUND, false, kFileNotFound},
    {ERROR_PATH_NOT_FOUND, false, kPathNotFound},
    {ERROR_TOO_MANY_OPEN_FILES, false, kTooManyOpenFiles},
    {ERROR_ACCESS_DENIED, false, kAccessDenied},
    {ERROR_INVALID_HANDLE, false, kInvalidHandle},
    {ERROR_SHARING_VIOLATION, false, kSharingViolation},
    {ERROR_LOCK_VIOLATION, false, kLockViolation},
    // Unlocking a region that is not locked: DOS answers 33 as well.
    {ERROR_NOT_LOCKED, true, kLockViolation},
    // A file system without byte-range locks (DOS: no sharing support).
    {ERROR_INVALID_FUNCTION, false, kInvalidFunction},
    {ERROR_NOT_SUPPORTED, true, kInvalidFunction},
    {ERROR_INVALID_PARAMETER, true, kInvalidFunction},
    // A full disk ends a run as on POSIX (ENOSPC): the runtime's 101.
    {ERROR_HANDLE_DISK_FULL, false, kShortWrite},
    {ERROR_DISK_FULL, false, kShortWrite},
    {ERROR_FILE_TOO_LARGE, false, kShortWrite},
    // A name the file system cannot hold: nothing of that name exists.
    {ERROR_INVALID_NAME, false, kFileNotFound},
    {ERROR_BAD_PATHNAME, false, kPathNotFound},
    {ERROR_DIRECTORY, false, kPathNotFound},
    {ERROR_FILENAME_EXCED_RANGE, false, kPathNotFound},
    {ERROR_INVALID_DRIVE, false, kPathNotFound},
    {ERROR_BAD_NETPATH, false, kPathNotFound},
    {ERROR_WRITE_PROTECT, false, kAccessDenied},
    {ERROR_CURRENT_DIRECTORY, false, kAccessDenied},
    {ERROR_FILE_EXISTS, false, kAccessDenied},
    {ERROR_ALREADY_EXISTS, false, kAccessDenied},
};

}  // namespace

DosError DosErrorFromWin32(std::uint32_t win32_error, HostOp op) {
  for (const Win32Row& row : kWin32Table) {
    if (row.win32_error == win32_error && (!row.lock_call_only || op == HostOp::kLock)) {
      return row.dos;
    }
  }
  return FallbackDosError(op);
}

}  // namespace platform
