#include "app/host_terminal.h"

#include <string>

#include "platform/dos_error.h"
#include "terminal/posix_terminal.h"

namespace app {

std::unique_ptr<platform::Terminal> OpenHostTerminal(platform::Env& env) {
  using Problem = platform::HostTerminalStatus::Problem;
  const platform::HostTerminalStatus status = platform::CheckHostTerminal();
  switch (status.problem) {
    case Problem::kNone:
      return platform::NewHostTerminal(env);
    case Problem::kNotATerminal:
      env.console().WriteLine(kNotATerminalLine);
      break;
    case Problem::kTooSmall:
      env.console().WriteLine("\xFE SETUP necesita una terminal de 80x25 como minimo (esta es de " +
                              std::to_string(status.columns) + "x" + std::to_string(status.rows) +
                              ")");
      break;
  }
  throw platform::RunExit(kExitNoTerminal);
}

}  // namespace app
