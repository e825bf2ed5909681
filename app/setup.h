// The interactive set-up: asks the ten settings on the text screen and writes
// a fresh VOCERAL.CFG in the current directory.
#ifndef VOCERAL_APP_SETUP_H_
#define VOCERAL_APP_SETUP_H_

#include "app/run_state.h"
#include "platform/terminal.h"

namespace app {

// Runs the questionnaire on `terminal`, fills run.config (from a zero record)
// with the answers and the starting schedule state, stores it
// (StoreSetupConfig: under the configuration's claim, the earlier file kept
// as VOCERAL.BAK), ends the line and ends the run with RunExit(1). When
// another run keeps the configuration longer than kConfigWaitMs, nothing is
// stored and the run ends with RunExit(kExitConfigBusy). Never returns
// normally.
[[noreturn]] void RunSetup(RunState& run, platform::Terminal& terminal);

}  // namespace app

#endif  // VOCERAL_APP_SETUP_H_
