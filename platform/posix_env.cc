#include "platform/posix_env.h"

#include <dirent.h>
#include <fcntl.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos_error_map.h"
#include "platform/dos_names.h"
#include "platform/host_env.h"
#include "platform/posix_console.h"
#include "platform/posix_file.h"
#include "platform/termination.h"

namespace platform {
namespace {

bool StartsWithSeparator(std::string_view name) {
  return !name.empty() && (name[0] == '/' || name[0] == '\\');
}

// Opens with O_CLOEXEC. An open that a signal interrupts (a FIFO waiting
// for its other end) is repeated as `interrupts` decides; one given up
// fails with errno EINTR.
int OpenRetrying(InterruptPolicy& interrupts, const std::string& path, int flags, mode_t mode = 0) {
  for (;;) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EINTR) return fd;
    if (!interrupts.RetryInterrupted()) {
      errno = EINTR;
      return -1;
    }
  }
}

DosError HostError(HostOp op) { return DosErrorFromErrno(errno, op); }

// A DOS name as a host path to try as it stands: cut at its first NUL, "\"
// made "/", empty components dropped. A relative name stays relative, so
// trying it needs no current directory. Names with "." or ".." components are
// left to the resolver, which applies them to the path as written where the
// host would follow symbolic links; so are names without any component.
std::optional<std::string> LiteralHostPath(std::string_view name) {
  name = name.substr(0, name.find('\0'));
  std::string path = StartsWithSeparator(name) ? "/" : "";
  bool first = true;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i < name.size() && name[i] != '/' && name[i] != '\\') continue;
    const std::string_view part = name.substr(start, i - start);
    start = i + 1;
    if (part.empty()) continue;
    if (part == "." || part == "..") return std::nullopt;
    if (!first) path.push_back('/');
    path.append(part);
    first = false;
  }
  if (first) return std::nullopt;
  return path;
}

// Reads the target of a symbolic link such as /proc/self/exe.
bool ReadLink(const char* link, std::string* target) {
  std::vector<char> buf(256);
  for (;;) {
    const ssize_t n = ::readlink(link, buf.data(), buf.size());
    if (n < 0) return false;
    if (static_cast<std::size_t>(n) < buf.size()) {
      target->assign(buf.data(), static_cast<std::size_t>(n));
      return true;
    }
    buf.resize(buf.size() * 2);
  }
}

bool RealPath(const std::string& path, std::string* real) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return false;
  real->assign(resolved);
  std::free(resolved);
  return true;
}

bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// argv[0] as the shell found it: a name with a "/" is a path (relative to the
// current directory), a bare name was looked up along PATH.
bool FindThroughArgv0(const std::string& argv0, std::string* path) {
  if (argv0.empty()) return false;
  if (argv0.find('/') != std::string::npos) return RealPath(argv0, path);
  const char* search = std::getenv("PATH");
  std::string_view dirs = search != nullptr ? search : "";
  while (true) {
    const std::size_t colon = dirs.find(':');
    std::string_view dir = dirs.substr(0, colon);
    if (dir.empty()) dir = ".";  // an empty PATH entry is the current directory
    std::string candidate(dir);  // appended piecewise: GCC 12 misreports operator+ here
    candidate += '/';
    candidate += argv0;
    if (IsExecutableFile(candidate)) return RealPath(candidate, path);
    if (colon == std::string_view::npos) return false;
    dirs.remove_prefix(colon + 1);
  }
}

// Waits up to `milliseconds`, or less when a termination request is or
// becomes pending. The termination signals are blocked while the flag is
// tested and unblocked only inside pselect, so a request arriving just before
// the wait still ends it.
void WaitUnlessTerminated(int milliseconds) {
  sigset_t termination;
  sigset_t previous;
  sigemptyset(&termination);
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&termination, signal_number);
  sigprocmask(SIG_BLOCK, &termination, &previous);
  sigset_t during_wait = previous;
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigdelset(&during_wait, signal_number);

  timespec deadline{};
  ::clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += milliseconds / 1000;
  deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1'000'000;
  if (deadline.tv_nsec >= 1'000'000'000) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1'000'000'000;
  }
  while (!TerminationPending()) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    timespec left{deadline.tv_sec - now.tv_sec, deadline.tv_nsec - now.tv_nsec};
    if (left.tv_nsec < 0) {
      left.tv_sec -= 1;
      left.tv_nsec += 1'000'000'000;
    }
    if (left.tv_sec < 0) break;
    const int woken = ::pselect(0, nullptr, nullptr, nullptr, &left, &during_wait);
    if (woken == 0 || (woken < 0 && errno != EINTR)) break;  // time is up, or no wait possible
  }
  sigprocmask(SIG_SETMASK, &previous, nullptr);
}

