#include "platform/posix_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>

#include "platform/cp437.h"
#include "platform/dos_error_map.h"

namespace platform {
namespace {

DosError HostError(HostOp op) { return DosErrorFromErrno(errno, op); }

}  // namespace

PosixFile::PosixFile(int fd, bool readable, bool writable, InterruptPolicy* interrupts)
    : fd_(fd), readable_(readable), writable_(writable), interrupts_(interrupts) {}

bool PosixFile::RetryInterrupted() {
  return interrupts_ == nullptr || interrupts_->RetryInterrupted();
}

DosError PosixFile::Read(std::span<std::uint8_t> buf, std::size_t* got) {
  *got = 0;
  if (!fd_.valid()) return kInvalidHandle;
  if (!readable_) return kAccessDenied;
  // Until the buffer is full or the file ends: interruptions and devices
  // that deliver in pieces read on.
  while (*got < buf.size()) {
    const ssize_t n = ReadAt(buf.subspan(*got));
    if (n < 0) {
      if (errno != EINTR) return HostError(HostOp::kRead);
      if (RetryInterrupted()) continue;
      return kReadFault;
    }
    if (n == 0) break;  // end of file
    *got += static_cast<std::size_t>(n);
    position_ += static_cast<std::uint64_t>(n);
  }
  return kOk;
}

ssize_t PosixFile::ReadAt(std::span<std::uint8_t> buf) {
  if (positioned_) {
    const ssize_t n = ::pread(fd_.get(), buf.data(), buf.size(), static_cast<off_t>(position_));
    if (n >= 0 || errno != ESPIPE) return n;
    positioned_ = false;  // a pipe or a terminal: it reads in sequence
  }
  return ::read(fd_.get(), buf.data(), buf.size());
}

DosError WriteAll(int fd, std::span<const std::uint8_t> bytes, std::size_t* put,
                  InterruptPolicy* interrupts) {
  *put = 0;
  while (*put < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + *put, bytes.size() - *put);
    if (n < 0) {
      if (errno != EINTR) return HostError(HostOp::kWrite);
      if (interrupts == nullptr || interrupts->RetryInterrupted()) continue;
      return kWriteFault;
    }
    if (n == 0) break;
    *put += static_cast<std::size_t>(n);
  }
  return kOk;
}

DosError PosixFile::Write(std::span<const std::uint8_t> buf, std::size_t* put) {
  *put = 0;
  if (!fd_.valid()) return kInvalidHandle;
  if (!writable_) return kAccessDenied;
  while (*put < buf.size()) {
    const std::span<const std::uint8_t> rest = buf.subspan(*put);
    ssize_t n = -1;
    if (positioned_) {
      n = ::pwrite(fd_.get(), rest.data(), rest.size(), static_cast<off_t>(position_));
      if (n < 0 && errno == ESPIPE) {
        positioned_ = false;
        continue;
      }
    } else {
      n = ::write(fd_.get(), rest.data(), rest.size());
    }
    if (n < 0) {
      if (errno != EINTR) return HostError(HostOp::kWrite);
      if (RetryInterrupted()) continue;
      return kWriteFault;
    }
    if (n == 0) break;
    *put += static_cast<std::size_t>(n);
    position_ += static_cast<std::uint64_t>(n);
  }
  return kOk;
}

DosError PosixFile::Seek(std::uint64_t offset) {
  if (!fd_.valid()) return kInvalidHandle;
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
    return kGeneralFailure;
  }
  // A file read and written at explicit offsets keeps its position here;
  // moving it asks nothing of the host.
  if (!positioned_ && ::lseek(fd_.get(), static_cast<off_t>(offset), SEEK_SET) < 0) {
    return HostError(HostOp::kOther);
  }
  position_ = offset;
  return kOk;
}

DosError PosixFile::Tell(std::uint64_t* offset) {
  if (!fd_.valid()) return kInvalidHandle;
  if (!positioned_) {
    const off_t at = ::lseek(fd_.get(), 0, SEEK_CUR);
    if (at < 0) return HostError(HostOp::kOther);
    position_ = static_cast<std::uint64_t>(at);
  }
  *offset = position_;
  return kOk;
}

DosError PosixFile::Size(std::uint64_t* bytes) {
  if (!fd_.valid()) return kInvalidHandle;
  struct stat st {};
  if (::fstat(fd_.get(), &st) != 0) return HostError(HostOp::kOther);
  *bytes = static_cast<std::uint64_t>(st.st_size);
  return kOk;
}

DosError PosixFile::AtEnd(bool* at_end) {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  if (const DosError error = Tell(&offset); error != kOk) return error;
  if (const DosError error = Size(&size); error != kOk) return error;
  *at_end = offset >= size;
  return kOk;
}

