#include "terminal/terminal_renderer.h"

#include <algorithm>
#include <array>

#include "platform/cp437.h"

namespace terminal {
namespace {

// PC colour numbers (blue = 1, red = 4) to ANSI ones (red = 1, blue = 4).
constexpr std::array<int, 8> kPcToAnsi = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

std::string TerminalRenderer::Render(ScreenGrid& grid, CursorShapeKind shape) {
  std::string out;
  const GridChanges changes = grid.TakeChanges();
  constexpr int kCells = ScreenGrid::kColumns * ScreenGrid::kRows;

  const bool repaint = repaint_ || (changes.scrolled > 0 && visible_rows_ < ScreenGrid::kRows);
  repaint_ = false;
  if (changes.cleared || repaint) {
    SetAttribute(ScreenGrid::kDefaultAttribute, &out);
    out += caps_.clear;
    shown_.fill(Cell{' ', ScreenGrid::kDefaultAttribute});
    known_.set();
    cursor_known_ = true;
    cursor_column_ = 1;
    cursor_row_ = 1;
  }
  if (changes.scrolled > 0 && !repaint) {
    const int rows = std::min(changes.scrolled, ScreenGrid::kRows);
    // The terminal scrolls itself with line feeds on its bottom row; the rows
    // it brings in are blank in its default colours.
    SetAttribute(ScreenGrid::kDefaultAttribute, &out);
    MoveTo(1, ScreenGrid::kRows, &out);
    out.append(static_cast<std::size_t>(rows), '\n');
    const int shift = rows * ScreenGrid::kColumns;
    std::copy(shown_.begin() + shift, shown_.end(), shown_.begin());
    std::fill(shown_.end() - shift, shown_.end(), Cell{' ', ScreenGrid::kDefaultAttribute});
    known_ >>= static_cast<std::size_t>(shift);
    for (int i = kCells - shift; i < kCells; ++i) known_.set(static_cast<std::size_t>(i));
    cursor_known_ = false;  // line feed may or may not return the carriage
  }

  // After a clear every cell is compared: the grid may have been cleared in
  // other colours than the terminal's default.
  std::bitset<kCells> dirty = changes.cells;
  if (changes.cleared || repaint) dirty.set();
  for (int row = visible_rows_ + 1; row <= ScreenGrid::kRows; ++row) {
    // Below the window: sent once the window is tall enough again.
    for (int column = 1; column <= ScreenGrid::kColumns; ++column) {
      known_.reset(static_cast<std::size_t>(ScreenGrid::Index(column, row)));
    }
  }
  for (int row = 1; row <= visible_rows_; ++row) {
    for (int column = 1; column <= ScreenGrid::kColumns; ++column) {
      const auto index = static_cast<std::size_t>(ScreenGrid::Index(column, row));
      if (!dirty.test(index)) continue;
      const Cell& cell = grid.At(column, row);
      if (known_.test(index) && shown_[index] == cell) continue;
      MoveTo(column, row, &out);
      SetAttribute(cell.attr, &out);
      AppendGlyph(cell.ch, &out);
      shown_[index] = cell;
      known_.set(index);
      if (column < ScreenGrid::kColumns) {
        ++cursor_column_;
      } else {
        cursor_known_ = false;  // terminals differ at the right margin
      }
    }
  }

  MoveTo(grid.cursor_column(), std::min(grid.cursor_row(), visible_rows_), &out);
  if (shape != shape_ && shape != CursorShapeKind::kUnknown) {
    out += shape == CursorShapeKind::kUnderline ? caps_.cursor_underline : caps_.cursor_block;
    shape_ = shape;
  }
  return out;
}

void TerminalRenderer::Invalidate() {
  repaint_ = true;
  known_.reset();
  cursor_known_ = false;
  attribute_known_ = false;
  shape_ = CursorShapeKind::kUnknown;
}

void TerminalRenderer::SetVisibleRows(int rows) {
  visible_rows_ = std::clamp(rows, 1, static_cast<int>(ScreenGrid::kRows));
}

std::string TerminalRenderer::Notice(std::string_view cp437, int columns) {
  std::string out;
  SetAttribute(ScreenGrid::kDefaultAttribute, &out);
  out += caps_.clear;
  const std::size_t shown = std::min(cp437.size(), static_cast<std::size_t>(std::max(columns, 0)));
  for (std::size_t i = 0; i < shown; ++i) AppendGlyph(static_cast<std::uint8_t>(cp437[i]), &out);
  // What the terminal shows now is not the grid: the next Render repaints.
  Invalidate();
  return out;
}

std::string TerminalRenderer::Finish() {
  std::string out = caps_.reset_attributes;
  attribute_known_ = false;
  if (shape_ != CursorShapeKind::kUnknown) out += caps_.cursor_default;
  shape_ = CursorShapeKind::kUnknown;
  out += caps_.autowrap_on;
  return out;
}

void TerminalRenderer::MoveTo(int column, int row, std::string* out) {
  if (cursor_known_ && cursor_column_ == column && cursor_row_ == row) return;
  *out += caps_.CursorTo(column, row);
  cursor_known_ = true;
  cursor_column_ = column;
  cursor_row_ = row;
}

void TerminalRenderer::SetAttribute(std::uint8_t attr, std::string* out) {
  if (attribute_known_ && attribute_ == attr) return;
  attribute_known_ = true;
  attribute_ = attr;
  if (attr == ScreenGrid::kDefaultAttribute) {
    // Light grey on black is the console's normal colour: the terminal's own
    // default colours stand for it.
    *out += caps_.reset_attributes;
    return;
  }
  if (!caps_.colors) {
    *out += caps_.reset_attributes;
    return;
  }
  const int foreground = attr & 0x0F;
  const int background = (attr >> 4) & 0x07;
  *out += "\x1b[0;";
  if (foreground >= 8) *out += "1;";
  *out += std::to_string(30 + kPcToAnsi[foreground & 0x07]);
  *out += ';';
  *out += std::to_string(40 + kPcToAnsi[background]);
  *out += 'm';
}

void TerminalRenderer::AppendGlyph(std::uint8_t ch, std::string* out) const {
  *out += caps_.codec.Glyph(ch);
}

}  // namespace terminal
