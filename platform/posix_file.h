// PosixFile: a File over a host file descriptor, and PosixNameLookup: the
// name resolver's questions answered by stat(2) and readdir(3).
#ifndef VOCERAL_PLATFORM_POSIX_FILE_H_
#define VOCERAL_PLATFORM_POSIX_FILE_H_

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dos_names.h"
#include "platform/env.h"
#include "platform/posix_fd.h"
#include "platform/text_codec.h"

namespace platform {

// What a host call that a signal interrupted (EINTR) does next. The
// termination handlers are installed without SA_RESTART, so a call blocked
// on a FIFO without a writer, a pipe nobody reads or a slow device returns
// here when a termination request arrives.
class InterruptPolicy {
 public:
  virtual ~InterruptPolicy() = default;
  // Called after a host call failed with EINTR. Acts on a termination
  // request that is due (throws RunExit). Returns true to repeat the call;
  // false to give it up, when a request is pending but held back by a
  // critical update: repeating could block the update, and the lock it
  // holds, until another signal comes.
  virtual bool RetryInterrupted() = 0;
};

class PosixFile : public File {
 public:
  // Takes ownership of `fd`, opened for reading, writing or both. A read on
  // a file not opened for reading (or a write on one not opened for writing)
  // is refused with kAccessDenied, as DOS refuses it on such a handle.
  // An interrupted read or write asks `interrupts` whether to go on (always,
  // without one); one given up fails with kReadFault or kWriteFault.
  PosixFile(int fd, bool readable, bool writable, InterruptPolicy* interrupts = nullptr);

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
  DosError LockRegionShared(std::uint32_t offset, std::uint32_t length) override;
  DosError UnlockRegion(std::uint32_t offset, std::uint32_t length) override;

  // The host descriptor, for the host calls File does not offer (-1 once
  // closed). The file keeps owning it.
  int descriptor() const { return fd_.get(); }

 private:
  DosError SetRegionLock(short type, std::uint32_t offset, std::uint32_t length);
  // One read at the position (pread), or in sequence on a descriptor that
  // cannot seek.
  ssize_t ReadAt(std::span<std::uint8_t> buf);

  // True when an interrupted call is to be repeated.
  bool RetryInterrupted();

  UniqueFd fd_;
  bool readable_;
  bool writable_;
  InterruptPolicy* interrupts_;
  // The position is kept here and every read and write names its offset
  // (pread, pwrite), so seeking and telling cost no host call. A descriptor
  // that cannot seek (a pipe or a terminal) answers the first of them with
  // ESPIPE; from then on it is read and written in sequence and Seek and
  // Tell go to the host, which refuses them as before.
  std::uint64_t position_ = 0;
  bool positioned_ = true;
  // False once an open-file-description lock was refused as unknown by the
  // kernel; the file then uses classic POSIX record locks.
  bool use_ofd_locks_ = true;
};

// Writes all of `bytes` to `fd`, retrying on partial writes and on
// interruptions (as long as `interrupts`, when given, says so; one given up
// fails with kWriteFault). *put is what the host stored; a failure after
// some bytes reports them together with the error. A write that stores
// nothing without an error ends the loop with kOk and *put short (disk full).
DosError WriteAll(int fd, std::span<const std::uint8_t> bytes, std::size_t* put,
                  InterruptPolicy* interrupts = nullptr);

// Calls `each` with the name of every entry of directory `host_dir` but "."
// and "..", in the host's order. False when the directory cannot be opened
// or read (entries given before a read failed stay given).
bool ForEachDirectoryEntry(const std::string& host_dir,
                           const std::function<void(std::string_view)>& each);

// Entry names are read in `names` (EntryAsCp437): the character set of the
// user's locale; under the C locale, which names none, UTF-8.
class PosixNameLookup : public NameLookup {
 public:
  explicit PosixNameLookup(TextCodec names) : names_(std::move(names)) {}
  bool Exists(const std::string& host_path, bool* is_dir) override;
  bool List(const std::string& host_dir, std::vector<std::string>* names) override;
  std::optional<std::string> EntryAsCp437(std::string_view entry) override;

 private:
  TextCodec names_;
};

}  // namespace platform

#endif  // VOCERAL_PLATFORM_POSIX_FILE_H_
