#include "app/run.h"
#include "platform/dos_error.h"

namespace app {

void RunSetupCommand(RunState& run, const TerminalOpener& open_terminal) {
  const std::unique_ptr<platform::Terminal> terminal =
      open_terminal ? open_terminal(*run.env) : nullptr;
  // The questionnaire is connected here; until then the command ends as set-up does.
  throw platform::RunExit(1);
}

}  // namespace app
