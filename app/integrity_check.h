// The integrity check of the program's own executable file.
#ifndef VOCERAL_APP_INTEGRITY_CHECK_H_
#define VOCERAL_APP_INTEGRITY_CHECK_H_

#include <string>

#include "platform/env.h"

namespace app {

// The line printed when the check fails (the run then ends with exit code 2).
inline constexpr char kIntegrityFailedLine[] = "\xFE EXE Auto Checking Error!";

// Maps the running executable read-only and answers true only when it ends
// in a seal (exe_seal.h) whose CRC-32 matches every byte before it. A missing
// or damaged seal, any changed byte, a truncated file, or a file that cannot
// be found, opened or mapped gives false. Never raises.
bool ExecutableIntact(platform::Env& env);

// The line to print after ExecutableIntact gave false. A program file that
// could not be checked at all is not reported as altered: when its path
// cannot be found (it may be longer than the host allows) or the file cannot
// be mapped, the line says so and gives the DOS error number, e.g.
// "■ No se pudo verificar el programa: no se encuentra su archivo (error 31)".
// Otherwise kIntegrityFailedLine.
std::string IntegrityFailureLine(platform::Env& env);

}  // namespace app

#endif  // VOCERAL_APP_INTEGRITY_CHECK_H_
