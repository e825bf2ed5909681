// The host layer: every service the program takes from the operating system,
// behind one interface, so that the code above it never calls the host
// directly. Each host implements it once (PosixEnv, posix_env.h; WindowsEnv,
// windows_env.h; NewHostEnv in host_env.h makes the one of the build); MemEnv
// (testing/mem_env.h) is an in-memory double for tests that can fail any
// single operation. An Env offers primitives only: the policies built of
// them (the configuration store, file_replacement.h, and the claim,
// file_claim.h) are written once above it.
//
// All operations report DOS error numbers (dos_error.h); names are DOS-style
// names, resolved as described at Env::Open.
#ifndef VOCERAL_PLATFORM_ENV_H_
#define VOCERAL_PLATFORM_ENV_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_error.h"
#include "platform/failure.h"

namespace platform {

// The DOS open-mode byte: bits 0-2 access (0 read, 1 write, 2 read/write),
// bits 4-6 sharing (4 = deny none). Only the access bits change what the host
// does; the sharing bits are kept for fidelity (host files never deny).
using OpenMode = std::uint8_t;
inline constexpr OpenMode kOpenReadOnly = 0x40;   // read only, deny none
inline constexpr OpenMode kOpenWriteOnly = 0x41;  // write only, deny none
inline constexpr OpenMode kOpenReadWrite = 0x42;  // read/write, deny none

// Which file an open File or a name holds: equal for the same file, reached
// by any name or handle (POSIX device and inode; Windows volume serial
// number and file index).
struct FileId {
  std::uint64_t volume = 0;
  std::uint64_t file = 0;
  bool operator==(const FileId&) const = default;
};

// Env::Inspect's answer.
struct FileStatus {
  bool exists = false;
  bool is_dir = false;
  // The DOS read-only attribute (POSIX: no write permission bit at all).
  bool read_only = false;
  // Whether this process may open the file for writing.
  bool writable = false;
  // The number of names the file has (hard links).
  std::uint32_t links = 0;
  FileId id;
  // The file's host path (a symbolic link followed), spelt as the directory
  // spells it; usable as a name for every Env call. The last component
  // starts at base_at.
  std::string host_path;
  std::size_t base_at = 0;
};

// The entry names of one directory, as one Env::ListDirectory call found
// them, kept by a caller that looks names of that directory up again: the
// calls given it (GetOwnEntryKindIn, CreateExclusiveIn) search these names for
// the entry of a name in another letter case instead of listing the
// directory once more. They see the directory as it was at the listing.
struct DirectoryListing {
  std::string dir;                 // as given to ListDirectory ("": the current one)
  std::vector<std::string> names;  // its answer
};

// One open file, positioned like a DOS file handle. Byte-level; RecordFile
// (record_file.h) puts fixed-size records on top. Every operation is one
// host call that a test double can fail on its own.
class File {
 public:
  File() = default;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  // Closes the file if Close() was not called, ignoring any error.
  virtual ~File() = default;

  // Reads up to buf.size() bytes at the position and advances it. *got is the
  // number read (less than asked at the end of the file; that is not an error).
  virtual DosError Read(std::span<std::uint8_t> buf, std::size_t* got) = 0;
  // Writes buf at the position and advances it. *put less than buf.size()
  // with kOk means the host stored only part (disk full).
  virtual DosError Write(std::span<const std::uint8_t> buf, std::size_t* put) = 0;
  // Moves the position to `offset` bytes from the start (beyond the end allowed).
  virtual DosError Seek(std::uint64_t offset) = 0;
  virtual DosError Tell(std::uint64_t* offset) = 0;
  // The file's length in bytes, as the host reports it now (other processes
  // may have extended it).
  virtual DosError Size(std::uint64_t* bytes) = 0;
  // True when the position is at or past the end of the file's data, as the
  // host reports its length now.
  virtual DosError AtEnd(bool* at_end) = 0;
  // Cuts (or extends with zeros) the file to `bytes`; the position is unchanged.
  virtual DosError Truncate(std::uint64_t bytes) = 0;
  // Forces the file's data and length to stable storage: once it returns kOk,
  // every byte written and every length set through this file before the
  // call survives a crash or a power cut (POSIX fsync, Windows
  // FlushFileBuffers). The file's directory entry is not covered: see
  // Env::SyncEntry.
  virtual DosError Sync() = 0;
  // Closes the file; any later call returns kInvalidHandle.
  virtual DosError Close() = 0;
  // Which file this is (see FileId).
  virtual DosError Identity(FileId* id) = 0;
  // Whether the file belongs to the run's effective user or to root, so
  // that what it says may steer the run (a journal found in a directory
  // that others can write). POSIX: the owner of the open file (fstat).
  // Windows: always, as its files carry no owner this rule could use.
  virtual DosError BelongsToThisUser(bool* ours) = 0;

