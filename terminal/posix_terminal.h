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
// SIGTERM, SIGHUP) at a key read through Env::PollTermination (after a line
// end, so what follows starts below the cursor's row), an end of input
// (RunExit(129), a hang-up), and std::terminate or exit() while the terminal
// is open (an emergency restore that uses only async-signal-safe calls).
//
// Job control and the window, acted on at key reads like the termination
// requests: SIGTSTP restores the terminal and stops the process as the
// default action would; SIGCONT (after such a stop, or any other) puts the
// terminal back into raw mode and repaints the whole screen. SIGWINCH
// repaints the whole screen in the new window, or, while the window is
// smaller than the program needs, shows a one-line notice instead and
// ignores typed keys other than Ctrl-C until it is large enough again.
// Ctrl-L repaints too and is not passed on as a key.
#ifndef VOCERAL_TERMINAL_POSIX_TERMINAL_H_
#define VOCERAL_TERMINAL_POSIX_TERMINAL_H_

#include <signal.h>
#include <termios.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"
#include "platform/terminal.h"
#include "terminal/console_terminal.h"
#include "terminal/host_terminal.h"
#include "terminal/key_decoder.h"
#include "terminal/screen_grid.h"
#include "terminal/terminal_caps.h"
#include "terminal/terminal_renderer.h"

namespace terminal {

// Whether input `in_fd` and output `out_fd` (standard input and output by
// default) can carry the full-screen console: both descriptors terminals,
// and the window at least as large as `needs`.
HostTerminalStatus CheckHostTerminal(const WindowNeeds& needs, int in_fd = 0, int out_fd = 1);

struct PosixTerminalOptions {
  int in_fd = 0;
  int out_fd = 1;
  TerminalCaps caps;
  WindowNeeds needs;
  // How long input may pause inside an escape sequence before a lone ESC is
  // taken as the Esc key.
  int escape_timeout_ms = 100;
};

class PosixTerminal final : public ConsoleTerminal {
 public:
  // Saves the terminal mode of options.in_fd and switches it to raw input.
  // Throws FatalIoError when in_fd is no terminal. `env` acts on termination
  // requests at key reads; it must outlive the terminal.
  PosixTerminal(platform::Env& env, PosixTerminalOptions options);
  PosixTerminal(const PosixTerminal&) = delete;
  PosixTerminal& operator=(const PosixTerminal&) = delete;
  ~PosixTerminal() override;

  void Flush() override;

  // Restores the terminal (mode, cursor shape, colours, margins) now; later
  // calls do nothing. The grid keeps working but nothing more is sent.
  void Restore() override;

 private:
  KeyEvent NextKey() override;
  void Send(const std::string& bytes);
  // Waits for input (or the escape timeout) with the termination, job and
  // window signals deliverable only during the wait; acts on them.
  void WaitAndDecode();
  // Acts on the job and window signals recorded so far; the caller has them
  // blocked (WaitSignalsBlocked).
  void ActOnJobSignals();
  // Restores the terminal, stops the process and takes the terminal back.
  void Suspend();
  // Raw mode again and everything repainted.
  void Resume();
  // Takes the window's size: the whole screen repainted, or the notice.
  void Repaint() override;
  // Takes the window's size: the rows it shows, or, when it is too small,
  // the notice sent in place of the screen (false).
  bool TakeWindowSize();
  // The reset sequences sent and the saved mode set back.
  void GiveBackTerminal();
  // What std::terminate or exit() restore while the terminal is open.
  void ArmEmergencyRestore();
  // A line end at the cursor, sent as far as the terminal still takes it.
  void EndLine();

  platform::Env& env_;
  PosixTerminalOptions options_;
  TerminalRenderer renderer_;
  KeyDecoder decoder_;
  termios saved_mode_{};
  termios raw_mode_{};
  bool restored_ = false;
  // The dispositions of SIGTSTP, SIGCONT and SIGWINCH before this terminal.
  struct sigaction previous_actions_[3] = {};
  std::vector<KeyEvent> keys_;  // decoded, not yet read
};

// The host terminal on standard input and output, with the capabilities of
// $TERM (terminfo, else fallbacks), the character set of the user's locale
// (UserLocaleCodec) and the escape timeout of $ESCDELAY (milliseconds, 1 to
// 5000) when set. nullptr, with *status saying why, when standard input or
// output is not a terminal, when the terminal cannot address the cursor or
// clear the screen, or when the window is smaller than `needs`; nothing is
// sent to the terminal then.
std::unique_ptr<PosixTerminal> NewHostTerminal(platform::Env& env, WindowNeeds needs,
                                               HostTerminalStatus* status);

}  // namespace terminal

#endif  // VOCERAL_TERMINAL_POSIX_TERMINAL_H_
