// TerminalRenderer: turns the changes of a ScreenGrid into the bytes that
// bring a terminal up to date: only the cells that differ from what was sent
// before, then the cursor position and shape when they changed. It remembers
// what the terminal shows; cells it never sent count as unknown.
#ifndef VOCERAL_PLATFORM_TERMINAL_RENDERER_H_
#define VOCERAL_PLATFORM_TERMINAL_RENDERER_H_

#include <array>
#include <bitset>
#include <cstdint>
#include <string>

#include "terminal/screen_grid.h"
#include "terminal/terminal_caps.h"

namespace platform {

enum class CursorShapeKind : std::uint8_t { kUnknown, kUnderline, kBlock };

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
};

}  // namespace platform

#endif  // VOCERAL_PLATFORM_TERMINAL_RENDERER_H_
