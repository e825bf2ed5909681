// The claim: runs that read a file, decide on its content and replace it
// hold the claim from the read to the replacement, so that each decides on
// what the one before it left (the nodes of a multi-node board start their
// events at once; each must see the schedule the one before stored).
//
// A claim is a byte-range lock on the file itself, of the one byte at
// kClaimOffset, far beyond the file's data, so it never stands in the way of
// a reader (Windows locks are mandatory for the bytes they cover). Every
// host takes the same lock on the same file, so a Windows run (also one under
// Wine, whose locks are POSIX record locks underneath), a Linux run and runs
// on other machines that share the directory over SMB or NFS all see one
// claim, however each spells the path (another drive letter, a SUBST, a
// junction, an 8.3 name, a symbolic link). It needs no lock file and no
// writable directory. It is advisory (only claims exclude claims) and
// independent of the region locks of the message base.
//
// The lock belongs to one version of the file, and the store replaces the
// file by a rename. The contract that keeps one claim across it:
//   - A holder replaces the file only through the store (file_replacement.h),
//     and the store locks the new file before the rename gives it the name,
//     so the new file is claimed from the moment anyone can open it; the old
//     file's lock is let go only after the rename.
//   - A run that is granted the lock checks that the name still leads to the
//     file it locked. A waiter may be granted the old file's lock once the
//     holder lets it go; by then the name leads to the new file, which the
//     holder has locked, so the waiter lets go and tries the new file.
// So at most one run at a time holds the claim on the file the name leads to.
// Where the host refuses the new file's lock at the store (a network lock
// service gone meanwhile), the content is stored all the same and the claim
// ends with the rename: the store is its holder's last step.
//
// The lock pitfall: a process's classic POSIX record locks on a file all go
// when it closes ANY descriptor of that file. The POSIX host takes
// open-file-description locks where the kernel has them (Linux), which
// belong to the claim's own descriptor, so other opens and closes of the file
// by this process (reading it, checking it) leave the claim alone. A host
// with only classic locks would lose the claim at such a close.
#ifndef VOCERAL_PLATFORM_FILE_CLAIM_H_
#define VOCERAL_PLATFORM_FILE_CLAIM_H_

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/env.h"

namespace platform {

// The claimed byte: 2^31 - 256, beyond any configuration file and within
// the 31-bit offsets every host and network file system locks.
inline constexpr std::uint32_t kClaimOffset = 0x7FFFFF00;
inline constexpr std::uint32_t kClaimLength = 1;

// How long a waiting claim pauses between attempts.
inline constexpr int kClaimPauseMs = 10;

class FileClaim {
 public:
  // `file` is open on the file `status` describes (Env::Inspect's answer
  // for the claimed name, made once the lock was granted) and holds its
  // claim lock.
  FileClaim(Env& env, std::unique_ptr<File> file, const FileStatus& status);
  FileClaim(const FileClaim&) = delete;
  FileClaim& operator=(const FileClaim&) = delete;
  // Ends the claim (unlock and close). Must happen before the Env ends.
  ~FileClaim();

  // The claim of this process on the file `id` through `env`, or nullptr.
  static FileClaim* Holding(const Env& env, const FileId& id);

  // The claimed file as the grant found it: the name leads to it while the
  // claim lasts (only holders replace it), so the store of its holder
  // starts from this instead of asking the host again. After MoveTo it
  // describes the new file. Permissions changed since by a process that
  // holds no claim are not seen.
  const FileStatus& status() const { return status_; }

  // For the store: goes on holding through `file` (the new file `id`, which
  // already holds the claim lock, just renamed over the old one, with one
  // name), and lets the old file go.
  void MoveTo(std::unique_ptr<File> file, const FileId& id);

 private:
  Env& env_;
  std::unique_ptr<File> file_;
  FileStatus status_;
};

// Claims the existing file `name` for this run alone, against other
// processes (and other claims of this one). The file is opened for reading
// and writing where the user may (network file systems grant an exclusive
// lock only on a file open for writing), else for reading; on POSIX a file
// open for reading takes a shared lock, which excludes every claim of a
// writer.
//
// Waits up to `timeout_ms` while another holds the claim, in pauses of
// kClaimPauseMs (each a check point of Env::Sleep). Returns kOk with *claim
// set; kLockViolation when the claim is still held at the deadline;
// kInvalidFunction when the file system offers no locks; Open's error for a
// file that cannot be opened (kAccessDenied for a directory); another DOS
// error for a lock the host refuses. A claim ends with its object or with
// the process, however it ends.
DosError ClaimFile(Env& env, std::string_view name, int timeout_ms,
                   std::unique_ptr<FileClaim>* claim);

}  // namespace platform

#endif  // VOCERAL_PLATFORM_FILE_CLAIM_H_
