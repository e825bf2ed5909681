// ScreenGrid: the 80 x 25 text screen kept in memory, with the console's
// cursor and the bookkeeping a renderer needs to send only what changed.
//
// Cell (column, row), both from 1, holds a code page 437 character byte and a
// PC colour attribute (low nibble foreground, high nibble background). The
// grid starts blank in light grey on black (attribute 0x07) with the cursor
// at (1, 1).
#ifndef VOCERAL_TERMINAL_SCREEN_GRID_H_
#define VOCERAL_TERMINAL_SCREEN_GRID_H_

#include <array>
#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>

namespace terminal {

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 0x07;
  friend bool operator==(const Cell&, const Cell&) = default;
};

// What changed since the renderer last took the changes, in the order a
// renderer has to apply them: a clear first, then scrolls, then cells.
struct GridChanges {
  bool cleared = false;
  int scrolled = 0;            // rows scrolled up after the clear (if any)
  std::bitset<80 * 25> cells;  // cells written after the clear and scrolls
};

class ScreenGrid {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;
  static constexpr std::uint8_t kDefaultAttribute = 0x07;

  const Cell& At(int column, int row) const { return cells_[Index(column, row)]; }
  // The character bytes of a row, 80 of them.
  std::string RowText(int row) const;
  int cursor_column() const { return cursor_column_; }
  int cursor_row() const { return cursor_row_; }
  std::uint8_t attribute() const { return attribute_; }

  // Sets a cell's character byte, keeping its attribute; outside: ignored.
  void PutChar(int column, int row, std::uint8_t ch);
  // Moves the cursor; a position outside the screen is ignored.
  void PlaceCursor(int column, int row);
  void SetAttribute(std::uint8_t attr) { attribute_ = attr; }
  // Blanks every cell in the current attribute; cursor to (1, 1).
  void Clear();
  // Console output at the cursor (see Terminal::Write): printable bytes take
  // the current attribute; "\n", "\r", "\b" (one column back, not past column
  // 1) and "\t" (to the next multiple of 8 columns) move the cursor; "\a" does
  // nothing; any other byte is written as a character.
  void Write(std::string_view cp437);

  // Returns the changes since the last call and forgets them.
  GridChanges TakeChanges();

  static bool OnScreen(int column, int row) {
    return column >= 1 && column <= kColumns && row >= 1 && row <= kRows;
  }
  static int Index(int column, int row) { return (row - 1) * kColumns + (column - 1); }

 private:
  void NewLine();
  void ScrollUp();

  std::array<Cell, kColumns * kRows> cells_{};
  int cursor_column_ = 1;
  int cursor_row_ = 1;
  std::uint8_t attribute_ = kDefaultAttribute;
  GridChanges changes_;
};

}  // namespace terminal

#endif  // VOCERAL_TERMINAL_SCREEN_GRID_H_
