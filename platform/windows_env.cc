#include "platform/windows_env.h"

#include <windows.h>
// <windows.h> names its A/W pairs by macros; the Env's methods of the same
// names must keep theirs.
#undef GetCurrentDirectory
#undef SetCurrentDirectory
#undef GetEnvironmentVariable

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/host_env.h"
#include "platform/host_env_base.h"
#include "platform/windows_console.h"
#include "platform/windows_error_map.h"
#include "platform/windows_file.h"
#include "platform/windows_handle.h"
#include "platform/windows_termination.h"
#include "platform/windows_text.h"

// The C runtime's (msvcrt.dll) splitting of the command line into UTF-16
// arguments, as it splits it into main's argv: no wildcard expansion, the
// arrays its own.
struct WideStartupInfo {
  int new_mode;
};
extern "C" int __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** environment,
                              int expand_wildcards, WideStartupInfo* startup);

namespace platform {
namespace {

// Deny none: other openers (the board on other nodes) may read and write.
// Delete sharing too: the store renames a new file over one that its claim
// (and the claims of waiting runs) hold open.
constexpr DWORD kShareDenyNone = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

DosError HostError(HostOp op) { return DosErrorFromWin32(::GetLastError(), op); }

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// The directory part of a name, ending in its separator ("C:" for "C:X");
// empty for a bare name.
std::wstring DirectoryPart(const std::wstring& path) {
  const std::size_t cut = path.find_last_of(L"\\/:");
  return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut + 1);
}

// The name of an existing entry as the directory spells it ("MSGINFO.BBS"
// when asked for "msginfo.bbs"); the name as given when none is found
// (*exists, when asked, tells which).
std::wstring ExistingSpelling(const std::wstring& path, bool* exists = nullptr) {
  WIN32_FIND_DATAW found{};
  const UniqueFind search(::FindFirstFileW(path.c_str(), &found));
  if (exists != nullptr) *exists = search.valid();
  if (!search.valid()) return path;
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

// The directory `path` made when missing (its parent must exist); true
// when it then is a directory this process may create files in.
bool WritableDirectory(const std::wstring& path) {
  if (!::CreateDirectoryW(path.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
    return false;
  }
  const std::wstring probe = path + L"\\voceral-probe.tmp";
  const HANDLE handle =
      ::CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  ::CloseHandle(handle);
  return true;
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

// SetFileInformationByHandle(FileRenameInfoEx) with the flags
// FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS
// (Windows 10 1607 and later). The flags are the first field of
// FILE_RENAME_INFO (a DWORD there, overlaying the older BOOLEAN).
bool RenameReplacingOpenFile(const std::wstring& from, const std::wstring& to) {
  constexpr DWORD kReplaceWithPosixSemantics = 0x1 | 0x2;
  constexpr int kFileRenameInfoEx = 22;  // FILE_INFO_BY_HANDLE_CLASS
  const UniqueHandle file(::CreateFileW(from.c_str(), DELETE | SYNCHRONIZE, kShareDenyNone, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return false;
  const std::size_t name_bytes = to.size() * sizeof(wchar_t);
  const std::size_t size = offsetof(FILE_RENAME_INFO, FileName) + name_bytes + sizeof(wchar_t);
  std::vector<FILE_RENAME_INFO> buffer(size / sizeof(FILE_RENAME_INFO) + 1);
  FILE_RENAME_INFO* const info = buffer.data();
  std::memcpy(info, &kReplaceWithPosixSemantics, sizeof kReplaceWithPosixSemantics);
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(name_bytes);
  std::memcpy(info->FileName, to.c_str(), name_bytes + sizeof(wchar_t));
  const bool renamed = ::SetFileInformationByHandle(
                           file.get(), static_cast<FILE_INFO_BY_HANDLE_CLASS>(kFileRenameInfoEx),
                           info, static_cast<DWORD>(size)) != 0;
  return renamed;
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

class WindowsEnv : public HostEnvBase<WindowsConsole> {
 public:
  WindowsEnv() : HostEnvBase(::GetStdHandle(STD_OUTPUT_HANDLE), ::GetStdHandle(STD_ERROR_HANDLE)) {}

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
  DosError CreateExclusive(std::string_view name, std::unique_ptr<File>* file) override {
    const std::wstring path = NameToUtf16(name);
    if (path.empty()) return kPathNotFound;
    const HANDLE handle =
        ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, kShareDenyNone, nullptr,
                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return kFileExists;
      return HostError(HostOp::kOpen);
    }
    *file = std::make_unique<WindowsFile>(handle, true, true);
    return kOk;
  }

  DosError GetOwnEntryKind(std::string_view name, EntryKind* kind) override {
    const DWORD attributes = ::GetFileAttributesW(NameToUtf16(name).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      *kind = EntryKind::kOther;
      return kOk;
    }
    return GetEntryKind(name, kind);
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
    const UniqueHandle handle(::CreateFileW(path.c_str(), 0, kShareDenyNone, nullptr, OPEN_EXISTING,
                                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle.valid()) return HostError(HostOp::kOpen);
    const DWORD type = ::GetFileType(handle.get());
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

  DosError Inspect(std::string_view name, FileStatus* status) override;

  DosError ListDirectory(std::string_view dir, std::vector<std::string>* names) override {
    std::wstring pattern = NameToUtf16(dir);
    if (!pattern.empty() && !IsSeparator(pattern.back()) && pattern.back() != L':') {
      pattern += L'\\';
    }
    pattern += L'*';
    WIN32_FIND_DATAW found{};
    const UniqueFind search(::FindFirstFileW(pattern.c_str(), &found));
    if (!search.valid()) {
      return ::GetLastError() == ERROR_FILE_NOT_FOUND ? kOk : HostError(HostOp::kOpen);
    }
    do {
      const std::wstring_view entry = found.cFileName;
      if (entry != L"." && entry != L"..") names->push_back(NameFromUtf16(entry));
    } while (::FindNextFileW(search.get(), &found));
    return kOk;
  }

  // A rename with POSIX semantics first, which replaces a file that other
  // handles hold open (the claims of this run and of waiting ones); where
  // Windows cannot (before Windows 10, some file systems), MoveFileExW,
  // which refuses such a file. Write-through: the call returns once the
  // rename is on the disk.
  DosError RenameFile(std::string_view from, std::string_view to) override {
    const std::wstring source = NameToUtf16(from);
    const std::wstring target = NameToUtf16(to);
    if (RenameReplacingOpenFile(source, target)) return kOk;
    if (!::MoveFileExW(source.c_str(), target.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return HostError(HostOp::kOpen);
    }
    return kOk;
  }

  // The hidden, system and archive attributes, set through the file's own
  // handle (FileBasicInfo; its zero times are left as they are); the new
  // file's security comes from its directory, as for any new file there.
  DosError CopyAttributes(std::string_view from, File& to) override {
    constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
    const auto* file = dynamic_cast<const WindowsFile*>(&to);
    if (file == nullptr || file->handle() == nullptr) return kInvalidHandle;
    const DWORD attributes = ::GetFileAttributesW(NameToUtf16(from).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return HostError(HostOp::kOpen);
    if ((attributes & kKept) == 0) return kOk;
    FILE_BASIC_INFO info{};
    info.FileAttributes = attributes & kKept;
    if (!::SetFileInformationByHandle(file->handle(), FileBasicInfo, &info, sizeof info)) {
      return HostError(HostOp::kOther);
    }
    return kOk;
  }

  // Nothing to take: a Windows process can act as another account only
  // with that account's credentials (a logon), which a file's owner does
  // not give; the run keeps the account it was started as (the Task
  // Scheduler's task names it).
  DosError ActAsOwnerOf(std::string_view /*name*/, Failure* /*why*/) override { return kOk; }

  // DeleteFileW: the file system commits the removal of the entry itself.
  // Unlike POSIX, Windows refuses to remove a read-only file, and a file
  // that another handle holds open without delete sharing (kAccessDenied).
  DosError RemoveFile(std::string_view name) override {
    const std::wstring path = NameToUtf16(name);
    if (path.empty()) return kFileNotFound;
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return HostError(HostOp::kOpen);
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return kAccessDenied;
    // The read-only attribute is the file's own, as a POSIX file's mode
    // bits are, which unlink does not ask: cleared first, put back when the
    // removal fails.
    const bool read_only = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    if (read_only && !::SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY)) {
      return HostError(HostOp::kOpen);
    }
    if (!::DeleteFileW(path.c_str())) {
      const DosError error = HostError(HostOp::kOpen);
      if (read_only) static_cast<void>(::SetFileAttributesW(path.c_str(), attributes));
      return error;
    }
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

  DosError GetStateDirectory(std::string* dir) override {
    DosError error = kPathNotFound;
    for (const char* variable : {"ProgramData", "LOCALAPPDATA"}) {
      const std::optional<std::string> root = GetEnvironmentVariable(variable);
      if (!root || root->empty()) continue;
      const std::wstring path = NameToUtf16(*root) + L"\\Voceral";
      if (WritableDirectory(path)) {
        *dir = NameFromUtf16(path);
        return kOk;
      }
      error = HostError(HostOp::kOpen);
    }
    return error;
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

  bool LoneLineFeedEndsLine() const override { return false; }

 private:
  std::string executable_path_;  // empty until found
};

// A symbolic link or junction is left to Windows, which replaces the link
// itself.
DosError WindowsEnv::Inspect(std::string_view name, FileStatus* status) {
  *status = FileStatus{};
  std::wstring path = NameToUtf16(name);
  if (path.empty() || IsSeparator(path.back())) return kPathNotFound;
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    if (const DWORD error = ::GetLastError(); error != ERROR_FILE_NOT_FOUND) {
      return DosErrorFromWin32(error, HostOp::kOpen);
    }
  } else {
    path = ExistingSpelling(path);
    status->exists = true;
    status->is_dir = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    status->read_only = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    status->writable = !status->read_only;
  }
  status->host_path = NameFromUtf16(path);
  const std::size_t cut = status->host_path.find_last_of("\\/:");
  status->base_at = cut == std::string::npos ? 0 : cut + 1;
  if (!status->exists || status->is_dir) return kOk;
  const UniqueHandle file(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareDenyNone, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return HostError(HostOp::kOpen);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file.get(), &info)) return HostError(HostOp::kOther);
  status->links = info.nNumberOfLinks;
  status->id = FileId{info.dwVolumeSerialNumber,
                      (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
  return kOk;
}

}  // namespace

std::unique_ptr<Env> NewWindowsEnv() {
  InstallTerminationHandlers();
  return std::make_unique<WindowsEnv>();
}

std::unique_ptr<Env> NewHostEnv(const std::string& /*argv0*/) { return NewWindowsEnv(); }

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  int wide_count = 0;
  wchar_t** wide = nullptr;
  wchar_t** environment = nullptr;
  WideStartupInfo startup{};
  if (__wgetmainargs(&wide_count, &wide, &environment, 0, &startup) != 0 || wide == nullptr ||
      wide_count < 1) {
    if (argc < 1) return {};
    return {argv + 1, argv + argc};
  }
  std::vector<std::string> args;
  for (int i = 1; i < wide_count; ++i) args.push_back(NameFromUtf16(wide[i]));
  return args;
}

}  // namespace platform
