#include <signal.h>
#include <sys/select.h>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <initializer_list>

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

// The termination signals are blocked while the flag is
// tested and unblocked only inside pselect, so a request arriving just before
// the wait still ends it.
void WaitUnlessTerminated(int milliseconds) {
  sigset_t termination;
  sigset_t previous;
  sigemptyset(&termination);
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&termination, signal_number);
  sigprocmask(SIG_BLOCK, &termination, &previous);
  sigset_t during_wait = previous;
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigdelset(&during_wait, signal_number);

  timespec deadline{};
  ::clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += milliseconds / 1000;
  deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1'000'000;
  if (deadline.tv_nsec >= 1'000'000'000) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1'000'000'000;
  }
  while (!TerminationPending()) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    timespec left{deadline.tv_sec - now.tv_sec, deadline.tv_nsec - now.tv_nsec};
    if (left.tv_nsec < 0) {
      left.tv_sec -= 1;
      left.tv_nsec += 1'000'000'000;
    }
    if (left.tv_sec < 0) break;
    const int woken = ::pselect(0, nullptr, nullptr, nullptr, &left, &during_wait);
    if (woken == 0 || (woken < 0 && errno != EINTR)) break;  // time is up, or no wait possible
  }
  sigprocmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace platform