// The directory holding a host path; "." for a bare relative name.
std::string DirectoryOf(const std::string& path) {
  return path.find('/') == std::string::npos ? std::string(".") : HostParent(path);
}

// The name the new content is written under before it replaces `target`:
// hidden, in the same directory (so the rename stays on one file system),
// unique to this process: "." name "." pid [ "." attempt ] ".tmp", so that a
// file left by a killed run names its writer (TempFileWriter).
std::string TempPathFor(const std::string& target, int attempt) {
  std::string name = ".";  // appended piecewise: GCC 12 misreports operator+ here
  name += HostBaseName(target);
  name += '.';
  name += std::to_string(::getpid());
  if (attempt > 0) {
    name += '.';
    name += std::to_string(attempt);
  }
  name += ".tmp";
  return JoinHostPath(DirectoryOf(target), name);
}

// A read-only private mapping of a whole file, unmapped when destroyed.
class PosixMapping : public FileMapping {
 public:
  PosixMapping(void* address, std::size_t length) : address_(address), length_(length) {}
  ~PosixMapping() override {
    if (length_ > 0) ::munmap(address_, length_);
  }
  std::span<const std::uint8_t> bytes() const override {
    return {static_cast<const std::uint8_t*>(address_), length_};
  }

 private:
  void* address_;
  std::size_t length_;
};

// Maps the first `size` bytes of `fd`. The pages come in as the caller reads
// them: the kernel maps the neighbours of a faulting page with it (fault
// around), which measured cheaper for the program's own file than mapping
// every page up front (MAP_POPULATE). An empty file needs no mapping (and the
// host refuses one of length 0).
DosError MapDescriptor(int fd, std::uint64_t size, std::unique_ptr<FileMapping>* mapping) {
  if (size > std::numeric_limits<std::size_t>::max()) return kGeneralFailure;
  const auto length = static_cast<std::size_t>(size);
  if (length == 0) {
    *mapping = std::make_unique<PosixMapping>(nullptr, 0);
    return kOk;
  }
  void* const address = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0);
  if (address == MAP_FAILED) return HostError(HostOp::kRead);
  *mapping = std::make_unique<PosixMapping>(address, length);
  return kOk;
}

// The writer's pid when `entry` is a temporary file of TempPathFor whose
// name starts with `prefix` ("." name ".").
std::optional<pid_t> TempFileWriter(std::string_view entry, std::string_view prefix) {
  constexpr std::string_view kSuffix = ".tmp";
  if (entry.size() <= prefix.size() + kSuffix.size() || !entry.starts_with(prefix) ||
      !entry.ends_with(kSuffix)) {
    return std::nullopt;
  }
  std::string_view middle = entry.substr(prefix.size());
  middle.remove_suffix(kSuffix.size());
  const std::string_view pid_text = middle.substr(0, middle.find('.'));
  const std::string_view attempt = middle.substr(pid_text.size());
  const auto all_digits = [](std::string_view text) {
    return !text.empty() && text.size() <= 9 &&
           text.find_first_not_of("0123456789") == std::string_view::npos;
  };
  if (!all_digits(pid_text) || (!attempt.empty() && !all_digits(attempt.substr(1)))) {
    return std::nullopt;
  }
  const pid_t pid = static_cast<pid_t>(std::stol(std::string(pid_text)));
  if (pid <= 0) return std::nullopt;
  return pid;
}

DosError WriteTempAndSync(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t put = 0;
  if (const DosError error = WriteAll(fd, bytes, &put); error != kOk) return error;
  if (put < bytes.size()) return kShortWrite;
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return HostError(HostOp::kWrite);
  }
  return kOk;
}

// fsync of a directory: makes the entries created, renamed or removed in it
// durable.
DosError SyncDirectory(InterruptPolicy& interrupts, const std::string& dir) {
  const int fd = OpenRetrying(interrupts, dir, O_RDONLY | O_DIRECTORY);
  if (fd < 0) return HostError(HostOp::kOpen);
  DosError error = kOk;
  while (::fsync(fd) != 0) {
    if (errno == EINTR) continue;
    // Some file systems cannot sync a directory (EINVAL): their entries are
    // as durable as they get.
    if (errno != EINVAL) error = HostError(HostOp::kWrite);
    break;
  }
  ::close(fd);
  return error;
}

// A temporary file of TempPathFor whose writer is gone (killed before its
// rename) is left over; the pid in its name tells. Only this process's own
// temporary files and those of live processes stay. A pid that was reused by
// an unrelated process keeps its file until that process ends.
void RemoveStaleTempFiles(const std::string& target) {
  const std::string dir = DirectoryOf(target);
  std::string prefix = ".";
  prefix += HostBaseName(target);
  prefix += '.';
  std::vector<std::string> stale;
  // A directory that cannot be listed leaves nothing to remove.
  static_cast<void>(ForEachDirectoryEntry(dir, [&](std::string_view entry) {
    const std::optional<pid_t> writer = TempFileWriter(entry, prefix);
    if (writer && *writer != ::getpid() && ::kill(*writer, 0) != 0 && errno == ESRCH) {
      stale.emplace_back(entry);
    }
  }));
  for (const std::string& name : stale) ::unlink(JoinHostPath(dir, name).c_str());
}

