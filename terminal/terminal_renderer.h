// TerminalRenderer: turns the changes of a ScreenGrid into the bytes that
// bring a terminal up to date: only the cells that differ from what was sent
// before, then the cursor position and shape when they changed. It remembers
// what the terminal shows; cells it never sent count as unknown.
#ifndef VOCERAL_TERMINAL_TERMINAL_RENDERER_H_
#define VOCERAL_TERMINAL_TERMINAL_RENDERER_H_

#include <array>
#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>

#include "terminal/console_terminal.h"
#include "terminal/screen_grid.h"
#include "terminal/terminal_caps.h"

namespace terminal {

class TerminalRenderer {
 public:
  explicit TerminalRenderer(TerminalCaps caps) : caps_(std::move(caps)) {}

  const TerminalCaps& caps() const { return caps_; }

  // Sent once before the first Render: automatic margins off, so a cell in
  // column 80 never wraps or scrolls the terminal.
  std::string Start() const { return caps_.autowrap_off; }
  // Takes the grid's changes and returns what to send for them, the cursor
  // at the grid's cursor and the given shape.
  std::string Render(ScreenGrid& grid, CursorShapeKind shape);
  // Sent at the end: default colours and cursor shape, automatic margins on.
  std::string Finish();

  // Forgets what the terminal shows: the next Render clears it and sends the
  // whole grid, cursor shape included (after a resize, a stop, Ctrl-L).
  void Invalidate();
  // How many rows of the grid the window shows (1 to 25; 25 to begin with).
  // Rows below are not sent, and a scroll repaints the whole window.
  void SetVisibleRows(int rows);
  // The window cleared and `cp437` shown alone on its first row, cut to
  // `columns`; the next Render repaints the grid.
  std::string Notice(std::string_view cp437, int columns);

 private:
  void MoveTo(int column, int row, std::string* out);
  void SetAttribute(std::uint8_t attr, std::string* out);
  void AppendGlyph(std::uint8_t ch, std::string* out) const;

  TerminalCaps caps_;
  std::array<Cell, ScreenGrid::kColumns * ScreenGrid::kRows> shown_{};
  std::bitset<ScreenGrid::kColumns * ScreenGrid::kRows> known_;
  bool cursor_known_ = false;
  int cursor_column_ = 0;
  int cursor_row_ = 0;
  bool attribute_known_ = false;
  std::uint8_t attribute_ = ScreenGrid::kDefaultAttribute;
  CursorShapeKind shape_ = CursorShapeKind::kUnknown;
  bool repaint_ = false;
  int visible_rows_ = ScreenGrid::kRows;
};

}  // namespace terminal

#endif  // VOCERAL_TERMINAL_TERMINAL_RENDERER_H_
