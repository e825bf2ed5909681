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
  // The console's colours as set-up finds them: the door kit's tracing notice
  // leaves its bright white on black in place; else light grey on black.
  constexpr std::uint8_t kLightGreyOnBlack = 0x07;
  constexpr std::uint8_t kBrightWhiteOnBlack = 0x0F;
  terminal->SetAttribute(run.kit.tracing ? kBrightWhiteOnBlack : kLightGreyOnBlack);
  // The terminal is restored when RunSetup's RunExit (or any other end)
  // leaves this scope.
  RunSetup(run, *terminal);
}

}  // namespace app
