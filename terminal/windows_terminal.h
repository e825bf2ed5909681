// WindowsTerminal: the Terminal on a Windows console.
//
// The screen is a ScreenGrid drawn into the console's visible window with
// WriteConsoleOutputW (each cell's code page 437 byte as its glyph, its PC
// attribute as the console attribute), only when something changed; the
// cursor is placed with SetConsoleCursorPosition and shaped with
// SetConsoleCursorInfo (a low underline for insert, a full block for
// overwrite). Keys come from ReadConsoleInputW, mapped by
// BiosKeyFromConsoleKey (console_keys.h); input runs without the console's
// line editing, echo and Ctrl-C processing, so Ctrl-C arrives as a key and
// acts as on the POSIX terminal ("^C", RunExit(255)).
//
// The console's input mode, cursor and text attribute are set back on every
// way out: the destructor (normal end, FatalIoError, RunExit), Ctrl-C at a
// key read, and a termination request (closing the window) at a key read.
#ifndef VOCERAL_TERMINAL_WINDOWS_TERMINAL_H_
#define VOCERAL_TERMINAL_WINDOWS_TERMINAL_H_

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/env.h"
#include "platform/terminal.h"
#include "terminal/host_terminal.h"
#include "terminal/key_decoder.h"
#include "terminal/screen_grid.h"

namespace terminal {

class WindowsTerminal final : public platform::Terminal {
 public:
  // `in` and `out` are console handles (HANDLE). Throws FatalIoError when
  // they are not a console.
  WindowsTerminal(platform::Env& env, void* in, void* out);
  WindowsTerminal(const WindowsTerminal&) = delete;
  WindowsTerminal& operator=(const WindowsTerminal&) = delete;
  ~WindowsTerminal() override;

  void PutChar(int column, int row, std::uint8_t ch) override { grid_.PutChar(column, row, ch); }
  void PlaceCursor(int column, int row) override { grid_.PlaceCursor(column, row); }
  void SetCursorShape(std::uint8_t first_line, std::uint8_t last_line) override;
  std::uint8_t ReadKey() override;
  void ClearScreen() override { grid_.Clear(); }
  void Write(std::string_view cp437) override { grid_.Write(cp437); }
  void SetAttribute(std::uint8_t attr) override { grid_.SetAttribute(attr); }
  void Flush() override;

  // Sets the console back now; later calls do nothing.
  void Restore();

 private:
  [[noreturn]] void BreakOut();
  // Waits for the next key event (or a termination request) and decodes it.
  std::optional<KeyEvent> NextKey();

  platform::Env& env_;
  void* in_;
  void* out_;
  ScreenGrid grid_;
  bool drawn_ = false;  // the whole grid was drawn at least once
  bool insert_shape_ = false;
  std::optional<bool> shown_shape_;
  std::uint32_t saved_input_mode_ = 0;
  std::uint16_t saved_attribute_ = 0x07;
  std::uint32_t saved_cursor_size_ = 25;
  bool saved_cursor_visible_ = true;
  short origin_left_ = 0;  // the window's top-left cell in the buffer
  short origin_top_ = 0;
  bool restored_ = false;
  std::optional<std::uint8_t> pending_scan_;
};

}  // namespace terminal

#endif  // VOCERAL_TERMINAL_WINDOWS_TERMINAL_H_
