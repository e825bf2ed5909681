// The interactive set-up: asks the ten settings on the text screen and writes
// a fresh VOCERAL.CFG in the current directory.
#ifndef VOCERAL_APP_SETUP_H_
#define VOCERAL_APP_SETUP_H_

#include "app/run_state.h"
#include "platform/terminal.h"

namespace app {

// Runs the questionnaire on `terminal`, fills run.config (from a zero record)
// with the answers and the starting schedule state, stores it, ends the line
// and ends the run with RunExit(1). Never returns normally.
[[noreturn]] void RunSetup(RunState& run, platform::Terminal& terminal);

}  // namespace app

#endif  // VOCERAL_APP_SETUP_H_