// The new file of a replacement gets the old one's owner and group where the
// process may give them (root may; others may keep at least a group they
// belong to), and then its permissions (after the owner, which may clear
// set-id bits). A new file otherwise belongs to whoever ran the program, in
// the group of the program or, in a set-group-ID directory, of the
// directory: the new file's own owner is what is compared.
DosError TakeOverOwnerAndMode(int fd, const struct stat& old) {
  struct stat made {};
  if (::fstat(fd, &made) != 0) return HostError(HostOp::kOther);
  const bool owner_differs = old.st_uid != made.st_uid || old.st_gid != made.st_gid;
  if (owner_differs && ::fchown(fd, old.st_uid, old.st_gid) != 0) {
    (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);  // not permitted: the group at least
  }
  // The permissions the creation gave (the umask applied) are often the old
  // ones already; a change of owner may have cleared set-id bits.
  if ((owner_differs || (made.st_mode & 07777) != (old.st_mode & 07777)) &&
      ::fchmod(fd, old.st_mode & 07777) != 0) {
    return HostError(HostOp::kOther);
  }
  return kOk;
}

class PosixFileClaim;

// The File of FileClaim::OpenForReading: reads through the claim's own
// descriptor, which it borrows, listed with the claim until it ends. A claim
// that lets go of its descriptor (moving to a replacement, or ending) ends
// its readers first.
class PosixClaimReader : public PosixFile {
 public:
  PosixClaimReader(int fd, PosixFileClaim& claim, InterruptPolicy* interrupts);
  PosixClaimReader(const PosixClaimReader&) = delete;
  PosixClaimReader& operator=(const PosixClaimReader&) = delete;
  ~PosixClaimReader() override;

  // The claim's descriptor is about to be closed: every later call returns
  // kInvalidHandle.
  void Orphan() {
    claim_ = nullptr;
    Detach();
  }

 private:
  PosixFileClaim* claim_;
};

// A claim of ClaimFile: the descriptor that holds the flock, listed in its
// Env's registry so that a replacement of the file can carry it over.
class PosixFileClaim : public Env::FileClaim {
 public:
  // `held` is the status of the file `fd` has open, as the claim found it;
  // `writable` whether `fd` is open for writing too.
  PosixFileClaim(int fd, const struct stat& held, bool writable, InterruptPolicy* interrupts,
                 std::vector<PosixFileClaim*>& registry)
      : fd_(fd),
        held_(FileIdentity{held.st_dev, held.st_ino}),
        writable_(writable),
        interrupts_(interrupts),
        registry_(registry) {
    registry_.push_back(this);
  }
  PosixFileClaim(const PosixFileClaim&) = delete;
  PosixFileClaim& operator=(const PosixFileClaim&) = delete;
  // Closing the descriptor releases the lock.
  ~PosixFileClaim() override {
    std::erase(registry_, this);
    OrphanReaders();
    ::close(fd_);
  }

  // The claim's descriptor is open for reading (the claim's own open, or
  // the replacement's new file, which is opened for reading and writing):
  // the File reads through it and costs no host call to open or close. The
  // claim is never on a directory (ClaimFile refuses one).
  DosError OpenForReading(std::unique_ptr<File>* file) override {
    *file = std::make_unique<PosixClaimReader>(fd_, *this, interrupts_);
    return kOk;
  }

  // Whether the claim holds the file `st` describes. The held file's
  // identity is known from the claim, and asked of the host only once
  // after the claim moved.
  bool Holds(const struct stat& st) {
    if (!held_) {
      struct stat now {};
      if (::fstat(fd_, &now) != 0) return false;
      held_ = FileIdentity{now.st_dev, now.st_ino};
    }
    return held_->dev == st.st_dev && held_->ino == st.st_ino;
  }
  // Whether the claim's descriptor is open for writing: the open showed
  // that this process may write the held file.
  bool writable() const { return writable_; }
  // Goes on holding through `fd`, which holds the lock on the file that
  // replaced the claimed one (open for reading and writing); the old file is
  // let go.
  void MoveTo(int fd) {
    OrphanReaders();
    ::close(fd_);
    fd_ = fd;
    held_.reset();
    writable_ = true;
  }

  void AddReader(PosixClaimReader* reader) { readers_.push_back(reader); }
  void RemoveReader(PosixClaimReader* reader) { std::erase(readers_, reader); }

 private:
  struct FileIdentity {
    dev_t dev;
    ino_t ino;
  };

