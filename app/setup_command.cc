#include "app/host_terminal.h"
#include "app/run.h"
#include "app/setup.h"
#include "platform/dos_error.h"

namespace app {

void RunSetupCommand(RunState& run, const TerminalOpener& open_terminal) {
  std::unique_ptr<platform::Terminal> terminal;
  if (open_terminal) terminal = open_terminal(*run.env);
  if (!terminal) {
    run.env->console().WriteLine(kNotATerminalLine);
    throw platform::RunExit(kExitNoTerminal);
  }
  // The terminal is restored when RunSetup's RunExit (or any other end)
  // leaves this scope.
  RunSetup(run, *terminal);
}

}  // namespace app