  // Advisory byte-range lock of `length` bytes at `offset`, one attempt, no
  // waiting. Returns kOk when locked, kLockViolation when another holder has
  // (part of) the region, kInvalidFunction when the file system offers no
  // byte-range locking, or another DOS error.
  virtual DosError LockRegion(std::uint32_t offset, std::uint32_t length) = 0;
  // Shared (read) lock of the same kind: one attempt, no waiting. Any number
  // of shared holders may have a region at once; a shared lock conflicts
  // with an exclusive lock (LockRegion on a file open for writing) of any
  // other holder, in both directions, and with nothing else. The file must
  // be open with read access (kAccessDenied otherwise). The same results as
  // LockRegion; released by UnlockRegion and by Close. (POSIX: F_RDLCK;
  // Windows: LockFileEx without LOCKFILE_EXCLUSIVE_LOCK.)
  virtual DosError LockRegionShared(std::uint32_t offset, std::uint32_t length) = 0;
  // Releases a region taken by LockRegion or LockRegionShared; the same
  // results.
  virtual DosError UnlockRegion(std::uint32_t offset, std::uint32_t length) = 0;
};

// What a directory entry is.
enum class EntryKind : std::uint8_t {
  kRegularFile,
  kDirectory,
  kOther,  // a FIFO, a device, a socket
};

// Date and time of the local clock.
struct DateTime {
  std::uint16_t year = 0;        // e.g. 2026
  std::uint16_t month = 0;       // 1..12
  std::uint16_t day = 0;         // 1..31
  std::uint16_t hour = 0;        // 0..23
  std::uint16_t minute = 0;      // 0..59
  std::uint16_t second = 0;      // 0..59
  std::uint16_t hundredths = 0;  // 0..99
  // The local time's offset from UTC at that moment, in minutes (local
  // minus UTC: -180 for UTC-3).
  std::int16_t utc_offset_minutes = 0;
};

// Colours of the text console, as the PC's attribute nibbles.
enum class Color : std::uint8_t {
  kBlack = 0,
  kLightGrey = 7,
  kLightGreen = 10,
  kBrightWhite = 15,
};

// Line output on the local console. Text is code page 437 bytes; the console
// converts it to what the terminal shows.
//
// Ctrl-Break: a break that arrived since the last output is acted on at the
// start of the next Write (as DOS checks for it at console output): "^C" and a
// line end are written and RunExit(255) is thrown.
class Console {
 public:
  virtual ~Console() = default;
  // Writes code page 437 bytes; "\n" ends a line.
  virtual void Write(std::string_view cp437) = 0;
  // Writes the text and a line end. A console may send both at once.
  virtual void WriteLine(std::string_view cp437) {
    Write(cp437);
    Write("\n");
  }
  virtual void SetColor(Color foreground, Color background) = 0;
  // Writes one diagnostic line, such as "Runtime error 2", and its line end
  // (standard error on a host).
  virtual void WriteError(std::string_view text) = 0;
};

class Env {
 public:
  virtual ~Env() = default;

  // --- Files -------------------------------------------------------------
  // Names may use "\" or "/" between components and any letter case. A name
  // is resolved component by component: the exact spelling if it exists, else
  // the first directory entry (in sorted order) equal to it ignoring ASCII
  // case. A relative name starts at the current directory.

