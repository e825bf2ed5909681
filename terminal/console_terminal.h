// ConsoleTerminal: what the two host terminals (posix_terminal.h,
// windows_terminal.h) share. The drawing calls go to a ScreenGrid; the host
// sends its changes to the screen in Flush. ReadKey runs the one key loop:
// an extended key gives 0 and its scan code on the next call, Ctrl-L has the
// screen repainted, keys other than Ctrl-C are dropped while the window is
// too small for the screen (the notice shows instead: they would edit what
// nobody can see), and Ctrl-C (Ctrl-Break) writes "^C" and a line end,
// restores the terminal and throws RunExit(255).
#ifndef VOCERAL_TERMINAL_CONSOLE_TERMINAL_H_
#define VOCERAL_TERMINAL_CONSOLE_TERMINAL_H_

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/terminal.h"
#include "terminal/key_decoder.h"
#include "terminal/screen_grid.h"

namespace terminal {

enum class CursorShapeKind : std::uint8_t { kUnknown, kUnderline, kBlock };

class ConsoleTerminal : public platform::Terminal {
 public:
  void PutChar(int column, int row, std::uint8_t ch) override { grid_.PutChar(column, row, ch); }
  void PlaceCursor(int column, int row) override { grid_.PlaceCursor(column, row); }
  void SetCursorShape(std::uint8_t first_line, std::uint8_t last_line) override;
  std::uint8_t ReadKey() override;
  void ClearScreen() override { grid_.Clear(); }
  void Write(std::string_view cp437) override { grid_.Write(cp437); }
  void SetAttribute(std::uint8_t attr) override { grid_.SetAttribute(attr); }

  // Sets the host terminal back now; later calls do nothing. The grid keeps
  // working but nothing more is sent.
  virtual void Restore() = 0;

 protected:
  // The next key from the host, waiting for it; acts on termination requests
  // while it waits (a Ctrl-Break request through BreakOut).
  virtual KeyEvent NextKey() = 0;
  // Takes the window's size again: the whole screen repainted, or the notice
  // (too_small_ set) when the window is smaller than the screen needs.
  virtual void Repaint() = 0;
  // "^C" and a line end shown as far as the terminal still takes them, the
  // terminal restored, RunExit(255).
  [[noreturn]] void BreakOut();

  ScreenGrid grid_;
  CursorShapeKind shape_ = CursorShapeKind::kUnknown;  // as last asked for
  bool too_small_ = false;                             // the notice shows instead of the screen

 private:
  std::optional<std::uint8_t> pending_scan_;  // after a 0 returned
};

}  // namespace terminal

#endif  // VOCERAL_TERMINAL_CONSOLE_TERMINAL_H_
