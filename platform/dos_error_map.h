// Host error numbers (errno) to DOS error numbers.
//
// One table decides every mapping. The DOS number for an errno can depend on
// what the failed call was doing (a refused lock reports EACCES or EAGAIN,
// which means "lock violation" there and "access denied" elsewhere) and, for
// ENOENT, on whether the missing entry was the last component of the name
// ("file not found") or a directory on the way to it ("path not found").
// Errors the table does not name fall back by operation: write fault for a
// write, read fault for a read, general failure for anything else.
#ifndef VOCERAL_PLATFORM_DOS_ERROR_MAP_H_
#define VOCERAL_PLATFORM_DOS_ERROR_MAP_H_

#include "platform/dos_error.h"

namespace platform {

// What the failing host call was doing.
enum class HostOp {
  kOpen,   // open, create, stat, directory search, chdir, rename
  kRead,   // read
  kWrite,  // write, fsync, ftruncate of written data
  kLock,   // byte-range lock or unlock
  kOther,  // seek, size, close, anything else
};

// Where a "no such entry" error applies: to the last name component (the
// file itself) or to a component before it (a directory of the path).
enum class MissingPart { kLastComponent, kEarlierComponent };

// The DOS error number for host error `host_errno` raised by an operation of
// kind `op`. `missing` only matters for ENOENT. Never returns kOk.
DosError DosErrorFromErrno(int host_errno, HostOp op,
                           MissingPart missing = MissingPart::kLastComponent);

// The number for a host error no table names: write fault for a write, read
// fault for a read, general failure for anything else. Shared by the tables
// of every host.
DosError FallbackDosError(HostOp op);

}  // namespace platform

#endif  // VOCERAL_PLATFORM_DOS_ERROR_MAP_H_
