#include "platform/windows_env.h"

#include <windows.h>
// <windows.h> names its A/W pairs by macros; the Env's methods of the same
// names must keep theirs.
#undef GetCurrentDirectory
#undef SetCurrentDirectory
#undef GetEnvironmentVariable

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/host_env.h"
#include "platform/windows_console.h"
#include "platform/windows_error_map.h"
#include "platform/windows_file.h"
#include "platform/windows_termination.h"
#include "platform/windows_text.h"

namespace platform {
namespace {

// Deny none: other openers (the board on other nodes) may read and write.
constexpr DWORD kShareDenyNone = FILE_SHARE_READ | FILE_SHARE_WRITE;

DosError HostError(HostOp op) { return DosErrorFromWin32(::GetLastError(), op); }

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// The directory part of a name, ending in its separator ("C:" for "C:X");
// empty for a bare name.
std::wstring DirectoryPart(const std::wstring& path) {
  const std::size_t cut = path.find_last_of(L"\\/:");
  return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut + 1);
}

std::wstring BasePart(const std::wstring& path) {
  const std::size_t cut = path.find_last_of(L"\\/:");
  return cut == std::wstring::npos ? path : path.substr(cut + 1);
}

// The name of an existing entry as the directory spells it ("MSGINFO.BBS"
// when asked for "msginfo.bbs"); the name as given when none is found
// (*exists, when asked, tells which).
std::wstring ExistingSpelling(const std::wstring& path, bool* exists = nullptr) {
  WIN32_FIND_DATAW found{};
  const HANDLE search = ::FindFirstFileW(path.c_str(), &found);
  if (exists != nullptr) *exists = search != INVALID_HANDLE_VALUE;
  if (search == INVALID_HANDLE_VALUE) return path;
  ::FindClose(search);
  return DirectoryPart(path) + found.cFileName;
}

// The length of the root of the full path `full`: "C:\" (3), or
// "\\server\share\" for a network path; 0 when there is none.
std::size_t RootLength(const std::wstring& full) {
  if (full.size() >= 2 && IsSeparator(full[0]) && IsSeparator(full[1])) {
    std::size_t at = 2;
    for (int part = 0; part < 2 && at < full.size(); ++part) {
      const std::size_t end = full.find_first_of(L"\\/", at);
      at = end == std::wstring::npos ? full.size() : end + 1;
    }
    return at;
  }
  if (full.size() >= 2 && full[1] == L':') return full.size() >= 3 && IsSeparator(full[2]) ? 3 : 2;
  return IsSeparator(full.empty() ? L'x' : full[0]) ? 1 : 0;
}

// True when `path` is an existing file with the read-only attribute.
bool IsReadOnlyFile(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
         (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

// A string from a Win32 call that fills a buffer and answers the length it
// needs when the buffer is too small (GetCurrentDirectoryW and alikes).
template <typename Call>
bool GrowingString(Call call, std::wstring* out) {
  std::vector<wchar_t> buf(MAX_PATH + 1);
  for (;;) {
    const DWORD n = call(buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return false;
    if (n < buf.size()) {
      out->assign(buf.data(), n);
      return true;
    }
    buf.resize(n + 1);
  }
}

DosError WriteAllAndFlush(HANDLE file, std::span<const std::uint8_t> bytes) {
  std::size_t put = 0;
  if (const DosError error = WriteAllToHandle(file, bytes, &put); error != kOk) return error;
  if (put < bytes.size()) return kShortWrite;
  if (!::FlushFileBuffers(file)) return HostError(HostOp::kWrite);
  return kOk;
}

// A read-only view of a whole file; the handles are closed at once (the view
// keeps the mapping alive).
class WindowsFileMapping : public FileMapping {
 public:
  WindowsFileMapping(const void* view, std::size_t size) : view_(view), size_(size) {}
  ~WindowsFileMapping() override {
    if (view_ != nullptr) ::UnmapViewOfFile(view_);
  }
  std::span<const std::uint8_t> bytes() const override {
    return {static_cast<const std::uint8_t*>(view_), size_};
  }

 private:
  const void* view_;
  std::size_t size_;
};

// The name of the new file a replacement of `target` writes first: beside
// it, "~" + its name + "." + the writer's process id + "." + attempt + ".tmp".
std::wstring TempPathFor(const std::wstring& target, DWORD process, int attempt) {
  return DirectoryPart(target) + L"~" + BasePart(target) + L"." + std::to_wstring(process) + L"." +
         std::to_wstring(attempt) + L".tmp";
}

// True when process `id` no longer runs.
bool ProcessGone(DWORD id) {
  const HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, id);
  if (process == nullptr) return ::GetLastError() == ERROR_INVALID_PARAMETER;  // no such id
  const bool gone = ::WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
  ::CloseHandle(process);
  return gone;
}

// Removes the new files of replacements of `target` whose writers were
// killed before they could rename or remove them.
void RemoveStaleTempFiles(const std::wstring& target) {
  const std::wstring prefix = L"~" + BasePart(target) + L".";
  WIN32_FIND_DATAW found{};
  const HANDLE search =
      ::FindFirstFileW((DirectoryPart(target) + prefix + L"*.tmp").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  std::vector<std::wstring> stale;
  do {
    const std::wstring name = found.cFileName;
    const std::wstring rest = name.substr(std::min(prefix.size(), name.size()));
    const std::size_t dot = rest.find(L'.');
    if (dot == 0 || dot == std::wstring::npos ||
        rest.substr(0, dot).find_first_not_of(L"0123456789") != std::wstring::npos || dot > 10) {
      continue;
    }
    const DWORD writer = static_cast<DWORD>(std::stoul(rest.substr(0, dot)));
    if (writer != ::GetCurrentProcessId() && ProcessGone(writer)) stale.push_back(name);
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  for (const std::wstring& name : stale) ::DeleteFileW((DirectoryPart(target) + name).c_str());
}

// The number of names (hard links) of the existing file `path`; 1 when it
// cannot be told.
DWORD LinkCount(const std::wstring& path) {
  const HANDLE file = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  BY_HANDLE_FILE_INFORMATION info{};
  const DWORD links = ::GetFileInformationByHandle(file, &info) ? info.nNumberOfLinks : 1;
  ::CloseHandle(file);
  return links;
}

// Opens the existing file `path` with `access` (GENERIC_READ and/or
// GENERIC_WRITE), sharing it with every other opener. A directory does not
// open without FILE_FLAG_BACKUP_SEMANTICS: access denied, as DOS answers.
DosError OpenWithAccess(const std::wstring& path, DWORD access, std::unique_ptr<File>* file) {
  const HANDLE handle = ::CreateFileW(path.c_str(), access, kShareDenyNone, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return HostError(HostOp::kOpen);
  *file = std::make_unique<WindowsFile>(handle, (access & GENERIC_READ) != 0,
                                        (access & GENERIC_WRITE) != 0);
  return kOk;
}

// A claim of ClaimFile: a named mutex owned by this thread (the program's
// only one). Windows releases it when the process ends, however it ends (a
// later waiter then gets it as abandoned, which is ownership all the same).
// The mutex is no handle of the file: reading opens the file by its full
// path, whatever becomes of the current directory.
class WindowsFileClaim : public Env::FileClaim {
 public:
  WindowsFileClaim(HANDLE mutex, std::wstring full_path)
      : mutex_(mutex), full_path_(std::move(full_path)) {}
  WindowsFileClaim(const WindowsFileClaim&) = delete;
  WindowsFileClaim& operator=(const WindowsFileClaim&) = delete;
  ~WindowsFileClaim() override {
    ::ReleaseMutex(mutex_);
    ::CloseHandle(mutex_);
  }

  DosError OpenForReading(std::unique_ptr<File>* file) override {
    return OpenWithAccess(full_path_, GENERIC_READ, file);
  }

 private:
  HANDLE mutex_;
  std::wstring full_path_;
};

// The full path of `path` (the name as given when Windows cannot tell).
std::wstring FullPath(const std::wstring& path) {
  std::wstring full;
  if (!GrowingString(
          [&path](wchar_t* buf, DWORD size) {
            return ::GetFullPathNameW(path.c_str(), size, buf, nullptr);
          },
          &full)) {
    full = path;
  }
  return full;
}

// The mutex name of a claim on the file at `full` (a full path): the path
// in upper case (Windows names ignore case), hashed (FNV-1a, 64 bits) to
// stay short.
std::wstring ClaimMutexName(const std::wstring& full, const wchar_t* space) {
  std::wstring upper(full.size(), L'\0');
  if (::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, full.data(),
                      static_cast<int>(full.size()), upper.data(), static_cast<int>(upper.size()),
                      nullptr, nullptr, 0) == 0) {
    upper = full;
  }
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const wchar_t c : upper) {
    hash = (hash ^ static_cast<std::uint16_t>(c)) * 0x100000001b3ULL;
  }
  wchar_t hex[17];
  for (int i = 15; i >= 0; --i) {
    hex[i] = L"0123456789abcdef"[hash & 0xF];
    hash >>= 4;
  }
  hex[16] = L'\0';
  return std::wstring(space) + L"\\voceral-claim-" + hex;
}

class WindowsEnv : public Env {
 public:
  WindowsEnv()
      : console_(::GetStdHandle(STD_OUTPUT_HANDLE), ::GetStdHandle(STD_ERROR_HANDLE), gate_) {}

  DosError Open(std::string_view name, OpenMode mode, std::unique_ptr<File>* file) override {
    const std::wstring path = NameToUtf16(name);
    if (path.empty()) return kFileNotFound;
    DWORD access = GENERIC_READ;
    switch (mode & 0x07) {
      case 1:
        access = GENERIC_WRITE;
        break;
      case 2:
        access = GENERIC_READ | GENERIC_WRITE;
        break;
      default:
        break;
    }
    // A read-only file does not open for writing. Windows refuses it by
    // itself; Wine run by root would not (it asks the Linux permissions,
    // which root passes), so the attribute is asked first.
    if ((access & GENERIC_WRITE) != 0 && IsReadOnlyFile(path)) return kAccessDenied;
    return OpenWithAccess(path, access, file);
  }

  DosError Create(std::string_view name, std::unique_ptr<File>* file) override {
    const std::wstring path = NameToUtf16(name);
    if (path.empty()) return kPathNotFound;
    if (IsReadOnlyFile(path)) return kAccessDenied;  // as at Open
    // CREATE_ALWAYS empties an existing file and keeps its entry's spelling.
    const HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, kShareDenyNone,
                                        nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return HostError(HostOp::kOpen);
    *file = std::make_unique<WindowsFile>(handle, true, true);
    return kOk;
  }

  // The file system itself finds names ignoring case: Create searches no
  // further than this could.
  DosError CreateNew(std::string_view name, std::unique_ptr<File>* file) override {
    return Create(name, file);
  }

  DosError FindFirst(std::string_view name) override {
    const std::wstring path = NameToUtf16(name);
    if (path.empty()) return kFileNotFound;
    if (::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return kOk;
    return HostError(HostOp::kOpen);
  }

  // A device (NUL, CON, COM1, ...) is no file of the file system: its
  // handle's type is not a disk file (and its attributes, where it has any,
  // carry the device bit).
  DosError GetEntryKind(std::string_view name, EntryKind* kind) override {
    const std::wstring path = NameToUtf16(name);
    if (path.empty()) return kFileNotFound;
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      *kind = EntryKind::kDirectory;
      return kOk;
    }
    const HANDLE handle = ::CreateFileW(path.c_str(), 0, kShareDenyNone, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return HostError(HostOp::kOpen);
    const DWORD type = ::GetFileType(handle);
    ::CloseHandle(handle);
    const bool disk_file = type == FILE_TYPE_DISK && attributes != INVALID_FILE_ATTRIBUTES &&
                           (attributes & FILE_ATTRIBUTE_DEVICE) == 0;
    *kind = disk_file ? EntryKind::kRegularFile : EntryKind::kOther;
    return kOk;
  }

  // The full path, each existing component spelt as its directory spells
  // it, up to the first that is missing.
  std::string HostPath(std::string_view name) override {
    const std::wstring full = FullPath(NameToUtf16(name));
    std::size_t at = RootLength(full);
    std::wstring spelt = full.substr(0, at);
    bool found = true;
    while (at < full.size()) {
      std::size_t end = full.find_first_of(L"\\/", at);
      if (end == std::wstring::npos) end = full.size();
      const std::wstring part = full.substr(at, end - at);
      const std::wstring as_given = spelt + part;
      found = found && part.find_first_of(L"*?") == std::wstring::npos;
      spelt = found ? ExistingSpelling(as_given, &found) : as_given;
      if (end < full.size()) spelt.push_back(L'\\');
      at = end + 1;
    }
    return NameFromUtf16(spelt);
  }

  DosError ReplaceFileContents(std::string_view name, std::span<const std::uint8_t> bytes) override;

  // A file mapping of the whole file (CreateFileMappingW, MapViewOfFile).
  DosError MapReadOnly(std::string_view name, std::unique_ptr<FileMapping>* mapping) override {
    const std::wstring path = NameToUtf16(name);
    if (path.empty()) return kFileNotFound;
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, kShareDenyNone, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return HostError(HostOp::kOpen);
    LARGE_INTEGER size{};
    DosError error = kOk;
    const void* view = nullptr;
    if (!::GetFileSizeEx(file, &size)) {
      error = HostError(HostOp::kOther);
    } else if (size.QuadPart > 0) {
      // An empty file cannot be mapped; its mapping is an empty span.
      const HANDLE section = ::CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
      if (section == nullptr) {
        error = HostError(HostOp::kRead);
      } else {
        view = ::MapViewOfFile(section, FILE_MAP_READ, 0, 0, 0);
        if (view == nullptr) error = HostError(HostOp::kRead);
        ::CloseHandle(section);
      }
    }
    ::CloseHandle(file);
    if (error != kOk) return error;
    *mapping = std::make_unique<WindowsFileMapping>(view, static_cast<std::size_t>(size.QuadPart));
    return kOk;
  }

  // Claims are named mutexes, one per file name (ClaimMutexName): they
  // belong to the name, so replacing the file (renamed over or rewritten in
  // place) neither ends a claim nor lets a second one in, and they need
  // neither a lock file nor a writable directory. They are machine-wide
  // (the Global namespace: a scheduled run and a run in a console window
  // exclude each other) where the user may create global objects, and
  // per-session otherwise. Unlike the POSIX claim (flock on the file), they
  // do not reach other machines sharing the directory over the network.
  DosError ClaimFile(std::string_view name, int timeout_ms,
                     std::unique_ptr<FileClaim>* claim) override {
    const std::wstring path = NameToUtf16(name);
    if (path.empty()) return kFileNotFound;
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return HostError(HostOp::kOpen);
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return kAccessDenied;
    std::wstring full = FullPath(path);
    HANDLE mutex = ::CreateMutexW(nullptr, FALSE, ClaimMutexName(full, L"Global").c_str());
    if (mutex == nullptr) {
      mutex = ::CreateMutexW(nullptr, FALSE, ClaimMutexName(full, L"Local").c_str());
    }
    if (mutex == nullptr) return HostError(HostOp::kLock);
    const ULONGLONG deadline = ::GetTickCount64() + static_cast<ULONGLONG>(std::max(timeout_ms, 0));
    for (;;) {
      const ULONGLONG now = ::GetTickCount64();
      const DWORD slice =
          now >= deadline ? 0 : static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, 20));
      const DWORD waited = ::WaitForSingleObject(mutex, slice);
      if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
        *claim = std::make_unique<WindowsFileClaim>(mutex, std::move(full));
        return kOk;
      }
      if (waited != WAIT_TIMEOUT) {
        const DosError error = HostError(HostOp::kLock);
        ::CloseHandle(mutex);
        return error;
      }
      if (::GetTickCount64() >= deadline) {
        ::CloseHandle(mutex);
        return kLockViolation;
      }
      try {
        console_.ActOnTermination();  // the wait is a check point
      } catch (...) {
        ::CloseHandle(mutex);
        throw;
      }
    }
  }

  // DeleteFileW: the file system commits the removal of the entry itself.
  // Unlike POSIX, Windows refuses to remove a read-only file, and a file
  // that another handle holds open without delete sharing (kAccessDenied).
  DosError RemoveFile(std::string_view name) override {
    const std::wstring path = NameToUtf16(name);
    if (path.empty()) return kFileNotFound;
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return HostError(HostOp::kOpen);
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return kAccessDenied;
    if (!::DeleteFileW(path.c_str())) return HostError(HostOp::kOpen);
    return kOk;
  }

  // A directory entry needs no flush of its own on Windows: the file
  // system commits it with the file's metadata (FlushFileBuffers on the
  // file covers the rest). Only the file's existence is checked.
  DosError SyncEntry(std::string_view name) override { return FindFirst(name); }

  DosError GetCurrentDirectory(std::string* dir) override {
    std::wstring current;
    if (!GrowingString([](wchar_t* buf, DWORD size) { return ::GetCurrentDirectoryW(size, buf); },
                       &current)) {
      return HostError(HostOp::kOpen);
    }
    *dir = NameFromUtf16(current);
    return kOk;
  }

  DosError SetCurrentDirectory(std::string_view dir) override {
    const std::wstring path = NameToUtf16(dir);
    // DOS answers "path not found" for a missing directory and for a file.
    const DWORD attributes =
        path.empty() ? INVALID_FILE_ATTRIBUTES : ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      return kPathNotFound;
    }
    if (!::SetCurrentDirectoryW(path.c_str())) return HostError(HostOp::kOpen);
    return kOk;
  }

  std::optional<std::string> GetEnvironmentVariable(std::string_view name) override {
    const std::wstring wide_name = NameToUtf16(name);
    std::wstring value;
    ::SetLastError(ERROR_SUCCESS);
    if (!GrowingString(
            [&wide_name](wchar_t* buf, DWORD size) {
              return ::GetEnvironmentVariableW(wide_name.c_str(), buf, size);
            },
            &value)) {
      // A variable set to nothing answers 0 without an error.
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    return NameFromUtf16(value);
  }

  DosError GetExecutablePath(std::string* path) override {
    if (executable_path_.empty()) {
      std::vector<wchar_t> buf(MAX_PATH + 1);
      for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return kFileNotFound;
        if (n < buf.size()) {
          executable_path_ = NameFromUtf16(std::wstring_view(buf.data(), n));
          break;
        }
        buf.resize(buf.size() * 2);  // cut short: the buffer was too small
      }
    }
    *path = executable_path_;
    return kOk;
  }

  DateTime Now() override {
    // One reading of the clock in UTC, turned into local time by the time
    // zone rules in force then, so that the offset belongs to that moment.
    FILETIME utc_file{};
    ::GetSystemTimeAsFileTime(&utc_file);
    SYSTEMTIME utc{};
    SYSTEMTIME local{};
    FILETIME local_file{};
    if (!::FileTimeToSystemTime(&utc_file, &utc) ||
        !::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local) ||
        !::SystemTimeToFileTime(&local, &local_file) ||
        !::SystemTimeToFileTime(&utc, &utc_file)) {  // both to the millisecond
      ::GetLocalTime(&local);
      local_file = utc_file;
    }
    const auto ticks = [](const FILETIME& t) {
      return static_cast<std::int64_t>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) |
                                       t.dwLowDateTime);
    };
    DateTime result;
    // 100-nanosecond ticks, both readings cut to the same millisecond.
    result.utc_offset_minutes =
        static_cast<std::int16_t>((ticks(local_file) - ticks(utc_file)) / 600'000'000);
    result.year = local.wYear;
    result.month = local.wMonth;
    result.day = local.wDay;
    result.hour = local.wHour;
    result.minute = local.wMinute;
    result.second = local.wSecond > 59 ? 59 : local.wSecond;
    result.hundredths = static_cast<std::uint16_t>(local.wMilliseconds / 10);
    return result;
  }

  void Sleep(int milliseconds) override {
    console_.ActOnTermination();
    WaitUnlessTerminated(milliseconds);
    console_.ActOnTermination();
  }

  Console& console() override { return console_; }

  void BeginCriticalUpdate() override { gate_.Begin(); }
  void EndCriticalUpdate() override { gate_.End(); }
  void PollTermination() override { console_.ActOnTermination(); }

 private:
  // The usual way of ReplaceFileContents: a new file beside the target,
  // flushed and renamed over it.
  DosError ReplaceAtomically(const std::wstring& target, std::span<const std::uint8_t> bytes,
                             DWORD old_attributes);
  // The fallback: the existing file written over, cut to length, flushed.
  DosError RewriteInPlace(const std::wstring& target, std::span<const std::uint8_t> bytes);

  std::string executable_path_;  // empty until found
  TerminationGate gate_;
  WindowsConsole console_;
};

