// WindowsFile: a File over a Win32 file handle.
//
// The position is kept here and every read and write names its offset (an
// OVERLAPPED offset on a synchronous handle), so seeking and telling cost no
// host call, as on POSIX. Region locks are LockFileEx / UnlockFileEx: one
// attempt (LOCKFILE_FAIL_IMMEDIATELY), exclusive, held by this handle; they
// conflict with every other handle, of this process or another (and, under
// Wine, with the POSIX record locks of Linux processes on the same file).
// Unlike a POSIX lock, an exclusive lock is granted on a handle opened for
// reading only as well.
#ifndef VOCERAL_PLATFORM_WINDOWS_FILE_H_
#define VOCERAL_PLATFORM_WINDOWS_FILE_H_

#include <cstdint>
#include <span>

#include "platform/env.h"
#include "platform/windows_handle.h"

namespace platform {

class WindowsFile : public File {
 public:
  // Takes ownership of `handle` (a HANDLE), opened for reading, writing or
  // both. A read on a file not opened for reading (or a write on one not
  // opened for writing) is refused with kAccessDenied.
  WindowsFile(void* handle, bool readable, bool writable);
  ~WindowsFile() override;

  DosError Read(std::span<std::uint8_t> buf, std::size_t* got) override;
  DosError Write(std::span<const std::uint8_t> buf, std::size_t* put) override;
  DosError Seek(std::uint64_t offset) override;
  DosError Tell(std::uint64_t* offset) override;
  DosError Size(std::uint64_t* bytes) override;
  DosError AtEnd(bool* at_end) override;
  DosError Truncate(std::uint64_t bytes) override;
  DosError Sync() override;
  DosError Close() override;
  DosError Identity(FileId* id) override;
  DosError BelongsToThisUser(bool* ours) override;
  DosError LockRegion(std::uint32_t offset, std::uint32_t length) override;
  // Shared: conflicts only with exclusive locks of other handles.
  DosError LockRegionShared(std::uint32_t offset, std::uint32_t length) override;
  DosError UnlockRegion(std::uint32_t offset, std::uint32_t length) override;

  // The host handle (a HANDLE), for the host calls File does not offer;
  // nullptr once closed. The file keeps owning it.
  void* handle() const { return is_open() ? handle_.get() : nullptr; }

 private:
  bool is_open() const;

  UniqueHandle handle_;
  bool readable_;
  bool writable_;
  std::uint64_t position_ = 0;
};

// Writes all of `bytes` to `handle` at its own position (a console, a pipe,
// a new file). *put is what the host stored.
DosError WriteAllToHandle(void* handle, std::span<const std::uint8_t> bytes, std::size_t* put);

}  // namespace platform

#endif  // VOCERAL_PLATFORM_WINDOWS_FILE_H_
