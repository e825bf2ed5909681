// PosixTerminal: the Terminal on a host terminal (xterm and alikes, the Linux
// console, tmux).
//
// The screen is a ScreenGrid; every key read first sends what changed since
// the last one (TerminalRenderer: changed cells, cursor position, cursor
// shape as DECSCUSR or the Linux console's own sequence), never a full
// redraw, and the alternate screen is not used, so whatever was drawn stays
// visible after the program ends. Input is read in raw mode (no echo, no line
// editing, no signal keys) and decoded by KeyDecoder.
//
// The saved terminal mode is restored, the default cursor shape and colours
// set back and automatic margins switched on again on every way out: the
// destructor (normal end, FatalIoError, RunExit), Ctrl-C at a key read (after
// "^C" and a line end, then RunExit(255)), a termination request (SIGINT,
// SIGTERM, SIGHUP) at a key read through Env::PollTermination, an end of
// input (RunExit(129), a hang-up), and std::terminate or exit() while the
// terminal is open (an emergency restore that uses only async-signal-safe
// calls).
#ifndef VOCERAL_PLATFORM_POSIX_TERMINAL_H_
#define VOCERAL_PLATFORM_POSIX_TERMINAL_H_

#include <termios.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"
#include "platform/terminal.h"
#include "terminal/key_decoder.h"
#include "terminal/screen_grid.h"
#include "terminal/terminal_caps.h"
#include "terminal/terminal_renderer.h"

namespace platform {

// Whether input `in_fd` and output `out_fd` (standard input and output by
// default) can carry the full-screen console.
struct HostTerminalStatus {
  enum class Problem { kNone, kNotATerminal, kTooSmall };
  Problem problem = Problem::kNone;
  // The terminal's size; 0 when the terminal does not report it (a terminal
  // of unknown size is taken to be large enough).
  int columns = 0;
  int rows = 0;
};
HostTerminalStatus CheckHostTerminal(int in_fd = 0, int out_fd = 1);

struct PosixTerminalOptions {
  int in_fd = 0;
  int out_fd = 1;
  TerminalCaps caps;
  // How long input may pause inside an escape sequence before a lone ESC is
  // taken as the Esc key.
  int escape_timeout_ms = 100;
};

class PosixTerminal final : public Terminal {
 public:
  // Saves the terminal mode of options.in_fd and switches it to raw input.
  // Throws FatalIoError when in_fd is no terminal. `env` acts on termination
  // requests at key reads; it must outlive the terminal.
  PosixTerminal(Env& env, PosixTerminalOptions options);
  PosixTerminal(const PosixTerminal&) = delete;
  PosixTerminal& operator=(const PosixTerminal&) = delete;
  ~PosixTerminal() override;

  void PutChar(int column, int row, std::uint8_t ch) override { grid_.PutChar(column, row, ch); }
  void PlaceCursor(int column, int row) override { grid_.PlaceCursor(column, row); }
  void SetCursorShape(std::uint8_t first_line, std::uint8_t last_line) override;
  std::uint8_t ReadKey() override;
  void ClearScreen() override { grid_.Clear(); }
  void Write(std::string_view cp437) override { grid_.Write(cp437); }
  void SetAttribute(std::uint8_t attr) override { grid_.SetAttribute(attr); }
  void Flush() override;

  // Restores the terminal (mode, cursor shape, colours, margins) now; later
  // calls do nothing. The grid keeps working but nothing more is sent.
  void Restore();

 private:
  void Send(const std::string& bytes);
  // Waits for input (or the escape timeout) with the termination signals
  // deliverable only during the wait; acts on a termination request.
  void WaitAndDecode();
  [[noreturn]] void BreakOut();

  Env& env_;
  PosixTerminalOptions options_;
  ScreenGrid grid_;
  TerminalRenderer renderer_;
  KeyDecoder decoder_;
  CursorShapeKind shape_ = CursorShapeKind::kUnknown;
  termios saved_mode_{};
  bool restored_ = false;
  std::vector<KeyEvent> keys_;              // decoded, not yet read
  std::vector<std::uint8_t> pending_scan_;  // scan code after a 0 returned
};

// The host terminal on standard input and output, with the capabilities of
// $TERM (terminfo, else fallbacks), the console encoding of the user's locale
// and the escape timeout of $ESCDELAY (milliseconds, 1 to 5000) when set.
// The caller checks CheckHostTerminal first.
std::unique_ptr<PosixTerminal> NewHostTerminal(Env& env);

}  // namespace platform

#endif  // VOCERAL_PLATFORM_POSIX_TERMINAL_H_