  // Opens an existing file. kFileNotFound, kPathNotFound, kAccessDenied, ...
  //
  // Symbolic links, for writing: anyone who can write a directory can plant
  // a link there, and the program often runs as root. An open with write
  // access (and Create) of a name whose last component is a symbolic link
  // goes through only when the link, every link it leads to and the file
  // at the end all belong to the run's effective user or to root; otherwise
  // it is refused with kForeignLink (access denied, DOS error 5) and
  // nothing is opened. Links in the directories on the way, and opens for
  // reading, are followed as ever. POSIX: the last component is opened with
  // O_NOFOLLOW; a link is opened itself (O_PATH), its owner taken from that
  // descriptor and its target read from it, and the file at the end is
  // checked on the opened descriptor (fstat), so that no link swapped in
  // between is followed. Windows follows reparse points (symbolic links,
  // junctions) as before: making a symbolic link there takes an
  // administrator's privilege, or developer mode.
  virtual DosError Open(std::string_view name, OpenMode mode, std::unique_ptr<File>* file) = 0;
  // Creates a file for reading and writing, emptying an existing one. A name
  // matching an existing entry ignoring case replaces that entry and keeps its
  // spelling. A symbolic link there is refused as at Open.
  virtual DosError Create(std::string_view name, std::unique_ptr<File>* file) = 0;
  // Creates the file `name` only when no entry matches it (letter case
  // ignored, as Open resolves names), and never through a symbolic link:
  // kFileExists when one does (a link, even one that points nowhere,
  // included). Nothing is emptied or replaced. POSIX: the name resolved,
  // then one O_CREAT | O_EXCL | O_NOFOLLOW open, so an entry of another case
  // made between the two is not seen: a caller that must not leave such a
  // twin creates where nobody else creates the name (the journal: under the
  // base's lock). Windows: CREATE_NEW.
  virtual DosError CreateExclusive(std::string_view name, std::unique_ptr<File>* file) = 0;
  // CreateExclusive of a name in the directory `listed` holds (`name` is
  // listed.dir followed by one component), the entries of another letter
  // case looked for among listed.names instead of in a new listing: any
  // listed entry the resolver would take for `name` is kFileExists, whatever
  // it is. The name as given is still created exclusively, so an entry of
  // exactly that name made since the listing is kFileExists too, and is
  // never opened or emptied. An entry of another case made after the
  // listing is not seen on POSIX, where the file is then made beside it;
  // Windows' CREATE_NEW, and MemEnv, see it (kFileExists). Such a twin is
  // no worse than one made a moment after the creation, which no check can
  // refuse: a caller passes a listing for a name that only it makes (a
  // *.MSG message numbered above every listed one, which it claims by this
  // creation; a base's journal, made under the base's lock), so that
  // nobody but a planter makes a twin in between, and a planter's twin
  // gains it nothing that one made after the creation would not. A name
  // not in listed.dir is created as CreateExclusive creates it.
  virtual DosError CreateExclusiveIn(const DirectoryListing& listed, std::string_view name,
                                     std::unique_ptr<File>* file) {
    static_cast<void>(listed);
    return CreateExclusive(name, file);
  }
  // Opens the running program's own executable file for reading. By
  // default the file at GetExecutablePath (its errors first); a host that
  // reaches the running image itself opens that instead, which is found
  // even where the program's path is longer than the host allows.
  virtual DosError OpenExecutable(std::unique_ptr<File>* file) {
    std::string path;
    if (const DosError error = GetExecutablePath(&path); error != kOk) return error;
    return Open(path, kOpenReadOnly, file);
  }
  // Directory search: kOk when an entry of that name exists, file or directory.
  virtual DosError FindFirst(std::string_view name) = 0;
  // What the existing entry `name` is (for a symbolic link: what it points
  // to), found without opening it, so that a FIFO or a device is told apart
  // before anything waits on it or reads it without end. FindFirst's errors.
  virtual DosError GetEntryKind(std::string_view name, EntryKind* kind) = 0;
  // The same for the entry itself: a symbolic link (Windows: a reparse
  // point) at the last component is kOther, never followed.
  virtual DosError GetOwnEntryKind(std::string_view name, EntryKind* kind) = 0;
  // The same for a name in the directory `listed` holds: the entry is the
  // one of listed.names the resolver takes for `name` (ListedEntryFor,
  // dos_names.h), and only that entry is asked of the host; none is
  // kFileNotFound, as is one gone since the listing. An entry made after
  // the listing is not seen (POSIX; Windows and MemEnv may see it). A name
  // not in listed.dir is looked up as GetOwnEntryKind looks it up.
  virtual DosError GetOwnEntryKindIn(const DirectoryListing& listed, std::string_view name,
                                     EntryKind* kind) {
    static_cast<void>(listed);
    return GetOwnEntryKind(name, kind);
  }
  // The host path `name` resolves to, as Open would resolve it (letter case
  // ignored, the existing entries' spelling), for reports: absolute where the
  // host can tell. For a name that does not exist, the part that resolves
  // followed by the rest as given. Never fails and asks nothing but names.
  virtual std::string HostPath(std::string_view name) = 0;
  // Removes the file `name` (never a directory: kAccessDenied) and makes the
  // removal durable before it returns kOk: after a crash or power cut the
  // entry does not come back (POSIX: unlink, then fsync of the directory;
  // Windows, which has no directory sync: DeleteFileW, as durable as the
  // file system's metadata journal makes it). kFileNotFound when there is no
  // such entry, kAccessDenied when the directory refuses. Handles open on
  // the file keep working on its data; on Windows a handle opened without
  // FILE_SHARE_DELETE makes the removal fail with kAccessDenied instead. The
  // file's own read-only state does not stop it (POSIX: the file's mode is
  // not asked; Windows: its read-only attribute is cleared first).
  virtual DosError RemoveFile(std::string_view name) = 0;
  // Makes the directory entry of the existing file `name` durable: once it
  // returns kOk, a file just created under that name is still found under
  // it after a crash or power cut (POSIX: fsync of the directory holding
  // it; Windows: nothing to do beyond the file's own flush). Together with
  // File::Sync this makes a newly created file durable.
  virtual DosError SyncEntry(std::string_view name) = 0;

