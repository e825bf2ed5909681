// The full-screen text console: an 80 x 25 grid of cells (character byte +
// colour attribute), a hardware cursor with an insert or overwrite shape, and
// a keyboard that delivers keys as the PC BIOS does.
//
// Implementations: the host terminal (terminal/posix_terminal.h: raw mode,
// only the changed cells sent) and an in-memory one for tests with a scripted
// key queue (testing/mem_terminal.h). Both keep their cells in a ScreenGrid
// (terminal/screen_grid.h), so drawing behaves identically on both.
#ifndef VOCERAL_PLATFORM_TERMINAL_H_
#define VOCERAL_PLATFORM_TERMINAL_H_

#include <cstdint>
#include <string_view>

#include "platform/dos_error.h"

namespace platform {

class Terminal {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;

  virtual ~Terminal() = default;

  // Sets the character byte of the cell at (column, row), both from 1; the
  // cell's attribute is kept. Cells outside the screen are ignored. The
  // hardware cursor does not move.
  virtual void PutChar(int column, int row, std::uint8_t ch) = 0;
  // Places the hardware cursor; a position outside the screen is ignored.
  virtual void PlaceCursor(int column, int row) = 0;
  // Cursor shape by scan lines of an 8-line character cell: a first line of 4
  // or more (6..7 in practice) is the low insert underline, a lower first line
  // (0..7) the full overwrite block.
  virtual void SetCursorShape(std::uint8_t first_line, std::uint8_t last_line) = 0;
  // Brings the visible screen up to date, then waits for and returns one key:
  // an ordinary key gives its character code; an extended key gives 0, and the
  // next call gives its scan code. Ctrl-C (Ctrl-Break) while waiting writes
  // "^C" and a line end, restores the terminal and throws RunExit(255).
  virtual std::uint8_t ReadKey() = 0;

  // Console text through the same grid. ClearScreen blanks every cell in the
  // current attribute and puts the cursor at (1, 1). Write puts code page 437
  // bytes at the cursor and advances it, like the PC's console output: after
  // column 80 it goes on at column 1 of the next row; "\n" goes to column 1 of
  // the next row, "\r" to column 1; below row 25 the screen scrolls up.
  virtual void ClearScreen() = 0;
  virtual void Write(std::string_view cp437) = 0;
  // The colours ClearScreen and Write use from now on, as a PC attribute (low
  // nibble foreground, high nibble background); light grey on black (0x07)
  // to begin with. PutChar keeps each cell's own attribute.
  virtual void SetAttribute(std::uint8_t attr) = 0;
  // Sends every pending change to the visible screen now (ReadKey does so by
  // itself). A failure to write to the terminal throws FatalIoError.
  virtual void Flush() = 0;
};

// Flush() on the terminal's way out (its last line, Ctrl-Break, the end of
// its use): output that cannot be shown any more because the terminal is
// gone is not reported, as putting the terminal back is all that is left.
inline void FlushIfStillThere(Terminal& terminal) {
  try {
    terminal.Flush();
  } catch (const FatalIoError&) {
    // Nothing more can be shown; the run ends all the same.
  }
}

}  // namespace platform

#endif  // VOCERAL_PLATFORM_TERMINAL_H_