  void OrphanReaders() {
    for (PosixClaimReader* reader : readers_) reader->Orphan();
    readers_.clear();
  }

  int fd_;
  std::optional<FileIdentity> held_;  // of the file fd_ has open; unknown after a move
  bool writable_;
  InterruptPolicy* interrupts_;
  std::vector<PosixFileClaim*>& registry_;
  std::vector<PosixClaimReader*> readers_;  // the live Files of OpenForReading
};

PosixClaimReader::PosixClaimReader(int fd, PosixFileClaim& claim, InterruptPolicy* interrupts)
    : PosixFile(Borrowed{}, fd, true, false, interrupts), claim_(&claim) {
  claim.AddReader(this);
}

PosixClaimReader::~PosixClaimReader() {
  if (claim_ != nullptr) claim_->RemoveReader(this);
}

class PosixEnv : public Env, public InterruptPolicy {
 public:
  explicit PosixEnv(const PosixEnvOptions& options)
      : argv0_(options.argv0),
        console_(
            ConsoleSettings{
                .out_fd = options.console_fd,
                .error_fd = options.error_fd,
                .codec = options.utf8.has_value()
                             ? (*options.utf8 ? TextCodec::Utf8() : TextCodec::Cp437())
                             : UserLocaleCodec(),
                .colors = options.colors,
            },
            gate_) {}

