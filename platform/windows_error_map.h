// Win32 error codes (GetLastError) to DOS error numbers.
//
// The Win32 codes of the failures that matter here are the DOS numbers
// themselves (2 file not found, 3 path not found, 4 too many open files, 5
// access denied, 6 invalid handle, 32 sharing violation, 33 lock violation);
// one table names them, and the few codes that mean the same as another (a
// full disk, a lock not held, a name the file system rejects) as what the
// POSIX host reports for the same failure, so that both hosts end a run with
// the same number. Codes the table does not name fall back by operation as
// on POSIX: write fault for a write, read fault for a read, general failure
// otherwise (HostOp in dos_error_map.h).
#ifndef VOCERAL_PLATFORM_WINDOWS_ERROR_MAP_H_
#define VOCERAL_PLATFORM_WINDOWS_ERROR_MAP_H_

#include <cstdint>

#include "platform/dos_error.h"
#include "platform/dos_error_map.h"

namespace platform {

// The DOS error number for Win32 error `win32_error` raised by an operation
// of kind `op`. Never returns kOk.
DosError DosErrorFromWin32(std::uint32_t win32_error, HostOp op);

}  // namespace platform

#endif  // VOCERAL_PLATFORM_WINDOWS_ERROR_MAP_H_
