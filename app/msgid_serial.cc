#include "app/msgid_serial.h"

#include <array>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/civil_time.h"
#include "platform/dos_error.h"

namespace app {
namespace {

constexpr std::size_t kRecordSize = 9;  // "0123abcd\n"
constexpr int kLockRetryMs = 50;

std::string HexText(std::uint32_t serial) {
  std::array<char, 12> hex{};
  std::snprintf(hex.data(), hex.size(), "%08x", static_cast<unsigned>(serial));
  return hex.data();
}

// The serial a record holds: 8 hex digits (either case), then a line feed
// or the end; nullopt for anything else.
std::optional<std::uint32_t> ParseRecord(std::string_view bytes) {
  if (bytes.size() < 8 || (bytes.size() > 8 && bytes.substr(8) != "\n")) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : bytes.substr(0, 8)) {
    std::uint32_t digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<std::uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<std::uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<std::uint32_t>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    value = value << 4 | digit;
  }
  return value;
}

// Why the state file could not be used: the step, the path and the error.
struct StateFailure {
  std::string step;
  std::string path;
  platform::DosError error = platform::kOk;
};

// The state directory, as the variable or the host names it.
platform::DosError StateDirectory(platform::Env& env, std::string* dir) {
  if (std::optional<std::string> named = env.GetEnvironmentVariable(kStateDirVariable);
      named && !named->empty()) {
    *dir = std::move(*named);
    return platform::kOk;
  }
  return env.GetStateDirectory(dir);
}

platform::DosError OpenStateFile(platform::Env& env, const std::string& path,
                                 std::unique_ptr<platform::File>* file) {
  platform::DosError error = env.Open(path, platform::kOpenReadWrite, file);
  if (error != platform::kFileNotFound) return error;
  error = env.CreateExclusive(path, file);
  // Made by another run in the meantime.
  if (error == platform::kFileExists) error = env.Open(path, platform::kOpenReadWrite, file);
  return error;
}

// Waits up to kSerialLockWaitMs for the lock of the file's first byte.
platform::DosError LockStateFile(platform::Env& env, platform::File& file) {
  for (int waited = 0;; waited += kLockRetryMs) {
    const platform::DosError error = file.LockRegion(0, 1);
    if (error != platform::kLockViolation || waited >= kSerialLockWaitMs) return error;
    env.Sleep(kLockRetryMs);
  }
}

// The serial issued with the state file at `path`; a failure in *failure.
std::optional<std::uint32_t> IssueWithStateFile(platform::Env& env, const std::string& path,
                                                std::uint32_t clock, posting::TraceSink& trace,
                                                StateFailure* failure) {
  const auto fail = [&](const char* step, platform::DosError error) {
    *failure = {step, path, error};
    return std::nullopt;
  };
  std::unique_ptr<platform::File> file;
  if (const platform::DosError error = OpenStateFile(env, path, &file); error != platform::kOk) {
    return fail("open", error);
  }
  const platform::DosError locked = LockStateFile(env, *file);
  // A file system without locks: the file is still the best record there is.
  if (locked == platform::kInvalidFunction) {
    trace.Trace("MSGID state file cannot be locked: " + path);
  } else if (locked != platform::kOk) {
    return fail("lock", locked);
  }
  std::array<std::uint8_t, 16> buffer{};
  std::size_t got = 0;
  if (const platform::DosError error = file->Read(buffer, &got); error != platform::kOk) {
    return fail("read", error);
  }
  const std::string_view record(reinterpret_cast<const char*>(buffer.data()),
                                std::min(got, buffer.size()));
  const std::optional<std::uint32_t> last = ParseRecord(record);
  if (!last && !record.empty()) trace.Trace("MSGID state file holds no serial: " + path);
  const std::uint32_t serial = NextSerial(clock, last);
  const std::string next = HexText(serial) + "\n";
  std::size_t put = 0;
  platform::DosError error = file->Seek(0);
  if (error == platform::kOk) {
    error = file->Write({reinterpret_cast<const std::uint8_t*>(next.data()), next.size()}, &put);
  }
  if (error == platform::kOk && put != kRecordSize) error = platform::kShortWrite;
  if (error == platform::kOk) error = file->Truncate(kRecordSize);
  if (error == platform::kOk) error = file->Sync();
  if (error != platform::kOk) return fail("write", error);
  // The close releases the lock; the record is on disk already.
  (void)file->Close();
  return serial;
}

}  // namespace

std::uint32_t ClockSerial(const platform::DateTime& now) {
  const std::int64_t utc = platform::SecondsAsIfUtc(now) - now.utc_offset_minutes * 60;
  const auto sixteenths = static_cast<std::uint32_t>(now.hundredths * 16 / 100);
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(utc) << 4) + sixteenths;
}

std::uint32_t NextSerial(std::uint32_t clock, std::optional<std::uint32_t> last) {
  if (!last) return clock;
  const std::uint32_t ahead = clock - *last;
  return ahead != 0 && ahead < 0x80000000U ? clock : *last + 1;
}

std::uint32_t AllocateMsgIdSerial(platform::Env& env, const platform::DateTime& now,
                                  posting::TraceSink& trace) {
  const std::uint32_t clock = ClockSerial(now);
  std::string dir;
  StateFailure failure;
  std::optional<std::uint32_t> serial;
  if (const platform::DosError error = StateDirectory(env, &dir); error != platform::kOk) {
    failure = {"find the state directory", dir, error};
  } else {
    const bool ends_in_separator = dir.ends_with('/') || dir.ends_with('\\');
    const std::string path = dir + (ends_in_separator ? "" : "/") + kSerialFileName;
    serial = IssueWithStateFile(env, path, clock, trace, &failure);
    if (serial) {
      trace.Trace("MSGID serial " + HexText(*serial) + " (state " + env.HostPath(path) + ")");
      return *serial;
    }
  }
  trace.Trace("MSGID serial " + HexText(clock) + " from the clock: cannot " + failure.step +
              (failure.path.empty() ? "" : " " + failure.path) + ": DOS error " +
              platform::DosNumberText(failure.error));
  return clock;
}

}  // namespace app