  DosError Open(std::string_view name, OpenMode mode, std::unique_ptr<File>* file) override {
    // Only the access bits matter on the host; host files never deny sharing.
    int flags = O_RDONLY;
    switch (mode & 0x07) {
      case 1:
        flags = O_WRONLY;
        break;
      case 2:
        flags = O_RDWR;
        break;
      default:
        break;
    }
    int fd = -1;
    if (const DosError error = OpenExisting(name, flags, &fd); error != kOk) return error;
    // Opening a directory for reading succeeds on POSIX; DOS refuses it. For
    // writing, the host refuses a directory itself (EISDIR, access denied).
    struct stat st {};
    if (flags == O_RDONLY && (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode))) {
      const DosError error = S_ISDIR(st.st_mode) ? kAccessDenied : HostError(HostOp::kOpen);
      ::close(fd);
      return error;
    }
    *file = std::make_unique<PosixFile>(fd, flags != O_WRONLY, flags != O_RDONLY, this);
    return kOk;
  }

  DosError MapReadOnly(std::string_view name, std::unique_ptr<FileMapping>* mapping) override {
    int fd = -1;
    if (const DosError error = OpenExisting(name, O_RDONLY, &fd); error != kOk) return error;
    // The one status call: a directory is refused as by Open, and the size
    // is what gets mapped.
    struct stat st {};
    DosError error = kOk;
    if (::fstat(fd, &st) != 0) {
      error = HostError(HostOp::kOpen);
    } else if (S_ISDIR(st.st_mode)) {
      error = kAccessDenied;
    } else {
      error = MapDescriptor(fd, static_cast<std::uint64_t>(st.st_size), mapping);
    }
    // The mapping keeps the file's pages; the descriptor is not needed.
    ::close(fd);
    return error;
  }

  DosError Create(std::string_view name, std::unique_ptr<File>* file) override {
    ResolvedName resolved;
    if (const DosError error = Resolve(name, &resolved); error != kOk) return error;
    // An existing entry (of any case) is replaced under its own spelling; a
    // missing last component is created as given.
    if (resolved.error != kOk && resolved.error != kFileNotFound) return resolved.error;
    if (resolved.host_path.empty()) return kPathNotFound;
    const int fd = OpenRetrying(*this, resolved.host_path, O_RDWR | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) return HostError(HostOp::kOpen);
    *file = std::make_unique<PosixFile>(fd, true, true, this);
    return kOk;
  }

  DosError CreateNew(std::string_view name, std::unique_ptr<File>* file) override {
    // No entry of the name in any case: unless a directory on the way is
    // spelt otherwise, the name as written is where Create would make it.
    if (const std::optional<std::string> literal = LiteralHostPath(name)) {
      const int fd = OpenRetrying(*this, *literal, O_RDWR | O_CREAT | O_EXCL, 0666);
      if (fd >= 0) {
        *file = std::make_unique<PosixFile>(fd, true, true, this);
        return kOk;
      }
    }
    return Create(name, file);
  }

  DosError FindFirst(std::string_view name) override {
    ResolvedName resolved;
    if (const DosError error = Resolve(name, &resolved); error != kOk) return error;
    return resolved.error;
  }

  // A relative name is reported below the current directory, or as it
  // stands when that cannot be read.
  std::string HostPath(std::string_view name) override {
    std::string current;
    if (!StartsWithSeparator(name) && GetCurrentDirectory(&current) != kOk) {
      std::string path(name.substr(0, name.find('\0')));
      std::replace(path.begin(), path.end(), '\\', '/');
      return path;
    }
    return DosNameForReport(name, current.empty() ? std::string("/") : current, lookup_);
  }

  DosError ReplaceFileContents(std::string_view name, std::span<const std::uint8_t> bytes) override;
  DosError ClaimFile(std::string_view name, int timeout_ms,
                     std::unique_ptr<FileClaim>* claim) override;

  DosError RemoveFile(std::string_view name) override {
    // The name as spelt is what the resolver would find when it exists; a
    // removal that fails (no such entry, a directory, a refusal) is decided
    // on the resolved name below.
    if (const std::optional<std::string> literal = LiteralHostPath(name);
        literal && ::unlink(literal->c_str()) == 0) {
      return SyncDirectory(*this, DirectoryOf(*literal));
    }
    ResolvedName resolved;
    if (const DosError error = Resolve(name, &resolved); error != kOk) return error;
    if (resolved.error != kOk) return resolved.error;
    if (resolved.is_dir) return kAccessDenied;
    if (::unlink(resolved.host_path.c_str()) != 0) {
      return DosErrorFromErrno(errno, HostOp::kOpen, MissingPart::kLastComponent);
    }
    return SyncDirectory(*this, DirectoryOf(resolved.host_path));
  }

  DosError GetEntryKind(std::string_view name, EntryKind* kind) override {
    ResolvedName resolved;
    if (const DosError error = Resolve(name, &resolved); error != kOk) return error;
    if (resolved.error != kOk) return resolved.error;
    struct stat st {};
    if (::stat(resolved.host_path.c_str(), &st) != 0) {
      return DosErrorFromErrno(errno, HostOp::kOpen, MissingPart::kLastComponent);
    }
    *kind = S_ISREG(st.st_mode)   ? EntryKind::kRegularFile
            : S_ISDIR(st.st_mode) ? EntryKind::kDirectory
                                  : EntryKind::kOther;
    return kOk;
  }

  DosError SyncEntry(std::string_view name) override {
    ResolvedName resolved;
    if (const DosError error = Resolve(name, &resolved); error != kOk) return error;
    if (resolved.error != kOk) return resolved.error;
    return SyncDirectory(*this, DirectoryOf(resolved.host_path));
  }

  DosError GetCurrentDirectory(std::string* dir) override {
    std::vector<char> buf(PATH_MAX);
    while (::getcwd(buf.data(), buf.size()) == nullptr) {
      if (errno != ERANGE) return DosErrorFromErrno(errno, HostOp::kOpen);
      buf.resize(buf.size() * 2);
    }
    dir->assign(buf.data());
    return kOk;
  }

  DosError SetCurrentDirectory(std::string_view dir) override {
    ResolvedName resolved;
    if (const DosError error = Resolve(dir, &resolved); error != kOk) return error;
    // DOS answers "path not found" for a missing directory and for a file.
    if (resolved.error != kOk || !resolved.is_dir) return kPathNotFound;
    if (::chdir(resolved.host_path.c_str()) != 0) {
      return DosErrorFromErrno(errno, HostOp::kOpen, MissingPart::kEarlierComponent);
    }
    return kOk;
  }

  std::optional<std::string> GetEnvironmentVariable(std::string_view name) override {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  }

  // Found once: the start-up and the integrity check both ask.
  DosError GetExecutablePath(std::string* path) override {
    if (executable_path_.empty() && !ReadLink("/proc/self/exe", &executable_path_)) {
      // A path longer than the host allows (the program in a deep directory)
      // is told apart from a program that cannot be found.
      const int link_errno = errno;
      if (!FindThroughArgv0(argv0_, &executable_path_)) {
        executable_path_.clear();
        return link_errno == ENAMETOOLONG ? DosErrorFromErrno(link_errno, HostOp::kOpen)
                                          : kFileNotFound;
      }
    }
    *path = executable_path_;
    return kOk;
  }

  DateTime Now() override {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    ::localtime_r(&now.tv_sec, &local);
    DateTime result;
    result.year = static_cast<std::uint16_t>(local.tm_year + 1900);
    result.month = static_cast<std::uint16_t>(local.tm_mon + 1);
    result.day = static_cast<std::uint16_t>(local.tm_mday);
    result.hour = static_cast<std::uint16_t>(local.tm_hour);
    result.minute = static_cast<std::uint16_t>(local.tm_min);
    // A leap second (60) is shown as the last ordinary one, as DOS has none.
    result.second = static_cast<std::uint16_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
    result.hundredths = static_cast<std::uint16_t>(now.tv_nsec / 10'000'000);
    result.utc_offset_minutes = static_cast<std::int16_t>(local.tm_gmtoff / 60);
    return result;
  }

  void Sleep(int milliseconds) override {
    console_.ActOnTermination();
    if (milliseconds > 0) WaitUnlessTerminated(milliseconds);
    console_.ActOnTermination();
  }

  Console& console() override { return console_; }

  void BeginCriticalUpdate() override { gate_.Begin(); }
  void EndCriticalUpdate() override { gate_.End(); }
  void PollTermination() override { console_.ActOnTermination(); }

 private:
  // Opens an existing file by its DOS name. The name as spelt first: when it
  // opens, every component exists under that spelling, which is what the
  // resolver would have chosen. Any failure goes the resolver's way and
  // reports what it finds.
  DosError OpenExisting(std::string_view name, int flags, int* fd) {
    const std::optional<std::string> literal = LiteralHostPath(name);
    *fd = literal ? OpenRetrying(*this, *literal, flags) : -1;
    if (*fd >= 0) return kOk;
    ResolvedName resolved;
    if (const DosError error = Resolve(name, &resolved); error != kOk) return error;
    if (resolved.error != kOk) return resolved.error;
    *fd = OpenRetrying(*this, resolved.host_path, flags);
    return *fd < 0 ? HostError(HostOp::kOpen) : kOk;
  }

  // An interrupted host call is a check point: a due request ends the run
  // here; one held back by a critical update gives the call up.
  bool RetryInterrupted() override {
    console_.ActOnTermination();
    return !TerminationPending();
  }

  // Opens the file at `path` for a claim: read/write where the user may
  // (network file systems grant an exclusive lock only on a file open for
  // writing), else read-only; *writable tells which.
  int OpenToClaim(const std::string& path, bool* writable) {
    *writable = true;
    const int fd = OpenRetrying(*this, path, O_RDWR | O_NOCTTY);
    if (fd >= 0 || (errno != EACCES && errno != EROFS && errno != ETXTBSY)) return fd;
    *writable = false;
    return OpenRetrying(*this, path, O_RDONLY | O_NOCTTY);
  }
  // The claim of this process that holds the file `st` describes, or
  // nullptr. There is at most one: the flocks of two would exclude each other.
  PosixFileClaim* ClaimHolding(const struct stat& st) {
    for (PosixFileClaim* claim : claims_) {
      if (claim->Holds(st)) return claim;
    }
    return nullptr;
  }
  // The host path of `name` for a file that must exist, resolved as Open
  // resolves it.
  DosError ExistingHostPath(std::string_view name, std::string* path);
  // The two ways ReplaceFileContents stores, on the file found at `target`
  // (`st` its status; `exists` false for a new file).
  DosError RewriteInPlace(const std::string& target, std::span<const std::uint8_t> bytes);
  DosError ReplaceAtomically(const std::string& target, const struct stat& st, bool exists,
                             std::span<const std::uint8_t> bytes);

  // Resolves a DOS name; fails only when a relative name meets an unreadable
  // current directory.
  DosError Resolve(std::string_view name, ResolvedName* resolved) {
    // An entry under the exact spelling of every component is the resolver's
    // answer too; one lookup of the whole name finds it. Its host path is then
    // relative when the name is.
    if (const std::optional<std::string> literal = LiteralHostPath(name)) {
      bool is_dir = false;
      if (lookup_.Exists(*literal, &is_dir)) {
        resolved->error = kOk;
        resolved->host_path = *literal;
        resolved->is_dir = is_dir;
        return kOk;
      }
      // Missing as spelt. When its directory exists as spelt (it can be
      // listed), the resolver reaches that same directory (it tries each
      // component's own spelling first), so only the last component is left
      // to match, case-blind: one listing, without the current directory's
      // path or a second look at the name.
      if (std::optional<ResolvedName> in_dir =
              ResolveInDirectory(DirectoryOf(*literal), HostBaseName(*literal), lookup_)) {
        *resolved = std::move(*in_dir);
        return kOk;
      }
    }
    std::string current = "/";
    if (!StartsWithSeparator(name)) {
      if (const DosError error = GetCurrentDirectory(&current); error != kOk) {
        return kPathNotFound;
      }
    }
    *resolved = ResolveDosName(name, current, lookup_);
    return kOk;
  }

  const std::string argv0_;
  std::string executable_path_;          // empty until found
  std::vector<PosixFileClaim*> claims_;  // the live claims (they must not outlive the Env)
  PosixNameLookup lookup_;
  TerminationGate gate_;
  PosixConsole console_;
};

