// The parts of termination.h that every host shares; the request itself is
// recorded by the host's handler (posix_termination.cc,
// windows_termination.cc).
#include "platform/termination.h"

#include <csignal>

namespace platform {

int TerminationExitCode(int signal_number) {
  return IsCtrlBreak(signal_number) ? 255 : 128 + signal_number;
}

bool IsCtrlBreak(int signal_number) { return signal_number == SIGINT; }

int TerminationGate::TakeDueRequest() {
  if (in_critical_update() || !TerminationPending()) return 0;
  return TakeTerminationRequest();
}

}  // namespace platform
