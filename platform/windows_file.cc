#include "platform/windows_file.h"

#include <windows.h>

#include <algorithm>
#include <limits>

#include "platform/windows_error_map.h"

namespace platform {
namespace {

// ReadFile and WriteFile take a 32-bit count; larger spans go in pieces.
constexpr std::size_t kMaxPiece = 1u << 30;

DosError HostError(HostOp op) { return DosErrorFromWin32(::GetLastError(), op); }

OVERLAPPED At(std::uint64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return at;
}

}  // namespace

WindowsFile::WindowsFile(void* handle, bool readable, bool writable)
    : handle_(handle), readable_(readable), writable_(writable) {}

WindowsFile::~WindowsFile() = default;

bool WindowsFile::is_open() const { return handle_.valid(); }

DosError WindowsFile::Read(std::span<std::uint8_t> buf, std::size_t* got) {
  *got = 0;
  if (!is_open()) return kInvalidHandle;
  if (!readable_) return kAccessDenied;
  while (*got < buf.size()) {
    const std::size_t piece = std::min(buf.size() - *got, kMaxPiece);
    OVERLAPPED at = At(position_);
    DWORD n = 0;
    if (!::ReadFile(handle_.get(), buf.data() + *got, static_cast<DWORD>(piece), &n, &at)) {
      // A read that starts at or past the end reports the end as an error.
      if (::GetLastError() == ERROR_HANDLE_EOF) break;
      return HostError(HostOp::kRead);
    }
    if (n == 0) break;
    *got += n;
    position_ += n;
    if (n < piece) break;  // the end of the file
  }
  return kOk;
}

DosError WindowsFile::Write(std::span<const std::uint8_t> buf, std::size_t* put) {
  *put = 0;
  if (!is_open()) return kInvalidHandle;
  if (!writable_) return kAccessDenied;
  while (*put < buf.size()) {
    const std::size_t piece = std::min(buf.size() - *put, kMaxPiece);
    OVERLAPPED at = At(position_);
    DWORD n = 0;
    if (!::WriteFile(handle_.get(), buf.data() + *put, static_cast<DWORD>(piece), &n, &at)) {
      return HostError(HostOp::kWrite);
    }
    if (n == 0) break;  // nothing stored without an error: the disk is full
    *put += n;
    position_ += n;
  }
  return kOk;
}

DosError WindowsFile::Seek(std::uint64_t offset) {
  if (!is_open()) return kInvalidHandle;
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<LONGLONG>::max())) {
    return kGeneralFailure;
  }
  position_ = offset;
  return kOk;
}

DosError WindowsFile::Tell(std::uint64_t* offset) {
  if (!is_open()) return kInvalidHandle;
  *offset = position_;
  return kOk;
}

DosError WindowsFile::Size(std::uint64_t* bytes) {
  if (!is_open()) return kInvalidHandle;
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(handle_.get(), &size)) return HostError(HostOp::kOther);
  *bytes = static_cast<std::uint64_t>(size.QuadPart);
  return kOk;
}

DosError WindowsFile::AtEnd(bool* at_end) {
  std::uint64_t size = 0;
  if (const DosError error = Size(&size); error != kOk) return error;
  *at_end = position_ >= size;
  return kOk;
}

DosError WindowsFile::Truncate(std::uint64_t bytes) {
  if (!is_open()) return kInvalidHandle;
  if (!writable_) return kAccessDenied;
  if (bytes > static_cast<std::uint64_t>(std::numeric_limits<LONGLONG>::max())) {
    return kShortWrite;
  }
  // SetEndOfFile cuts or extends at the handle's own pointer, which no other
  // operation here uses.
  LARGE_INTEGER end{};
  end.QuadPart = static_cast<LONGLONG>(bytes);
  if (!::SetFilePointerEx(handle_.get(), end, nullptr, FILE_BEGIN))
    return HostError(HostOp::kWrite);
  if (!::SetEndOfFile(handle_.get())) return HostError(HostOp::kWrite);
  return kOk;
}

DosError WindowsFile::Sync() {
  if (!is_open()) return kInvalidHandle;
  if (!::FlushFileBuffers(handle_.get())) return HostError(HostOp::kWrite);
  return kOk;
}

DosError WindowsFile::Close() {
  if (!is_open()) return kInvalidHandle;
  const HANDLE handle = handle_.release();
  // Closing the handle releases the regions it still holds.
  if (!::CloseHandle(handle)) return HostError(HostOp::kOther);
  return kOk;
}

DosError WindowsFile::Identity(FileId* id) {
  if (!is_open()) return kInvalidHandle;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle_.get(), &info)) return HostError(HostOp::kOther);
  *id = FileId{info.dwVolumeSerialNumber,
               (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
  return kOk;
}

DosError WindowsFile::BelongsToThisUser(bool* ours) {
  if (!is_open()) return kInvalidHandle;
  *ours = true;
  return kOk;
}

DosError WindowsFile::LockRegion(std::uint32_t offset, std::uint32_t length) {
  if (!is_open()) return kInvalidHandle;
  if (length == 0) return kOk;  // a region of no bytes locks nothing
  OVERLAPPED at = At(offset);
  if (::LockFileEx(handle_.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, length, 0,
                   &at)) {
    return kOk;
  }
  return HostError(HostOp::kLock);
}

DosError WindowsFile::LockRegionShared(std::uint32_t offset, std::uint32_t length) {
  if (!is_open()) return kInvalidHandle;
  if (length == 0) return kOk;
  OVERLAPPED at = At(offset);
  if (::LockFileEx(handle_.get(), LOCKFILE_FAIL_IMMEDIATELY, 0, length, 0, &at)) return kOk;
  return HostError(HostOp::kLock);
}

DosError WindowsFile::UnlockRegion(std::uint32_t offset, std::uint32_t length) {
  if (!is_open()) return kInvalidHandle;
  if (length == 0) return kOk;
  OVERLAPPED at = At(offset);
  if (::UnlockFileEx(handle_.get(), 0, length, 0, &at)) return kOk;
  return HostError(HostOp::kLock);
}

DosError WriteAllToHandle(void* handle, std::span<const std::uint8_t> bytes, std::size_t* put) {
  *put = 0;
  while (*put < bytes.size()) {
    const std::size_t piece = std::min(bytes.size() - *put, kMaxPiece);
    DWORD n = 0;
    if (!::WriteFile(handle, bytes.data() + *put, static_cast<DWORD>(piece), &n, nullptr)) {
      return HostError(HostOp::kWrite);
    }
    if (n == 0) break;
    *put += n;
  }
  return kOk;
}

}  // namespace platform