DosError PosixEnv::ExistingHostPath(std::string_view name, std::string* path) {
  const std::optional<std::string> literal = LiteralHostPath(name);
  bool is_dir = false;
  if (literal && lookup_.Exists(*literal, &is_dir)) {
    *path = *literal;
    return kOk;
  }
  ResolvedName resolved;
  if (const DosError error = Resolve(name, &resolved); error != kOk) return error;
  if (resolved.error != kOk) return resolved.error;
  *path = resolved.host_path;
  return kOk;
}

DosError PosixEnv::ReplaceFileContents(std::string_view name, std::span<const std::uint8_t> bytes) {
  // The name as spelt, when it is an entry other than a symbolic link, is
  // what the resolver would find; anything else is resolved.
  std::string target;
  struct stat st {};
  bool exists = false;
  const std::optional<std::string> literal = LiteralHostPath(name);
  if (literal && ::lstat(literal->c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
    target = *literal;
    exists = true;
  } else {
    ResolvedName resolved;
    if (const DosError error = Resolve(name, &resolved); error != kOk) return error;
    if (resolved.error != kOk && resolved.error != kFileNotFound) return resolved.error;
    if (resolved.host_path.empty()) return kPathNotFound;
    target = resolved.host_path;
    exists = resolved.error == kOk;
    // A symbolic link is followed: the file it names is replaced, in its own
    // directory, and the link stays a link.
    if (exists && !RealPath(resolved.host_path, &target)) return HostError(HostOp::kOpen);
    if (exists && ::stat(target.c_str(), &st) != 0) return HostError(HostOp::kOpen);
  }

  if (exists) {
    if (S_ISDIR(st.st_mode)) return kAccessDenied;
    // A rename would silently replace a read-only file. The DOS read-only
    // attribute is a file without any write permission bit; checking the
    // bits too keeps the refusal when running as root, who passes access().
    if ((st.st_mode & 0222) == 0) return kAccessDenied;
    // That this user may write it is asked of the host, unless a claim of
    // this process holds the file open for writing, which showed as much.
    const PosixFileClaim* claim = ClaimHolding(st);
    if ((claim == nullptr || !claim->writable()) && ::access(target.c_str(), W_OK) != 0) {
      return HostError(HostOp::kOpen);
    }
    // A replacement would split a file with several names into an old one
    // and a new one; rewriting it keeps every name on the same content.
    if (st.st_nlink > 1) return RewriteInPlace(target, bytes);
  }
  const DosError replaced = ReplaceAtomically(target, st, exists, bytes);
  // A directory that cannot take a new file (the board user may write the
  // file but not its directory) leaves the rewrite in place, which is not
  // atomic but stores the content.
  if (exists && replaced == kAccessDenied) return RewriteInPlace(target, bytes);
  return replaced;
}

DosError PosixEnv::RewriteInPlace(const std::string& target, std::span<const std::uint8_t> bytes) {
  const int fd = OpenRetrying(*this, target, O_WRONLY);
  if (fd < 0) return HostError(HostOp::kOpen);
  std::size_t put = 0;
  DosError error = WriteAll(fd, bytes, &put, this);
  if (error == kOk && put < bytes.size()) error = kShortWrite;
  // Written first, cut after: a longer old file keeps its bytes only until
  // the new content is wholly there.
  if (error == kOk && ::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) {
    error = HostError(HostOp::kWrite);
  }
  if (error == kOk && ::fsync(fd) != 0 && errno != EINVAL) error = HostError(HostOp::kWrite);
  if (::close(fd) != 0 && error == kOk && errno != EINTR) error = HostError(HostOp::kWrite);
  return error;
}

DosError PosixEnv::ReplaceAtomically(const std::string& target, const struct stat& st, bool exists,
                                     std::span<const std::uint8_t> bytes) {
  RemoveStaleTempFiles(target);
  std::string temp;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    temp = TempPathFor(target, attempt);
    // Readable too: a claim carried over reads the new file through it.
    fd = OpenRetrying(*this, temp, O_RDWR | O_CREAT | O_EXCL, 0666);
    if (fd < 0 && errno != EEXIST) return HostError(HostOp::kOpen);
  }
  if (fd < 0) return kAccessDenied;

  DosError error = WriteTempAndSync(fd, bytes);
  if (error == kOk && exists) error = TakeOverOwnerAndMode(fd, st);
  // A claim this process holds on the old file goes over to the new one
  // before the rename makes it visible: it is locked while nobody else can
  // open it yet, so no other run gets in between.
  PosixFileClaim* const carried = exists ? ClaimHolding(st) : nullptr;
  if (carried == nullptr) {
    if (::close(fd) != 0 && error == kOk && errno != EINTR) error = HostError(HostOp::kWrite);
    fd = -1;
  } else if (error == kOk && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    error = HostError(HostOp::kLock);
  }
  if (error == kOk && ::rename(temp.c_str(), target.c_str()) != 0) {
    error = HostError(HostOp::kOpen);
  }
  if (fd >= 0 && error == kOk) {
    carried->MoveTo(fd);
  } else if (fd >= 0) {
    ::close(fd);
  }
  if (error != kOk) {
    ::unlink(temp.c_str());
    return error;
  }

  // Make the rename itself durable. The new content is in place already, so
  // a failure here is not reported: the replacement has happened.
  const int dir_fd = OpenRetrying(*this, DirectoryOf(target), O_RDONLY | O_DIRECTORY);
  if (dir_fd >= 0) {
    ::fsync(dir_fd);
    ::close(dir_fd);
  }
  return kOk;
}

