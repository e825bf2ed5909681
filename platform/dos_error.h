// DOS error numbers as the host layer reports them, and the exceptions that end
// a run.
//
// Every host-layer operation returns a DosError: kOk for success, otherwise the
// number DOS (or the Pascal runtime on top of it) would have reported for the
// same failure. Callers that turn failures into a status keep the number for
// their trace lines; every other failure is fatal and is raised as
// FatalIoError, caught once in main().
#ifndef VOCERAL_PLATFORM_DOS_ERROR_H_
#define VOCERAL_PLATFORM_DOS_ERROR_H_

#include <concepts>
#include <cstdint>
#include <exception>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>

namespace platform {

// A DOS error number. The numbers are the ones DOS reports and are written as
// they are: in trace lines, in "Runtime error <n>" and as the exit code (see
// DosNumber). Any 16-bit number is a valid value; the named ones are those the
// program itself produces or tells apart. Every function returning a DosError
// must have its result looked at: a deliberately ignored one is cast to void,
// with a comment saying why.
// Kept as written: clang-format 14 takes the attribute for a brace list.
// clang-format off
enum class [[nodiscard]] DosError : std::uint16_t {
  kOk = 0,
  // Returned by a region lock when the file system offers no byte-range
  // locking at all (DOS answers "invalid function" when no sharing support is
  // loaded).
  kInvalidFunction = 1,
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kInvalidHandle = 6,
  kInvalidAccessCode = 12,  // an open mode whose access bits are not 0, 1 or 2
  kInvalidData = 13,        // content the program refuses (a base whose files disagree)
  kWriteFault = 29,
  kReadFault = 30,
  kGeneralFailure = 31,
  kSharingViolation = 32,  // another opener denies this access (Windows)
  kLockViolation = 33,
  // A lock the host could not grant for want of room or service (its lock
  // table is full, or a network file system's lock service does not
  // answer): a refused lock, not a file system without locks.
  kSharingBufferExceeded = 36,
  kFileExists = 80,   // an exclusive creation found the name taken
  kShortRead = 100,   // read past the end / fewer bytes than a record
  kShortWrite = 101,  // disk full / fewer bytes written than asked
  // A refusal of this program's own, not a number DOS has: a name opened
  // for writing is a symbolic link that another user owns, or that leads
  // to a file another user owns (env.h, Env::Open). It is access denied to
  // DOS: DosNumber gives 5 for it wherever a number is shown (trace lines,
  // "Runtime error 5", the exit code); only its meaning (failure.h) tells
  // it apart. The value is outside the numbers DOS and the runtime use.
  kForeignLink = 0x0105,
};
// clang-format on

// The names as the rest of the program spells them: platform::kOk, ...
inline constexpr DosError kOk = DosError::kOk;
inline constexpr DosError kInvalidFunction = DosError::kInvalidFunction;
inline constexpr DosError kFileNotFound = DosError::kFileNotFound;
inline constexpr DosError kPathNotFound = DosError::kPathNotFound;
inline constexpr DosError kTooManyOpenFiles = DosError::kTooManyOpenFiles;
inline constexpr DosError kAccessDenied = DosError::kAccessDenied;
inline constexpr DosError kInvalidHandle = DosError::kInvalidHandle;
inline constexpr DosError kInvalidAccessCode = DosError::kInvalidAccessCode;
inline constexpr DosError kInvalidData = DosError::kInvalidData;
inline constexpr DosError kWriteFault = DosError::kWriteFault;
inline constexpr DosError kReadFault = DosError::kReadFault;
inline constexpr DosError kGeneralFailure = DosError::kGeneralFailure;
inline constexpr DosError kSharingViolation = DosError::kSharingViolation;
inline constexpr DosError kLockViolation = DosError::kLockViolation;
inline constexpr DosError kSharingBufferExceeded = DosError::kSharingBufferExceeded;
inline constexpr DosError kFileExists = DosError::kFileExists;
inline constexpr DosError kShortRead = DosError::kShortRead;
inline constexpr DosError kShortWrite = DosError::kShortWrite;
inline constexpr DosError kForeignLink = DosError::kForeignLink;

// The number of `error`, as written to traces, console lines and exit codes
// (kForeignLink is shown as access denied, 5).
constexpr std::uint16_t DosNumber(DosError error) {
  if (error == kForeignLink) return DosNumber(kAccessDenied);
  return static_cast<std::uint16_t>(error);
}

// DosNumber in decimal, as trace lines show it ("Error 5 Writing MsgHdr").
inline std::string DosNumberText(DosError error) { return std::to_string(DosNumber(error)); }

// Writes the number (test failure messages, diagnostics).
std::ostream& operator<<(std::ostream& out, DosError error);

// A failed input or output operation that no caller turns into a status. main()
// prints "Runtime error <code>" and ends the run with <code> as exit code.
// It may name the step and the host path (platform/failure.h), which the
// report then shows on the line after "Runtime error <code>".
class FatalIoError : public std::exception {
 public:
  explicit FatalIoError(DosError code) : code_(code) {}
  FatalIoError(DosError code, std::string operation, std::string path)
      : code_(code), operation_(std::move(operation)), path_(std::move(path)) {}
  DosError code() const { return code_; }
  const std::string& operation() const { return operation_; }
  const std::string& path() const { return path_; }
  const char* what() const noexcept override { return "fatal I/O error"; }

 private:
  DosError code_;
  std::string operation_;
  std::string path_;
};

// Ends the run with a given exit code after everything on the stack has been
// unwound (files closed, locks released). Used for the ordinary ends of a run
// that happen deep inside it: setup finished, Ctrl-Break, start-up failures.
class RunExit : public std::exception {
 public:
  explicit RunExit(int exit_code) : exit_code_(exit_code) {}
  int exit_code() const { return exit_code_; }
  const char* what() const noexcept override { return "run ended"; }

 private:
  int exit_code_;
};

// Throws FatalIoError when `error` is not kOk.
inline void CheckIo(DosError error) {
  if (error != kOk) throw FatalIoError(error);
}
// The same, naming the step and the host path it failed on.
inline void CheckIo(DosError error, std::string_view operation, std::string_view path) {
  if (error != kOk) throw FatalIoError(error, std::string(operation), std::string(path));
}
// The same, with the host path made by `path_of` only when the step failed
// (a path for a report costs a walk of its directories).
template <typename PathOf>
requires std::invocable<PathOf&>
inline void CheckIo(DosError error, std::string_view operation, PathOf&& path_of) {
  if (error != kOk) throw FatalIoError(error, std::string(operation), std::string(path_of()));
}

}  // namespace platform

#endif  // VOCERAL_PLATFORM_DOS_ERROR_H_