DosError WindowsEnv::ReplaceFileContents(std::string_view name,
                                         std::span<const std::uint8_t> bytes) {
  std::wstring target = NameToUtf16(name);
  if (target.empty() || IsSeparator(target.back())) return kPathNotFound;
  const DWORD attributes = ::GetFileAttributesW(target.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    if (const DWORD error = ::GetLastError(); error != ERROR_FILE_NOT_FOUND) {
      return DosErrorFromWin32(error, HostOp::kOpen);
    }
    return ReplaceAtomically(target, bytes, 0);
  }
  // MoveFileExW would replace a read-only file without a word.
  if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
    return kAccessDenied;
  }
  target = ExistingSpelling(target);
  // A rename would split a file with several names into an old one and a
  // new one; rewriting it keeps every name on the same content.
  if (LinkCount(target) > 1) return RewriteInPlace(target, bytes);
  const DosError replaced = ReplaceAtomically(target, bytes, attributes);
  // Windows refuses to rename over a file that another program holds open
  // without delete sharing, and a directory may refuse a new file while the
  // file itself is writable: the content is then rewritten in place, which
  // stores it but is not atomic.
  if (replaced == kAccessDenied || replaced == kSharingViolation) {
    return RewriteInPlace(target, bytes);
  }
  return replaced;
}