// Claims by flock(2) on the file itself, checked against the name after
// each grant. A lock on the file alone would not serialize: the holder
// replaces the file by a rename, and a waiter then holds a lock on the
// unlinked old file while a third run locks the new one. So a run that is
// granted the lock compares the locked file with the one the name leads to
// now and, when they differ, claims the new one instead. Only a holder
// replaces the file, and only as its last step, so at most one run at a time
// holds a claim on the file the name leads to. This needs no lock file and
// no writable directory (the store may have to rewrite in place there).
//
// flock belongs to the open file description: other descriptors of the file
// (an Open of it beside the claim's own reading) leave it alone, and the
// host drops it when the process ends, however it ends. It does not
// interact with the byte-range locks of the message base.
DosError PosixEnv::ClaimFile(std::string_view name, int timeout_ms,
                             std::unique_ptr<FileClaim>* claim) {
  // The name as spelt first, as at Open: when it opens, it is the path
  // ExistingHostPath would have found, and no lookup is needed. Any failure
  // goes the resolver's way.
  std::string path;
  const std::optional<std::string> literal = LiteralHostPath(name);
  bool writable = false;
  int fd = literal ? OpenToClaim(*literal, &writable) : -1;
  if (fd >= 0) {
    path = *literal;
  } else if (const DosError error = ExistingHostPath(name, &path); error != kOk) {
    return error;
  }
  timespec deadline{};
  ::clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += timeout_ms / 1000;
  deadline.tv_nsec += static_cast<long>(timeout_ms % 1000) * 1'000'000;
  int pause_ms = 1;
  for (;;) {
    if (fd < 0) fd = OpenToClaim(path, &writable);
    if (fd < 0) return HostError(HostOp::kOpen);
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      struct stat held {};
      struct stat current {};
      if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &current) == 0 &&
          held.st_dev == current.st_dev && held.st_ino == current.st_ino) {
        // Reading a directory is refused as at Open (the open for writing
        // refused it already on the hosts known).
        if (S_ISDIR(held.st_mode)) {
          ::close(fd);
          return kAccessDenied;
        }
        *claim = std::make_unique<PosixFileClaim>(fd, held, writable, this, claims_);
        return kOk;
      }
      ::close(fd);  // replaced meanwhile: claim the file the name leads to now
      fd = -1;
      continue;
    }
    const int lock_errno = errno;
    ::close(fd);
    fd = -1;
    if (lock_errno != EWOULDBLOCK && lock_errno != EINTR) {
      errno = lock_errno;
      return HostError(HostOp::kLock);
    }
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const long long left_ms =
        (deadline.tv_sec - now.tv_sec) * 1000LL + (deadline.tv_nsec - now.tv_nsec) / 1'000'000;
    if (left_ms <= 0) return kLockViolation;
    WaitUnlessTerminated(static_cast<int>(std::min<long long>(pause_ms, left_ms)));
    console_.ActOnTermination();
    pause_ms = std::min(pause_ms * 2, 20);
  }
}

}  // namespace

