// The full-screen text console: an 80 x 25 grid of cells (character byte +
// colour attribute), a hardware cursor with an insert or overwrite shape, and
// a keyboard that delivers keys as the PC BIOS does.
//
// Implementations: a host terminal (raw mode, escape sequences, only changed
// cells sent) and an in-memory one for tests with a scripted key queue.
#ifndef VOCERAL_PLATFORM_TERMINAL_H_
#define VOCERAL_PLATFORM_TERMINAL_H_

#include <cstdint>
#include <string_view>

namespace platform {

class Terminal {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;

  virtual ~Terminal() = default;

  // Sets the character byte of the cell at (column, row), both from 1; the
  // cell's attribute is kept. Cells outside the screen are ignored.
  virtual void PutChar(int column, int row, std::uint8_t ch) = 0;
  // Places the hardware cursor; a position outside the screen is ignored.
  virtual void PlaceCursor(int column, int row) = 0;
  // Cursor shape by scan lines: 6..7 is the insert underline, 0..7 the
  // overwrite block.
  virtual void SetCursorShape(std::uint8_t first_line, std::uint8_t last_line) = 0;
  // Reads one key: an ordinary key gives its character code; an extended key
  // gives 0, and the next call gives its scan code. Ctrl-C while waiting ends
  // the run (RunExit(255) after "^C" and a line end).
  virtual std::uint8_t ReadKey() = 0;

  // Console text through the same grid: clears the screen (cursor to 1,1),
  // writes code page 437 text at the cursor ("\n" moves to column 1 of the
  // next row), in the current colours.
  virtual void ClearScreen() = 0;
  virtual void Write(std::string_view cp437) = 0;
};

}  // namespace platform

#endif  // VOCERAL_PLATFORM_TERMINAL_H_
