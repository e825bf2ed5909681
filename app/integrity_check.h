// The integrity check of the program's own executable file.
#ifndef VOCERAL_APP_INTEGRITY_CHECK_H_
#define VOCERAL_APP_INTEGRITY_CHECK_H_

#include "platform/env.h"

namespace app {

// The line printed when the check fails (the run then ends with exit code 2).
inline constexpr char kIntegrityFailedLine[] = "\xFE EXE Auto Checking Error!";

// Maps the running executable read-only and answers true only when it ends
// in a seal (exe_seal.h) whose CRC-32 matches every byte before it. A missing
// or damaged seal, any changed byte, a truncated file, or a file that cannot
// be found, opened or mapped gives false. Never raises.
bool ExecutableIntact(platform::Env& env);

}  // namespace app

#endif  // VOCERAL_APP_INTEGRITY_CHECK_H_
