#include "platform/posix_env.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos_error_map.h"
#include "platform/dos_names.h"
#include "platform/drive_letters.h"
#include "platform/host_env.h"
#include "platform/host_env_base.h"
#include "platform/posix_console.h"
#include "platform/posix_fd.h"
#include "platform/posix_file.h"
#include "platform/posix_links.h"
#include "platform/posix_owner_identity.h"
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

// A DOS name (its drive letter mapped) as a host path to try as it stands:
// cut at its first NUL, "\" made "/", empty components dropped. A relative
// name stays relative, so trying it needs no current directory. Names with
// "." or ".." components are left to the resolver, which applies them to the
// path as written where the host would follow symbolic links; so are names
// without any component.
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

// Whether a symbolic link, or the file one leads to, may be written
// through: it belongs to the run's effective user or to root.
bool TrustedOwner(uid_t owner) { return owner == ::geteuid() || owner == 0; }

// The target of the symbolic link open (O_PATH | O_NOFOLLOW) as `link`.
bool ReadOpenLink(int link, std::string* target) {
  std::vector<char> buf(256);
  for (;;) {
    const ssize_t n = ::readlinkat(link, "", buf.data(), buf.size());
    if (n < 0) return false;
    if (static_cast<std::size_t>(n) < buf.size()) {
      target->assign(buf.data(), static_cast<std::size_t>(n));
      return true;
    }
    buf.resize(buf.size() * 2);
  }
}

// As many links as the kernel follows in one name (MAXSYMLINKS).
constexpr int kMaxLinksFollowed = 40;

