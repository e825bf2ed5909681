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
#include "terminal/console_terminal.h"
#include "terminal/host_terminal.h"
#include "terminal/key_decoder.h"
#include "terminal/screen_grid.h"

namespace terminal {

class WindowsTerminal final : public ConsoleTerminal {
 public:
  // `in` and `out` are console handles (HANDLE). Throws FatalIoError when
  // they are not a console. While the console's window is smaller than
  // `needs`, its notice shows in place of the screen.
  WindowsTerminal(platform::Env& env, void* in, void* out, WindowNeeds needs);
  WindowsTerminal(const WindowsTerminal&) = delete;
  WindowsTerminal& operator=(const WindowsTerminal&) = delete;
  ~WindowsTerminal() override;

  void Flush() override;
  void Restore() override;

 private:
  // Waits for the next key (or a termination request), looking at the
  // window's size while it waits.
  KeyEvent NextKey() override;
  void Repaint() override;
  // The window's size compared with the needs: the notice shown when it is
  // too small, the whole screen drawn again when it has room once more.
  void TakeWindowSize();
  // The notice alone on the blanked window of `columns` x `rows` cells whose
  // top-left cell is (left, top) of the buffer.
  void ShowNotice(short left, short top, int columns, int rows);

  platform::Env& env_;
  void* in_;
  void* out_;
  WindowNeeds needs_;
  bool drawn_ = false;  // the whole grid was drawn since the last notice
  std::optional<bool> shown_insert_shape_;
  std::uint32_t saved_input_mode_ = 0;
  std::uint16_t saved_attribute_ = 0x07;
  std::uint32_t saved_cursor_size_ = 25;
  bool saved_cursor_visible_ = true;
  short origin_left_ = 0;  // the window's top-left cell in the buffer
  short origin_top_ = 0;
  int notice_columns_ = 0;  // the window size the notice shows for
  int notice_rows_ = 0;
  bool restored_ = false;
};

}  // namespace terminal

#endif  // VOCERAL_TERMINAL_WINDOWS_TERMINAL_H_
