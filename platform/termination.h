// Termination requests from outside the program: Ctrl-C (SIGINT), SIGTERM
// and SIGHUP on a host.
//
// A signal handler only records the request; it never acts. Code that waits
// (a key read, a sleep) asks TerminationPending() to stop waiting early, and
// the Env acts on the request at its next check point (see Env in env.h), so
// a run is never cut short in the middle of its work.
//
// The request is process-wide by nature (a signal is delivered to the
// process); everything else a run owns, such as the critical-update depth,
// lives in its TerminationGate.
#ifndef VOCERAL_PLATFORM_TERMINATION_H_
#define VOCERAL_PLATFORM_TERMINATION_H_

namespace platform {

// Installs the handlers for SIGINT, SIGTERM and SIGHUP (without SA_RESTART,
// so a blocking read or sleep returns with EINTR). Safe to call more than
// once.
void InstallTerminationHandlers();

// True when a request arrived and has not been taken yet.
bool TerminationPending();
// The signal number of the pending request (the first to arrive), 0 if none.
int PendingSignal();
// Returns the pending request's signal number (0 if none) and clears it.
int TakeTerminationRequest();

// Waits up to `milliseconds`, or less when a termination request is or
// becomes pending (each host implements it).
void WaitUnlessTerminated(int milliseconds);

// The exit code a termination request ends the run with: 255 for Ctrl-C
// (SIGINT), 128 + the signal number otherwise.
int TerminationExitCode(int signal_number);
// True for Ctrl-C, the request that shows "^C" at the console.
bool IsCtrlBreak(int signal_number);

// The critical-update depth of one run. A request is due only outside
// critical updates; inside one it stays pending.
class TerminationGate {
 public:
  void Begin() { ++depth_; }
  void End() {
    if (depth_ > 0) --depth_;
  }
  bool in_critical_update() const { return depth_ > 0; }
  // Takes and returns the pending request when it is due now; 0 otherwise.
  int TakeDueRequest();

 private:
  int depth_ = 0;
};

}  // namespace platform

#endif  // VOCERAL_PLATFORM_TERMINATION_H_
