// DOS error numbers as the host layer reports them, and the exceptions that end
// a run.
//
// Every host-layer operation returns a DosError: 0 for success, otherwise the
// number DOS (or the Pascal runtime on top of it) would have reported for the
// same failure. Callers that turn failures into a status keep the number for
// their trace lines; every other failure is fatal and is raised as
// FatalIoError, caught once in main().
#ifndef VOCERAL_PLATFORM_DOS_ERROR_H_
#define VOCERAL_PLATFORM_DOS_ERROR_H_

#include <cstdint>
#include <exception>

namespace platform {

using DosError = std::uint16_t;

inline constexpr DosError kOk = 0;
// Returned by a region lock when the file system offers no byte-range locking
// at all (DOS answers "invalid function" when no sharing support is loaded).
inline constexpr DosError kInvalidFunction = 1;
inline constexpr DosError kFileNotFound = 2;
inline constexpr DosError kPathNotFound = 3;
inline constexpr DosError kTooManyOpenFiles = 4;
inline constexpr DosError kAccessDenied = 5;
inline constexpr DosError kInvalidHandle = 6;
inline constexpr DosError kWriteFault = 29;
inline constexpr DosError kReadFault = 30;
inline constexpr DosError kGeneralFailure = 31;
inline constexpr DosError kLockViolation = 33;
inline constexpr DosError kShortRead = 100;   // read past the end / fewer bytes than a record
inline constexpr DosError kShortWrite = 101;  // disk full / fewer bytes written than asked

// A failed input or output operation that no caller turns into a status. main()
// prints "Runtime error <code>" and ends the run with <code> as exit code.
class FatalIoError : public std::exception {
 public:
  explicit FatalIoError(DosError code) : code_(code) {}
  DosError code() const { return code_; }
  const char* what() const noexcept override { return "fatal I/O error"; }

 private:
  DosError code_;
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

}  // namespace platform

#endif  // VOCERAL_PLATFORM_DOS_ERROR_H_
