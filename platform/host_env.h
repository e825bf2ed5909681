// The Env of the host the program was built for: PosixEnv (posix_env.h) or
// WindowsEnv (windows_env.h). The build picks the implementation; the
// programs' main() construct their Env through this one call.
#ifndef VOCERAL_PLATFORM_HOST_ENV_H_
#define VOCERAL_PLATFORM_HOST_ENV_H_

#include <memory>
#include <string>

#include "platform/env.h"

namespace platform {

// `argv0` helps find the program's own file where the host cannot say.
std::unique_ptr<Env> NewHostEnv(const std::string& argv0);

}  // namespace platform

#endif  // VOCERAL_PLATFORM_HOST_ENV_H_
