// PosixEnv: the host layer on a POSIX system (Linux first).
//
// Files map onto open(2) and pread(2)/pwrite(2) at the position the File keeps
// (read(2)/write(2) for pipes and terminals), with DOS error numbers
// (dos_error_map.h); names are resolved case-insensitively component by
// component (dos_names.h); region locks are open-file-description locks on
// Linux and fcntl(F_SETLK) elsewhere; console text is converted from code page
// 437 to UTF-8 when the locale's character set is UTF-8; SIGINT, SIGTERM and
// SIGHUP become termination requests (env.h).
#ifndef VOCERAL_PLATFORM_POSIX_ENV_H_
#define VOCERAL_PLATFORM_POSIX_ENV_H_

#include <memory>
#include <optional>
#include <string>

#include "platform/env.h"

namespace platform {

// Creates the host Env. `argv0` is used to find the program's own file when
// /proc/self/exe is not available. Installs the signal handlers once.
std::unique_ptr<Env> NewPosixEnv(const std::string& argv0);

// The same with the console's descriptors and conversions chosen by the
// caller (tests write the console into a pipe). Unset choices are found out
// as NewPosixEnv(argv0) does: the character set of the user's locale, colours
// when the console descriptor is a terminal. `utf8` set: UTF-8 (true) or raw
// code page 437 (false).
struct PosixEnvOptions {
  std::string argv0;
  int console_fd = 1;
  int error_fd = 2;
  std::optional<bool> utf8;
  std::optional<bool> colors;
};
std::unique_ptr<Env> NewPosixEnv(const PosixEnvOptions& options);

}  // namespace platform

#endif  // VOCERAL_PLATFORM_POSIX_ENV_H_
