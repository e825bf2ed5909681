#include <signal.h>

#include <csignal>

#include "platform/termination.h"

namespace platform {
namespace {

// The one piece of state a signal handler may touch. Written only by the
// handler (while the other termination signals are blocked, see
// InstallTerminationHandlers) and cleared by TakeTerminationRequest.
volatile std::sig_atomic_t g_pending_signal = 0;

extern "C" void RecordTerminationRequest(int signal_number) {
  if (g_pending_signal == 0) g_pending_signal = signal_number;
}

constexpr int kTerminationSignals[] = {SIGINT, SIGTERM, SIGHUP};

}  // namespace

void InstallTerminationHandlers() {
  struct sigaction action {};
  action.sa_handler = RecordTerminationRequest;
  action.sa_flags = 0;  // no SA_RESTART: waits return early with EINTR
  sigemptyset(&action.sa_mask);
  for (const int signal_number : kTerminationSignals) sigaddset(&action.sa_mask, signal_number);
  for (const int signal_number : kTerminationSignals) sigaction(signal_number, &action, nullptr);
}

bool TerminationPending() { return g_pending_signal != 0; }

int PendingSignal() { return g_pending_signal; }

int TakeTerminationRequest() {
  // Block the termination signals while reading and clearing, so a request
  // arriving in between is neither lost nor taken twice.
  sigset_t block;
  sigset_t previous;
  sigemptyset(&block);
  for (const int signal_number : kTerminationSignals) sigaddset(&block, signal_number);
  sigprocmask(SIG_BLOCK, &block, &previous);
  const int taken = g_pending_signal;
  g_pending_signal = 0;
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  return taken;
}

}  // namespace platform
