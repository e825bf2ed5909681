// The Env of the host the program was built for: PosixEnv (posix_env.h) or
// WindowsEnv (windows_env.h). The build picks the implementation; the
// programs' main() construct their Env through this one call.
#ifndef VOCERAL_PLATFORM_HOST_ENV_H_
#define VOCERAL_PLATFORM_HOST_ENV_H_

#include <memory>
#include <string>
#include <vector>

#include "platform/env.h"

namespace platform {

// `argv0` helps find the program's own file where the host cannot say.
std::unique_ptr<Env> NewHostEnv(const std::string& argv0);

// The program's arguments after its own name, as names are held (env.h).
// POSIX: argv as given. Windows: main's argv holds the ANSI code page's
// bytes, so the command line is read again as UTF-16 (split by the C
// runtime's own rules) and each argument converted as the host converts
// names (windows_text.h: code page 437, UTF-8 for a character code page 437
// lacks); argv is the answer only when that cannot be read.
std::vector<std::string> ProgramArguments(int argc, char** argv);

}  // namespace platform

#endif  // VOCERAL_PLATFORM_HOST_ENV_H_