DosError WindowsEnv::ReplaceAtomically(const std::wstring& target,
                                       std::span<const std::uint8_t> bytes, DWORD old_attributes) {
  RemoveStaleTempFiles(target);
  // The new content goes beside the target (the rename stays on one volume),
  // under a name unique to this process.
  std::wstring temp;
  HANDLE file = INVALID_HANDLE_VALUE;
  for (int attempt = 0; file == INVALID_HANDLE_VALUE && attempt < 100; ++attempt) {
    temp = TempPathFor(target, ::GetCurrentProcessId(), attempt);
    file = ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
    if (file == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS) {
      return HostError(HostOp::kOpen);
    }
  }
  if (file == INVALID_HANDLE_VALUE) return kAccessDenied;

  DosError error = WriteAllAndFlush(file, bytes);
  if (!::CloseHandle(file) && error == kOk) error = HostError(HostOp::kWrite);
  // The new file keeps the old one's hidden, system and archive attributes;
  // its security comes from the directory, as for any new file there.
  constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
  if (error == kOk && (old_attributes & kKept) != 0 &&
      !::SetFileAttributesW(temp.c_str(), old_attributes & kKept)) {
    error = HostError(HostOp::kOther);
  }
  // Write-through: the call returns once the rename is on the disk.
  if (error == kOk && !::MoveFileExW(temp.c_str(), target.c_str(),
                                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    error = HostError(HostOp::kOpen);
  }
  if (error != kOk) ::DeleteFileW(temp.c_str());  // the first error is the one to report
  return error;
}

DosError WindowsEnv::RewriteInPlace(const std::wstring& target,
                                    std::span<const std::uint8_t> bytes) {
  const HANDLE file = ::CreateFileW(target.c_str(), GENERIC_WRITE, kShareDenyNone, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return HostError(HostOp::kOpen);
  // Written first, cut after: a longer old file keeps its bytes only until
  // the new content is wholly there.
  std::size_t put = 0;
  DosError error = WriteAllToHandle(file, bytes, &put);
  if (error == kOk && put < bytes.size()) error = kShortWrite;
  if (error == kOk && !::SetEndOfFile(file)) error = HostError(HostOp::kWrite);
  if (error == kOk && !::FlushFileBuffers(file)) error = HostError(HostOp::kWrite);
  if (!::CloseHandle(file) && error == kOk) error = HostError(HostOp::kWrite);
  return error;
}

}  // namespace

std::unique_ptr<Env> NewWindowsEnv() {
  InstallTerminationHandlers();
  return std::make_unique<WindowsEnv>();
}

std::unique_ptr<Env> NewHostEnv(const std::string& /*argv0*/) { return NewWindowsEnv(); }

}  // namespace platform
