// Termination requests on Windows: the console's control events, recorded by
// a handler that SetConsoleCtrlHandler runs on a thread of its own.
//
//   Ctrl-C, Ctrl-Break             -> request 2 (as SIGINT): "^C", exit 255
//   closing the console window,    -> request 1 (as SIGHUP): exit 129
//   logging off, shutting down
//
// The numbers are those of the POSIX signals with the same meaning, so that
// TerminationExitCode and IsCtrlBreak (termination.h) give the same exit
// codes on both hosts. Windows ends a process soon after its handler returns
// from a close event; the handler therefore waits there (up to the few
// seconds Windows allows) while the run unwinds to its next check point.
#ifndef VOCERAL_PLATFORM_WINDOWS_TERMINATION_H_
#define VOCERAL_PLATFORM_WINDOWS_TERMINATION_H_

#include <csignal>

#include "platform/termination.h"

namespace platform {

inline constexpr int kCtrlBreakRequest = SIGINT;  // 2 on every host
inline constexpr int kHangUpRequest = 1;          // SIGHUP's number on POSIX

// Records a request as the control handler does (for the first one only).
void RecordTerminationRequest(int request);

}  // namespace platform

#endif  // VOCERAL_PLATFORM_WINDOWS_TERMINATION_H_
