// The full-screen console on the host's standard input and output, whichever
// host the program was built for (posix_terminal.h, windows_terminal.h; the
// build picks one).
#ifndef VOCERAL_TERMINAL_HOST_TERMINAL_H_
#define VOCERAL_TERMINAL_HOST_TERMINAL_H_

#include <functional>
#include <memory>
#include <string>

#include "platform/env.h"
#include "platform/terminal.h"

namespace terminal {

// What the program needs of the window: at least `columns` x `rows`. While
// the window is smaller, too_small_notice(columns, rows) of the window (code
// page 437, one line) is shown alone in place of the screen (where the host
// terminal follows resizes).
struct WindowNeeds {
  int columns = 80;
  int rows = 16;
  std::function<std::string(int columns, int rows)> too_small_notice;
};

// Whether standard input and output can carry the full-screen console.
struct HostTerminalStatus {
  enum class Problem { kNone, kNotATerminal, kNotAddressable, kTooSmall };
  Problem problem = Problem::kNone;
  // The terminal's size; 0 when the terminal does not report it (a terminal
  // of unknown size is taken to be large enough).
  int columns = 0;
  int rows = 0;
};

// The host terminal on standard input and output. nullptr, with *status
// saying why, when they cannot carry the full-screen console or the window
// is smaller than `needs`; nothing is sent to the terminal then. `env` acts
// on termination requests at key reads; it must outlive the terminal.
std::unique_ptr<platform::Terminal> OpenStandardTerminal(platform::Env& env, WindowNeeds needs,
                                                         HostTerminalStatus* status);

}  // namespace terminal

#endif  // VOCERAL_TERMINAL_HOST_TERMINAL_H_