// Opens `path` with `flags` (write access, perhaps O_CREAT and O_TRUNC)
// under the rule of Env::Open for symbolic links: the last component is
// opened with O_NOFOLLOW; when it is a link, the link is opened itself,
// its owner read from that descriptor and its target read through it, and
// the target is opened the same way; the file at the end of one or more
// links is checked on its opened descriptor, and only then emptied (for
// O_TRUNC). kForeignLink when a link or that file belongs to another user.
DosError OpenForWriting(InterruptPolicy& interrupts, const std::string& path, int flags,
                        mode_t mode, int* fd) {
  std::string at = path;
  for (int links = 0;; ++links) {
    const int truncate = links > 0 ? flags & O_TRUNC : 0;
    UniqueFd opened(OpenRetrying(interrupts, at, (flags & ~truncate) | O_NOFOLLOW, mode));
    if (opened.valid()) {
      struct stat st {};
      if (links > 0) {
        if (::fstat(opened.get(), &st) != 0) return HostError(HostOp::kOpen);
        if (!TrustedOwner(st.st_uid)) return kForeignLink;
        if (truncate != 0 && ::ftruncate(opened.get(), 0) != 0) return HostError(HostOp::kWrite);
      }
      *fd = opened.release();
      return kOk;
    }
    if (errno != ELOOP || links == kMaxLinksFollowed) return HostError(HostOp::kOpen);
    // The last component is a link (or a directory on the way loops).
    const UniqueFd link(OpenRetrying(interrupts, at, O_PATH | O_NOFOLLOW));
    struct stat st {};
    if (!link.valid() || ::fstat(link.get(), &st) != 0) return HostError(HostOp::kOpen);
    if (!S_ISLNK(st.st_mode)) {
      errno = ELOOP;
      return HostError(HostOp::kOpen);
    }
    if (!TrustedOwner(st.st_uid)) return kForeignLink;
    std::string target;
    if (!ReadOpenLink(link.get(), &target)) return HostError(HostOp::kOpen);
    at = !target.empty() && target[0] == '/' ? target : JoinHostPath(DirectoryOf(at), target);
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

// Makes the directory `path` (absolute) and those above it that are
// missing, each new one with `mode`; kOk when it then is a directory.
DosError MakeDirectories(const std::string& path, mode_t mode) {
  for (std::size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
    const std::string part = path.substr(0, at);
    if (::mkdir(part.c_str(), mode) != 0 && errno != EEXIST) {
      return DosErrorFromErrno(errno, HostOp::kOpen, MissingPart::kEarlierComponent);
    }
    if (at == std::string::npos) break;
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return DosErrorFromErrno(errno, HostOp::kOpen);
  return S_ISDIR(st.st_mode) ? kOk : kPathNotFound;
}

// Whether the directory `path` exists, or could be made, and this process
// may write it.
bool WritableDirectory(const std::string& path, mode_t mode) {
  return MakeDirectories(path, mode) == kOk && ::access(path.c_str(), W_OK | X_OK) == 0;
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

// fsync of a directory: makes the entries created, renamed or removed in it
// durable.
DosError SyncDirectory(InterruptPolicy& interrupts, const std::string& dir) {
  const UniqueFd fd(OpenRetrying(interrupts, dir, O_RDONLY | O_DIRECTORY));
  if (!fd.valid()) return HostError(HostOp::kOpen);
  DosError error = kOk;
  while (::fsync(fd.get()) != 0) {
    if (errno == EINTR) continue;
    // Some file systems cannot sync a directory (EINVAL): their entries are
    // as durable as they get.
    if (errno != EINVAL) error = HostError(HostOp::kWrite);
    break;
  }
  return error;
}

// The names of the extended attributes of `path` (list_fd < 0) or of the
// file open as `list_fd`. False when they cannot be read; none where the
// file system has none.
bool ExtendedAttributeNames(const std::string& path, int list_fd, std::vector<std::string>* names) {
  names->clear();
  std::vector<char> buf(1024);
  for (;;) {
    const ssize_t n = list_fd >= 0 ? ::flistxattr(list_fd, buf.data(), buf.size())
                                   : ::listxattr(path.c_str(), buf.data(), buf.size());
    if (n < 0 && errno == ERANGE) {
      buf.resize(buf.size() * 4);
      continue;
    }
    if (n < 0) return errno == ENOTSUP;
    for (std::size_t at = 0; at < static_cast<std::size_t>(n);) {
      const std::string name(buf.data() + at);
      at += name.size() + 1;
      names->push_back(name);
    }
    return true;
  }
}

// The value of the extended attribute `name` of `path` (fd < 0) or `fd`.
std::optional<std::string> ExtendedAttribute(const std::string& path, int fd,
                                             const std::string& name) {
  std::string value(256, '\0');
  for (;;) {
    const ssize_t n = fd >= 0 ? ::fgetxattr(fd, name.c_str(), value.data(), value.size())
                              : ::getxattr(path.c_str(), name.c_str(), value.data(), value.size());
    if (n >= 0) {
      value.resize(static_cast<std::size_t>(n));
      return value;
    }
    if (errno != ERANGE) return std::nullopt;
    value.resize(value.size() * 4);
  }
}

// Gives the file open as `fd` exactly the extended attributes of `source`
// (an access control list is the attribute system.posix_acl_access): the
// missing ones set, the ones `source` lacks (a directory's default list
// inherited by the new file) removed. False when any cannot be.
bool TakeOverExtendedAttributes(const std::string& source, int fd, bool* changed) {
  std::vector<std::string> wanted;
  std::vector<std::string> present;
  if (!ExtendedAttributeNames(source, -1, &wanted) || !ExtendedAttributeNames("", fd, &present)) {
    return false;
  }
  for (const std::string& name : present) {
    if (std::find(wanted.begin(), wanted.end(), name) != wanted.end()) continue;
    if (::fremovexattr(fd, name.c_str()) != 0) return false;
    *changed = true;
  }
  for (const std::string& name : wanted) {
    const std::optional<std::string> value = ExtendedAttribute(source, -1, name);
    if (!value) return false;
    if (ExtendedAttribute("", fd, name) == value) continue;  // inherited alike (a security label)
    if (::fsetxattr(fd, name.c_str(), value->data(), value->size(), 0) != 0) return false;
    *changed = true;
  }
  return true;
}

// The new file of a replacement gets the old one's owner and group (root
// may give any; others a group they belong to), extended attributes and
// then its exact permissions (after the owner, whose change clears set-id
// bits, and after an access control list, whose mask the group bits are).
// A new file otherwise belongs to whoever ran the program, in the group of
// the program or, in a set-group-ID directory, of the directory.
// kAccessDenied when any of it cannot be given.
// `old` is the status of `source`.
DosError TakeOverAttributes(const std::string& source, const struct stat& old, int fd) {
  struct stat made {};
  if (::fstat(fd, &made) != 0) return HostError(HostOp::kOther);
  bool changed = old.st_uid != made.st_uid || old.st_gid != made.st_gid;
  if (changed && ::fchown(fd, old.st_uid, old.st_gid) != 0 &&
      (old.st_uid != made.st_uid || ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0)) {
    return kAccessDenied;
  }
  if (!TakeOverExtendedAttributes(source, fd, &changed)) return kAccessDenied;
  // The permissions the creation gave (the umask applied) are often the old
  // ones already, unless an owner or a list set since changed them.
  if ((changed || (made.st_mode & 07777) != (old.st_mode & 07777)) &&
      ::fchmod(fd, old.st_mode & 07777) != 0) {
    return kAccessDenied;
  }
  return kOk;
}

class PosixEnv : public HostEnvBase<PosixConsole>, public InterruptPolicy {
 public:
  explicit PosixEnv(const PosixEnvOptions& options)
      : PosixEnv(options, options.utf8.has_value()
                              ? (*options.utf8 ? TextCodec::Utf8() : TextCodec::Cp437())
                              : UserLocaleCodec()) {}
  // `codec` is the console's; file names are read in it too, but for the C
  // locale's ASCII, which says nothing of names: Linux names are UTF-8.
  PosixEnv(const PosixEnvOptions& options, const TextCodec& codec)
      : HostEnvBase(ConsoleSettings{
            .out_fd = options.console_fd,
            .error_fd = options.error_fd,
            .codec = codec,
            .colors = options.colors,
        }),
        argv0_(options.argv0),
        lookup_(codec.kind() == TextCodec::Kind::kAscii ? TextCodec::Utf8() : codec) {}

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
    int opened = -1;
    if (const DosError error = AsWrittenElseResolved(
            name, [&](const std::string& path) { return OpenHostPath(path, flags, 0, &opened); });
        error != kOk) {
      return error;
    }
    UniqueFd fd(opened);
    // Opening a directory for reading succeeds on POSIX; DOS refuses it. For
    // writing, the host refuses a directory itself (EISDIR, access denied).
    struct stat st {};
    if (flags == O_RDONLY && (::fstat(fd.get(), &st) != 0 || S_ISDIR(st.st_mode))) {
      return S_ISDIR(st.st_mode) ? kAccessDenied : HostError(HostOp::kOpen);
    }
    *file = std::make_unique<PosixFile>(fd.release(), flags != O_WRONLY, flags != O_RDONLY, this);
    return kOk;
  }

  // The kernel's link to the running image: no path to look up, so found
  // even when the program's path is longer than the host allows. Without
  // /proc, the file at the program's path.
  DosError OpenExecutable(std::unique_ptr<File>* file) override {
    const int fd = OpenRetrying(*this, "/proc/self/exe", O_RDONLY);
    if (fd < 0) return Env::OpenExecutable(file);
    *file = std::make_unique<PosixFile>(fd, true, false, this);
    return kOk;
  }

  DosError Create(std::string_view name, std::unique_ptr<File>* file) override {
    ResolvedName resolved;
    if (const DosError error = Resolve(name, &resolved); error != kOk) return error;
    // An existing entry (of any case) is replaced under its own spelling; a
    // missing last component is created as given.
    if (resolved.error != kOk && resolved.error != kFileNotFound) return resolved.error;
    if (resolved.host_path.empty()) return kPathNotFound;
    int fd = -1;
    if (const DosError error =
            OpenHostPath(resolved.host_path, O_RDWR | O_CREAT | O_TRUNC, 0666, &fd);
        error != kOk) {
      return error;
    }
    *file = std::make_unique<PosixFile>(fd, true, true, this);
    return kOk;
  }

  DosError CreateExclusive(std::string_view name, std::unique_ptr<File>* file) override {
    ResolvedName resolved;
    if (const DosError error = Resolve(name, &resolved); error != kOk) return error;
    if (resolved.error == kOk) return kFileExists;  // an entry of some case
    if (resolved.error != kFileNotFound) return resolved.error;
    if (resolved.host_path.empty()) return kPathNotFound;
    return CreateExclusiveAt(resolved.host_path, file);
  }

  // The listing stands for the resolver's search of the last component.
  DosError CreateExclusiveIn(const DirectoryListing& listed, std::string_view name,
                             std::unique_ptr<File>* file) override {
    const std::optional<std::string_view> entry = EntryNameIn(listed.dir, name);
    if (!entry) return CreateExclusive(name, file);
    if (ListedEntryFor(listed.names, *entry, lookup_)) return kFileExists;
    return AtListedEntry(listed, *entry,
                         [&](const std::string& path) { return CreateExclusiveAt(path, file); });
  }

  DosError GetOwnEntryKind(std::string_view name, EntryKind* kind) override {
    ResolvedName resolved;
    if (const DosError error = Resolve(name, &resolved); error != kOk) return error;
    // A link that points nowhere resolves to nothing, but is an entry.
    if (resolved.error != kOk && (resolved.error != kFileNotFound || resolved.host_path.empty())) {
      return resolved.error;
    }
    return OwnEntryKindAt(resolved.host_path, kind);
  }

  DosError GetOwnEntryKindIn(const DirectoryListing& listed, std::string_view name,
                             EntryKind* kind) override {
    const std::optional<std::string_view> entry = EntryNameIn(listed.dir, name);
    if (!entry) return GetOwnEntryKind(name, kind);
    const std::optional<std::string> found = ListedEntryFor(listed.names, *entry, lookup_);
    if (!found) return kFileNotFound;
    return AtListedEntry(listed, *found,
                         [&](const std::string& path) { return OwnEntryKindAt(path, kind); });
  }

  DosError FindFirst(std::string_view name) override {
    ResolvedName resolved;
    if (const DosError error = Resolve(name, &resolved); error != kOk) return error;
    return resolved.error;
  }

  // A relative name is reported below the current directory, or as it
  // stands when that cannot be read.
  std::string HostPath(std::string_view dos_name) override {
    const DriveMapping drive = MapDriveLetter(dos_name);  // drive_letters.h
    if (drive.unmapped()) return UnmappedDriveReport(dos_name, drive.letter);
    const std::string_view name = drive.NameOr(dos_name);
    std::string current;
    if (!StartsWithSeparator(name) && GetCurrentDirectory(&current) != kOk) {
      std::string path(name.substr(0, name.find('\0')));
      std::replace(path.begin(), path.end(), '\\', '/');
      return path;
    }
    // A name there as written is its own report, below the current
    // directory when relative (the walk would find every component so).
    bool is_dir = false;
    if (const std::optional<std::string> literal = LiteralHostPath(name);
        literal && lookup_.Exists(*literal, &is_dir)) {
      return current.empty() ? *literal : JoinHostPath(current, *literal);
    }
    return DosNameForReport(name, current.empty() ? std::string("/") : current, lookup_);
  }

  DosError Inspect(std::string_view name, FileStatus* status) override;
  DosError CopyAttributes(std::string_view from, File& to) override;

  DosError ListDirectory(std::string_view dir, std::vector<std::string>* names) override {
    const auto list = [&](const std::string& path) {
      return ForEachDirectoryEntry(path,
                                   [&](std::string_view entry) { names->emplace_back(entry); })
                 ? kOk
                 : HostError(HostOp::kOpen);
    };
    return dir.empty() ? list(".") : AsWrittenElseResolved(dir, list);
  }

  // The rename is made durable by a sync of the directory; a failure of that
  // sync is not reported, as the new entry is in place already.
  DosError RenameFile(std::string_view from, std::string_view to) override {
    std::string source;
    if (const DosError error = ExistingHostPath(from, &source); error != kOk) return error;
    ResolvedName target;
    if (const DosError error = Resolve(to, &target); error != kOk) return error;
    if (target.error != kOk && target.error != kFileNotFound) return target.error;
    if (::rename(source.c_str(), target.host_path.c_str()) != 0) return HostError(HostOp::kOpen);
    static_cast<void>(SyncDirectory(*this, DirectoryOf(target.host_path)));
    return kOk;
  }

  // The entry the resolver finds is the one Open would open (a link that
  // points nowhere included: it is an entry, and its owner planted it).
  DosError ActAsOwnerOf(std::string_view name, Failure* why) override {
    if (::geteuid() != 0) return kOk;
    ResolvedName resolved;
    DosError error = Resolve(name, &resolved);
    if (error == kOk && resolved.error != kFileNotFound && resolved.error != kPathNotFound) {
      error = resolved.error;
    }
    if (error != kOk) {
      *why = {error, kTakeOwnerIdentityStep, HostPath(name), "no se pudo buscar el archivo"};
      return error;
    }
    // No file: nothing to decide (the run reports it missing).
    if (resolved.host_path.empty() || resolved.error != kOk) return kOk;
    return ActAsOwnerOfHostPath(
        resolved.host_path, [&] { return HostPath(name); }, why);
  }

  // unlink never takes a directory (EISDIR): DOS refuses it as access
  // denied.
  DosError RemoveFile(std::string_view name) override {
    return AsWrittenElseResolved(name, [&](const std::string& path) {
      if (::unlink(path.c_str()) == 0) return SyncDirectory(*this, DirectoryOf(path));
      if (errno == EISDIR) return kAccessDenied;
      return DosErrorFromErrno(errno, HostOp::kOpen, MissingPart::kLastComponent);
    });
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

  DosError GetStateDirectory(std::string* dir) override {
    static constexpr char kSystemDir[] = "/var/lib/voceral";
    if (WritableDirectory(kSystemDir, 0755)) {
      *dir = kSystemDir;
      return kOk;
    }
    // Relative values are ignored, as the XDG rules ask.
    const char* state_home = std::getenv("XDG_STATE_HOME");
    const char* home = std::getenv("HOME");
    std::string base;
    if (state_home != nullptr && state_home[0] == '/') {
      base = state_home;
    } else if (home != nullptr && home[0] == '/') {
      base = std::string(home) + "/.local/state";
    } else {
      return kPathNotFound;
    }
    const std::string user_dir = base + "/voceral";
    if (const DosError made = MakeDirectories(user_dir, 0700); made != kOk) return made;
    *dir = user_dir;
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

  bool LoneLineFeedEndsLine() const override { return true; }

 private:
  // Opens the host path `path`; one with write access as Env::Open says of
  // symbolic links.
  DosError OpenHostPath(const std::string& path, int flags, mode_t mode, int* fd) {
    if ((flags & O_ACCMODE) == O_RDONLY) {
      *fd = OpenRetrying(*this, path, flags, mode);
      return *fd < 0 ? HostError(HostOp::kOpen) : kOk;
    }
    return OpenForWriting(*this, path, flags, mode, fd);
  }

  // The DOS name as a host path to try as it stands (LiteralHostPath, its
  // drive letter mapped); nullopt when only the resolver can place it.
  static std::optional<std::string> AsWritten(std::string_view dos_name) {
    const DriveMapping drive = MapDriveLetter(dos_name);  // drive_letters.h
    if (drive.unmapped()) return std::nullopt;
    return LiteralHostPath(drive.NameOr(dos_name));
  }

  // Runs `at` (a host call on a host path, answering kFileNotFound or
  // kPathNotFound when nothing is there) on the name as written and, only
  // when that finds nothing, on the host path the resolver finds for it. An
  // entry there as written is the resolver's answer too (it takes each
  // component's own spelling first); a component spelt otherwise on disk
  // needs the resolver.
  template <typename Call>
  DosError AsWrittenElseResolved(std::string_view name, Call at) {
    if (const std::optional<std::string> literal = AsWritten(name)) {
      const DosError error = at(*literal);
      if (error != kFileNotFound && error != kPathNotFound) return error;
    }
    std::string path;
    if (const DosError error = ExistingHostPath(name, &path); error != kOk) return error;
    return at(path);
  }

  // The one exclusive open of CreateExclusive: a link (even one that points
  // nowhere) is an entry that is not opened.
  DosError CreateExclusiveAt(const std::string& path, std::unique_ptr<File>* file) {
    const int fd = OpenRetrying(*this, path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
    if (fd < 0) return errno == EEXIST ? kFileExists : HostError(HostOp::kOpen);
    *file = std::make_unique<PosixFile>(fd, true, true, this);
    return kOk;
  }

  // What the entry at `path` is itself (lstat).
  static DosError OwnEntryKindAt(const std::string& path, EntryKind* kind) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      return DosErrorFromErrno(errno, HostOp::kOpen, MissingPart::kLastComponent);
    }
    *kind = S_ISREG(st.st_mode)   ? EntryKind::kRegularFile
            : S_ISDIR(st.st_mode) ? EntryKind::kDirectory
                                  : EntryKind::kOther;
    return kOk;
  }

  // Runs `at` (a host call on a path, answering kFileNotFound or
  // kPathNotFound for a missing entry or directory) on the entry `entry`
  // of the directory `listed` holds: in that directory as written first,
  // else in the directory resolved as ListDirectory resolves it.
  template <typename Call>
  DosError AtListedEntry(const DirectoryListing& listed, std::string_view entry, Call at) {
    const std::optional<std::string> literal =
        listed.dir.empty() ? std::string(".") : AsWritten(listed.dir);
    DosError error = kPathNotFound;
    if (literal) {
      error = at(JoinHostPath(*literal, entry));
      if (error != kFileNotFound && error != kPathNotFound) return error;
    }
    std::string dir;
    if (const DosError failed = ExistingHostPath(listed.dir, &dir); failed != kOk) return failed;
    if (literal && dir == *literal) return error;  // that directory was the one tried
    return at(JoinHostPath(dir, entry));
  }

  // An interrupted host call is a check point: a due request ends the run
  // here; one held back by a critical update gives the call up.
  bool RetryInterrupted() override {
    host_console().ActOnTermination();
    return !TerminationPending();
  }

  // The host path of `name` for a file that must exist, resolved as Open
  // resolves it.
  DosError ExistingHostPath(std::string_view name, std::string* path);

  // Resolves a DOS name; fails only when a relative name meets an unreadable
  // current directory.
  DosError Resolve(std::string_view dos_name, ResolvedName* resolved) {
    const DriveMapping drive = MapDriveLetter(dos_name);  // drive_letters.h
    if (drive.unmapped()) {
      *resolved = ResolvedName{kPathNotFound, "", false};
      return kOk;
    }
    const std::string_view name = drive.NameOr(dos_name);
    // A name whose every component exists as spelt is the resolver's answer
    // too (it tries each component's own spelling first), found by one look
    // at the whole name, without the current directory or a walk. A name
    // whose last component alone is missing as spelt, its directory there
    // as written, is searched for in that directory only: that look said
    // already that its own spelling is not there. The host path is then
    // relative when the name is.
    if (const std::optional<std::string> literal = LiteralHostPath(name)) {
      struct stat st {};
      if (::stat(literal->c_str(), &st) == 0) {
        *resolved = ResolvedName{kOk, *literal, S_ISDIR(st.st_mode)};
        return kOk;
      }
      const bool missing = errno == ENOENT;
      const std::string dir = DirectoryOf(*literal);
      if (missing && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        *resolved = ResolveInDirectory(dir, HostBaseName(*literal), lookup_);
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
  std::string executable_path_;  // empty until found
  PosixNameLookup lookup_;
};

// A symbolic link is followed to the file it names.
DosError PosixEnv::Inspect(std::string_view name, FileStatus* status) {
  *status = FileStatus{};
  ResolvedName resolved;
  if (const DosError error = Resolve(name, &resolved); error != kOk) return error;
  if (resolved.error != kOk && resolved.error != kFileNotFound) return resolved.error;
  std::string target = resolved.host_path;
  const bool exists = resolved.error == kOk;
  struct stat st {};
  if (exists && !RealPath(resolved.host_path, &target)) return HostError(HostOp::kOpen);
  if (exists && ::stat(target.c_str(), &st) != 0) return HostError(HostOp::kOpen);
  const std::size_t slash = target.rfind('/');
  status->base_at = slash == std::string::npos ? 0 : slash + 1;
  status->host_path = std::move(target);
  if (!exists) return kOk;
  status->exists = true;
  status->is_dir = S_ISDIR(st.st_mode);
  // The DOS read-only attribute is a file without any write permission bit,
  // which root, who passes access(), must respect too.
  status->read_only = (st.st_mode & 0222) == 0;
  status->writable = ::access(status->host_path.c_str(), W_OK) == 0;
  status->links = static_cast<std::uint32_t>(st.st_nlink);
  status->id = FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  return kOk;
}

DosError PosixEnv::CopyAttributes(std::string_view from, File& to) {
  const auto* file = dynamic_cast<const PosixFile*>(&to);
  if (file == nullptr || file->descriptor() < 0) return kInvalidHandle;
  // The name as written is looked at itself; only one not there as
  // written is resolved.
  std::string source;
  struct stat old {};
  if (const std::optional<std::string> literal = AsWritten(from);
      literal && ::stat(literal->c_str(), &old) == 0) {
    source = *literal;
  } else {
    if (const DosError error = ExistingHostPath(from, &source); error != kOk) return error;
    if (::stat(source.c_str(), &old) != 0) return HostError(HostOp::kOther);
  }
  return TakeOverAttributes(source, old, file->descriptor());
}

DosError PosixEnv::ExistingHostPath(std::string_view name, std::string* path) {
  ResolvedName resolved;
  if (const DosError error = Resolve(name, &resolved); error != kOk) return error;
  if (resolved.error != kOk) return resolved.error;
  *path = resolved.host_path;
  return kOk;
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

std::unique_ptr<Env> NewHostEnv(const std::string& argv0) { return NewPosixEnv(argv0); }

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  if (argc < 1) return {};
  return {argv + 1, argv + argc};
}

}  // namespace platform