std::unique_ptr<Env> NewPosixEnv(const PosixEnvOptions& options) {
  static const bool installed = [] {
    InstallTerminationHandlers();
    // A console whose reader went away loses its text, as a DOS console
    // would; it must not kill the run between posting and storing.
    ::signal(SIGPIPE, SIG_IGN);
    // A write past the file-size limit (ulimit -f) then fails with EFBIG
    // and the update is rolled back, instead of the process being killed
    // in the middle of it.
    ::signal(SIGXFSZ, SIG_IGN);
    ::tzset();
    return true;
  }();
  (void)installed;
  return std::make_unique<PosixEnv>(options);
}

std::unique_ptr<Env> NewPosixEnv(const std::string& argv0) {
  PosixEnvOptions options;
  options.argv0 = argv0;
  return NewPosixEnv(options);
}

std::unique_ptr<Env> NewHostEnv(const std::string& argv0) {
#ifdef __GLIBC__
  // A run allocates well under a megabyte and ends soon after: the heap is
  // grown once, by enough for all of it, and not given back while the run
  // lasts, instead of a host call at each growth and trim. Untouched heap
  // costs no memory.
  static_cast<void>(::mallopt(M_TOP_PAD, 1 << 20));
  static_cast<void>(::mallopt(M_TRIM_THRESHOLD, 8 << 20));
#endif
  return NewPosixEnv(argv0);
}

}  // namespace platform
