// WindowsEnv: the host layer on Windows (and under Wine).
//
// Files are CreateFileW handles shared for reading and writing (deny none,
// as the DOS open mode asks) with positioned I/O (windows_file.h); names are
// used as Windows names after conversion to UTF-16 (windows_text.h): Windows
// itself takes both separators and resolves letter case, keeping the
// spelling of an existing entry. Error numbers come from GetLastError
// (windows_error_map.h); the console is WindowsConsole; Ctrl-C, Ctrl-Break
// and closing the console window become termination requests
// (windows_termination.h).
#ifndef VOCERAL_PLATFORM_WINDOWS_ENV_H_
#define VOCERAL_PLATFORM_WINDOWS_ENV_H_

#include <memory>

#include "platform/env.h"

namespace platform {

// Creates the host Env on the process's standard output and error. Installs
// the console control handler once.
std::unique_ptr<Env> NewWindowsEnv();

}  // namespace platform

#endif  // VOCERAL_PLATFORM_WINDOWS_ENV_H_
