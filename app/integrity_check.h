// The integrity check of the program's own executable file.
#ifndef VOCERAL_APP_INTEGRITY_CHECK_H_
#define VOCERAL_APP_INTEGRITY_CHECK_H_

#include <optional>
#include <string>

#include "platform/env.h"

namespace app {

// The line printed when the check fails (the run then ends with exit code 2).
inline constexpr char kIntegrityFailedLine[] = "\xFE EXE Auto Checking Error!";

// Checks that the running program's file (Env::OpenExecutable) ends in a
// seal (exe_seal.h) whose hash matches every byte before it. Returns nullopt
// when it matches; otherwise the line to print (the run then ends with exit
// code 2). A missing or damaged seal, any changed byte or a truncated file
// gives kIntegrityFailedLine. A program file that could not be checked at
// all is not reported as altered: when its path cannot be found (it may be
// longer than the host allows) or the file cannot be read, the line says
// so and gives the DOS error number, e.g. "■ No se pudo verificar el
// programa: no se encuentra su archivo (error 31)". Never raises.
std::optional<std::string> CheckExecutable(platform::Env& env);

}  // namespace app

#endif  // VOCERAL_APP_INTEGRITY_CHECK_H_