  // What the store (file_replacement.h) asks of a name before it replaces
  // the file: the entry `name` resolves to, as Open resolves it, a symbolic
  // link followed to the file it names. kOk with exists false for a missing
  // last component (host_path is then where Create would make it); Open's
  // errors for a missing directory on the way.
  virtual DosError Inspect(std::string_view name, FileStatus* status) = 0;
  // The entry names of the directory `dir` ("" is the current directory),
  // without "." and "..", in the host's order.
  virtual DosError ListDirectory(std::string_view dir, std::vector<std::string>* names) = 0;
  // Renames the file `from` to `to` in one step, replacing a file `to`
  // (handles open on either keep working on their files), and makes the new
  // entry durable as SyncEntry does. Both names in one directory.
  virtual DosError RenameFile(std::string_view from, std::string_view to) = 0;
  // Gives the file open as `to` (a File this Env opened or created, open for
  // writing) what the file `from` carries besides its bytes, as far as this
  // process may: POSIX the owner and group, the permissions exactly, and
  // every extended attribute (an access control list is one); Windows the
  // hidden, system and archive attributes. `from` is looked at once, and
  // `to` only through its handle. kOk only when `to` then carries all of
  // it; kAccessDenied when some of it cannot be given (the store then
  // rewrites `from` in place instead); kInvalidHandle for a File of another
  // Env or one closed.
  virtual DosError CopyAttributes(std::string_view from, File& to) = 0;

