#include "terminal/screen_grid.h"

#include <algorithm>

namespace terminal {

std::string ScreenGrid::RowText(int row) const {
  std::string text;
  if (row < 1 || row > kRows) return text;
  text.reserve(kColumns);
  for (int column = 1; column <= kColumns; ++column) {
    text.push_back(static_cast<char>(At(column, row).ch));
  }
  return text;
}

void ScreenGrid::PutChar(int column, int row, std::uint8_t ch) {
  if (!OnScreen(column, row)) return;
  const int index = Index(column, row);
  cells_[index].ch = ch;
  changes_.cells.set(index);
}

void ScreenGrid::PlaceCursor(int column, int row) {
  if (!OnScreen(column, row)) return;
  cursor_column_ = column;
  cursor_row_ = row;
}

void ScreenGrid::Clear() {
  cells_.fill(Cell{' ', attribute_});
  cursor_column_ = 1;
  cursor_row_ = 1;
  changes_ = GridChanges{};
  changes_.cleared = true;
}

void ScreenGrid::Write(std::string_view cp437) {
  for (const char c : cp437) {
    const auto byte = static_cast<std::uint8_t>(c);
    switch (byte) {
      case '\n':
        NewLine();
        break;
      case '\r':
        cursor_column_ = 1;
        break;
      case '\b':
        cursor_column_ = std::max(1, cursor_column_ - 1);
        break;
      case '\t':
        cursor_column_ = std::min(kColumns, (cursor_column_ - 1) / 8 * 8 + 9);
        break;
      case '\a':
        break;
      default: {
        const int index = Index(cursor_column_, cursor_row_);
        cells_[index] = Cell{byte, attribute_};
        changes_.cells.set(index);
        if (++cursor_column_ > kColumns) NewLine();
        break;
      }
    }
  }
}

GridChanges ScreenGrid::TakeChanges() {
  GridChanges taken = changes_;
  changes_ = GridChanges{};
  return taken;
}

void ScreenGrid::NewLine() {
  cursor_column_ = 1;
  if (cursor_row_ < kRows) {
    ++cursor_row_;
  } else {
    ScrollUp();
  }
}

void ScreenGrid::ScrollUp() {
  std::copy(cells_.begin() + kColumns, cells_.end(), cells_.begin());
  std::fill(cells_.end() - kColumns, cells_.end(), Cell{' ', attribute_});
  changes_.cells >>= kColumns;
  ++changes_.scrolled;
  // The new bottom row is blank in the current attribute; a renderer's own
  // scroll blanks it in the terminal's colours, so it compares the row anew.
  for (int column = 1; column <= kColumns; ++column) changes_.cells.set(Index(column, kRows));
}

}  // namespace terminal
