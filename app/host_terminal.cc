#include "app/host_terminal.h"

#include <string>

#include "platform/dos_error.h"
#include "terminal/host_terminal.h"

namespace app {

std::string TooSmallLine(int columns, int rows) {
  return "\xFE SETUP necesita una terminal de " + std::to_string(kSetupColumns) + "x" +
         std::to_string(kSetupRows) + " como minimo (esta es de " + std::to_string(columns) + "x" +
         std::to_string(rows) + ")";
}

std::string TooSmallNotice(int columns, int rows) {
  return "\xFE SETUP necesita " + std::to_string(kSetupColumns) + "x" + std::to_string(kSetupRows) +
         " (esta es de " + std::to_string(columns) + "x" + std::to_string(rows) + ")";
}

std::unique_ptr<platform::Terminal> OpenHostTerminal(platform::Env& env) {
  using Problem = terminal::HostTerminalStatus::Problem;
  terminal::HostTerminalStatus status;
  std::unique_ptr<platform::Terminal> terminal = terminal::OpenStandardTerminal(
      env, terminal::WindowNeeds{kSetupColumns, kSetupRows, TooSmallNotice}, &status);
  if (terminal) return terminal;
  switch (status.problem) {
    case Problem::kNone:
    case Problem::kNotATerminal:
    case Problem::kNotAddressable:
      env.console().WriteError(kNotATerminalLine);
      break;
    case Problem::kTooSmall:
      env.console().WriteError(TooSmallLine(status.columns, status.rows));
      break;
  }
  throw platform::RunExit(kExitNoTerminal);
}

}  // namespace app
