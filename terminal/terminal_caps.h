// TerminalCaps: the control sequences a host terminal is driven with, taken
// from its terminfo entry where the entry has them, else from the sequences
// xterm, VT220, rxvt and the Linux console share.
#ifndef VOCERAL_PLATFORM_TERMINAL_CAPS_H_
#define VOCERAL_PLATFORM_TERMINAL_CAPS_H_

#include <string>
#include <string_view>
#include <vector>

#include "terminal/key_decoder.h"

namespace platform {

struct TerminalCaps {
  // Glyphs go out as UTF-8 (true) or as raw code page 437 bytes.
  bool utf8 = true;
  // Cursor addressing for every cell of the 80 x 25 screen, index
  // (row - 1) * 80 + (column - 1); empty: the ANSI form "ESC [ row ; col H".
  std::vector<std::string> cursor_to;
  std::string clear = "\x1b[H\x1b[2J";
  std::string reset_attributes = "\x1b[0m";
  std::string autowrap_off = "\x1b[?7l";
  std::string autowrap_on = "\x1b[?7h";
  // Cursor shapes: the insert underline, the overwrite block, and the
  // terminal's own default (sent at exit).
  std::string cursor_underline = "\x1b[3 q";
  std::string cursor_block = "\x1b[1 q";
  std::string cursor_default = "\x1b[0 q";
  // Extra key sequences of the terminfo entry.
  std::vector<KeySequence> keys;

  // The cursor addressing sequence for (column, row), both from 1.
  std::string CursorTo(int column, int row) const;
};

// The built-in sequences for terminal type `term` (the Linux console's cursor
// shapes differ from the DECSCUSR of the others).
TerminalCaps FallbackCaps(std::string_view term, bool utf8);

// FallbackCaps overlaid with what the terminfo entry of `term` defines. An
// unknown type or a missing terminfo database gives the fallback unchanged.
TerminalCaps LoadTerminalCaps(std::string_view term, bool utf8);

}  // namespace platform

#endif  // VOCERAL_PLATFORM_TERMINAL_CAPS_H_