  // --- Identity ------------------------------------------------------------
  // Makes this process act, for good, with the rights of the user who owns
  // the file `name` (resolved as Open resolves it), when it runs with more:
  // a file's owner decides what a run driven by that file may read and
  // write, whoever starts the run. POSIX: nothing to do unless the
  // effective user is root; the owner is the first owner other than root
  // met on the way from the entry `name` to the file an open of it reads (a
  // symbolic link of another user decides, so a link planted into root's
  // files counts as its planter's; root's own links are followed). When
  // that is another user, the process takes that user's id, the account's
  // primary group and its supplementary groups (initgroups), as its real,
  // effective and saved ids, and checks that it can no longer become root.
  // kOk, nothing changed, when the process is not root, when no entry
  // `name` exists, or when every owner on the way is root. Any other
  // failure (the owner has no account, the host refused a step, root still
  // reachable afterwards) is returned with *why (the step, the host path of
  // `name`, what failed); the caller must then end without reading
  // anything, as the process may hold rights it was not meant to.
  // Windows: kOk, nothing changed: a process there cannot take another
  // account's identity without that account's credentials, and a task runs
  // as the account its scheduler names.
  virtual DosError ActAsOwnerOf(std::string_view name, Failure* why) = 0;

  // --- Process -----------------------------------------------------------
  virtual DosError GetCurrentDirectory(std::string* dir) = 0;
  virtual DosError SetCurrentDirectory(std::string_view dir) = 0;
  virtual std::optional<std::string> GetEnvironmentVariable(std::string_view name) = 0;
  // Full path of the running program's own executable file.
  virtual DosError GetExecutablePath(std::string* path) = 0;
  // The host's directory for what every run of the program on this machine
  // shares (the last MSGID serial issued), made when missing: the system's
  // when this process may write it or make it, else the user's (POSIX:
  // /var/lib/voceral, else $XDG_STATE_HOME/voceral or
  // $HOME/.local/state/voceral; Windows: %ProgramData%\Voceral, else
  // %LOCALAPPDATA%\Voceral). The error of the user's directory when
  // neither can be had; kInvalidFunction on a host that has none (the
  // default, and MemEnv's).
  virtual DosError GetStateDirectory(std::string* /*dir*/) { return kInvalidFunction; }

  // --- Clock ---------------------------------------------------------------
  virtual DateTime Now() = 0;
  // Waits; returns early when a termination request arrives.
  virtual void Sleep(int milliseconds) = 0;

  // --- Console -----------------------------------------------------------
  virtual Console& console() = 0;

  // --- Text files ----------------------------------------------------------
  // Whether a line feed alone ends a line of a text file the program reads
  // (the host's own text files end their lines so): true on POSIX hosts,
  // false on Windows, where a text line ends as under DOS (carriage return,
  // optionally followed by a line feed).
  virtual bool LoneLineFeedEndsLine() const = 0;

  // --- Termination requests ----------------------------------------------
  // A termination request (Ctrl-C = SIGINT, SIGTERM, SIGHUP on a host) only
  // sets a flag. It is acted on at the next check point: the console's next
  // Write, a Sleep (so the wait of ClaimFile), a key read, PollTermination(), and
  // any file operation that the request interrupts while it waits (an open
  // or read of a FIFO without a writer, a write to a pipe nobody reads).
  // Ctrl-C writes "^C" and a line end and throws RunExit(255); SIGTERM and
  // SIGHUP throw RunExit(128 + signal number). Between BeginCriticalUpdate()
  // and EndCriticalUpdate() no check point acts, so an update under way is
  // never cut short; a file operation that the request interrupts there
  // fails instead of waiting on (kGeneralFailure for an open, kReadFault,
  // kWriteFault), and console text that cannot be written then is lost.
  // Calls nest.
  virtual void BeginCriticalUpdate() = 0;
  virtual void EndCriticalUpdate() = 0;
  // Throws RunExit when a termination request is pending outside a critical
  // update; otherwise does nothing.
  virtual void PollTermination() = 0;
};

// RAII form of Begin/EndCriticalUpdate. The destructor never throws: a
// request held back is acted on at the next check point.
class CriticalUpdate {
 public:
  explicit CriticalUpdate(Env& env) : env_(env) { env_.BeginCriticalUpdate(); }
  CriticalUpdate(const CriticalUpdate&) = delete;
  CriticalUpdate& operator=(const CriticalUpdate&) = delete;
  ~CriticalUpdate() { env_.EndCriticalUpdate(); }

 private:
  Env& env_;
};

}  // namespace platform

#endif  // VOCERAL_PLATFORM_ENV_H_