DosError PosixFile::Truncate(std::uint64_t bytes) {
  if (!fd_.valid()) return kInvalidHandle;
  if (!writable_) return kAccessDenied;
  if (bytes > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return kShortWrite;
  while (::ftruncate(fd_.get(), static_cast<off_t>(bytes)) != 0) {
    if (errno != EINTR) return HostError(HostOp::kWrite);
  }
  return kOk;
}

DosError PosixFile::Sync() {
  if (!fd_.valid()) return kInvalidHandle;
  while (::fsync(fd_.get()) != 0) {
    if (errno != EINTR) return HostError(HostOp::kWrite);
  }
  return kOk;
}

DosError PosixFile::Close() {
  if (!fd_.valid()) return kInvalidHandle;
  const int fd = fd_.release();
  // No retry on EINTR: the descriptor is gone either way on Linux, and a
  // retry could close a descriptor opened meanwhile.
  //
  // Pitfall: closing ANY descriptor of a file drops every classic POSIX
  // (F_SETLK) lock this process holds on that file, even one taken through
  // another descriptor. Open-file-description locks (F_OFD_SETLK, used where
  // the host has them) belong to this descriptor alone and survive that, but
  // code holding a region lock must still never open and close the locked
  // file separately (an existence test, a second handle) while the lock is
  // held: on the F_SETLK fallback that would silently release it.
  if (::close(fd) != 0 && errno != EINTR) return HostError(HostOp::kOther);
  return kOk;
}

DosError PosixFile::Identity(FileId* id) {
  if (!fd_.valid()) return kInvalidHandle;
  struct stat st {};
  if (::fstat(fd_.get(), &st) != 0) return HostError(HostOp::kOther);
  *id = FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  return kOk;
}

DosError PosixFile::BelongsToThisUser(bool* ours) {
  if (!fd_.valid()) return kInvalidHandle;
  struct stat st {};
  if (::fstat(fd_.get(), &st) != 0) return HostError(HostOp::kOther);
  *ours = st.st_uid == ::geteuid() || st.st_uid == 0;
  return kOk;
}

DosError PosixFile::SetRegionLock(short type, std::uint32_t offset, std::uint32_t length) {
  if (!fd_.valid()) return kInvalidHandle;
  // A POSIX length of 0 would mean "to the end of the file and beyond"; a DOS
  // region of no bytes locks nothing.
  if (length == 0) return kOk;
  struct flock region;
  std::memset(&region, 0, sizeof region);  // l_pid must be 0 for OFD locks
  region.l_type = type;
  region.l_whence = SEEK_SET;
  region.l_start = static_cast<off_t>(offset);
  region.l_len = static_cast<off_t>(length);
#ifdef F_OFD_SETLK
  // Open-file-description locks: held by this descriptor, not by the process,
  // so they conflict with other descriptors of this process too (as DOS
  // handles do) and are not dropped when another descriptor of the file is
  // closed. They also conflict with classic POSIX locks of other processes,
  // which is how other writers and DOS emulators see the region. One attempt,
  // no waiting.
  if (use_ofd_locks_) {
    if (::fcntl(fd_.get(), F_OFD_SETLK, &region) == 0) return kOk;
    if (errno != EINVAL) return HostError(HostOp::kLock);
    // A kernel without OFD locks rejects the command itself; fall back to
    // classic locks for this file (EINVAL there means no locking at all).
    use_ofd_locks_ = false;
  }
#endif
  // Classic POSIX record locks, owned by the process: see the pitfall at
  // Close().
  if (::fcntl(fd_.get(), F_SETLK, &region) == 0) return kOk;
  return HostError(HostOp::kLock);
}

DosError PosixFile::LockRegion(std::uint32_t offset, std::uint32_t length) {
  // POSIX grants exclusive locks only on descriptors open for writing; a file
  // opened read-only takes a shared lock, which still conflicts with every
  // exclusive lock on the region (but not with other shared ones).
  return SetRegionLock(writable_ ? F_WRLCK : F_RDLCK, offset, length);
}

DosError PosixFile::LockRegionShared(std::uint32_t offset, std::uint32_t length) {
  if (fd_.valid() && !readable_) return kAccessDenied;  // POSIX needs read access for F_RDLCK
  return SetRegionLock(F_RDLCK, offset, length);
}

DosError PosixFile::UnlockRegion(std::uint32_t offset, std::uint32_t length) {
  return SetRegionLock(F_UNLCK, offset, length);
}

bool PosixNameLookup::Exists(const std::string& host_path, bool* is_dir) {
  struct stat st {};
  if (::stat(host_path.c_str(), &st) != 0) return false;
  *is_dir = S_ISDIR(st.st_mode);
  return true;
}

bool ForEachDirectoryEntry(const std::string& host_dir,
                           const std::function<void(std::string_view)>& each) {
  DIR* dir = ::opendir(host_dir.c_str());
  if (dir == nullptr) return false;
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") each(name);
  }
  const bool ok = errno == 0;
  ::closedir(dir);
  return ok;
}

bool PosixNameLookup::List(const std::string& host_dir, std::vector<std::string>* names) {
  names->clear();
  return ForEachDirectoryEntry(host_dir, [&](std::string_view name) { names->emplace_back(name); });
}

std::optional<std::string> PosixNameLookup::EntryAsCp437(std::string_view entry) {
  std::string out;
  while (!entry.empty()) {
    char32_t code_point = 0;
    std::size_t used = 0;
    if (names_.Decode(entry, &code_point, &used) != Utf8Step::kChar) return std::nullopt;
    entry.remove_prefix(used);
    const std::optional<std::uint8_t> byte = FoldCharToCp437(code_point);
    if (!byte) return std::nullopt;
    out.push_back(static_cast<char>(*byte));
  }
  return out;
}

}  // namespace platform
