#include "platform/windows_termination.h"

#include <windows.h>

#include <atomic>

namespace platform {
namespace {

std::atomic<int> g_pending_request{0};

// Signalled while a request is pending, so that a wait ends at once.
HANDLE RequestEvent() {
  static const HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return event;
}

// How long the handler holds back Windows' end of the process after a close
// event: Windows itself ends it after about five seconds.
constexpr DWORD kCloseGraceMs = 10'000;

BOOL WINAPI OnConsoleControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      RecordTerminationRequest(kCtrlBreakRequest);
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      RecordTerminationRequest(kHangUpRequest);
      // Returning lets Windows end the process now; the run ends itself at
      // its next check point (exit() ends this thread with it).
      ::Sleep(kCloseGraceMs);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

void RecordTerminationRequest(int request) {
  int none = 0;
  g_pending_request.compare_exchange_strong(none, request);
  ::SetEvent(RequestEvent());
}

void InstallTerminationHandlers() {
  static const bool installed = [] {
    RequestEvent();
    // A program started with Ctrl-C ignored (CREATE_NEW_PROCESS_GROUP) gets
    // it back: the run decides when Ctrl-C acts.
    ::SetConsoleCtrlHandler(nullptr, FALSE);
    ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);
    return true;
  }();
  (void)installed;
}

bool TerminationPending() { return g_pending_request.load() != 0; }

int PendingSignal() { return g_pending_request.load(); }

int TakeTerminationRequest() {
  const int taken = g_pending_request.exchange(0);
  ::ResetEvent(RequestEvent());
  // A request recorded between the exchange and the reset keeps its event.
  if (g_pending_request.load() != 0) ::SetEvent(RequestEvent());
  return taken;
}

void WaitUnlessTerminated(int milliseconds) {
  if (milliseconds <= 0 || TerminationPending()) return;
  ::WaitForSingleObject(RequestEvent(), static_cast<DWORD>(milliseconds));
}

}  // namespace platform
