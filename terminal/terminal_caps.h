// TerminalCaps: the control sequences a host terminal is driven with, taken
// from its terminfo entry where the entry has them, else, for ANSI terminals,
// from the sequences xterm, VT220, rxvt and the Linux console share.
#ifndef VOCERAL_TERMINAL_TERMINAL_CAPS_H_
#define VOCERAL_TERMINAL_TERMINAL_CAPS_H_

#include <string>
#include <string_view>
#include <vector>

#include "platform/text_codec.h"
#include "terminal/key_decoder.h"

namespace terminal {

struct TerminalCaps {
  // How glyphs go out and typed characters come in: the locale's character
  // set, or raw code page 437 bytes.
  platform::TextCodec codec = platform::TextCodec::Utf8();
  // False for a terminal that cannot carry the screen: one whose terminfo
  // entry has no cursor addressing ("cup") or no clear-screen ("clear"), and
  // the type "dumb" even without a terminfo database.
  bool addressable = true;
  // PC colours as ANSI SGR sequences; without them only the reset is sent.
  bool colors = true;
  // Cursor addressing for every cell of the 80 x 25 screen, index
  // (row - 1) * 80 + (column - 1); empty: the ANSI form "ESC [ row ; col H".
  std::vector<std::string> cursor_to;
  std::string clear = "\x1b[H\x1b[2J";
  // An empty sequence is never sent: the terminal has no such capability.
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

// The built-in sequences for terminal type `term`: those xterm, VT220, rxvt
// and the Linux console share (the Linux console's cursor shapes differ from
// the DECSCUSR of the others); "dumb" is not addressable.
TerminalCaps FallbackCaps(std::string_view term, platform::TextCodec codec);

// The capabilities of `term` from its terminfo entry. An ANSI terminal (one
// whose "cup" is the ANSI form) takes the built-in sequence for a capability
// its entry lacks: every ANSI terminal ignores the private modes it does not
// know. Any other terminal gets only what its entry defines: no colours, no
// cursor shapes, automatic margins left as they are unless the entry says
// how. An unknown type or a missing terminfo database gives the built-in
// sequences unchanged.
TerminalCaps LoadTerminalCaps(std::string_view term, platform::TextCodec codec);

}  // namespace terminal

#endif  // VOCERAL_TERMINAL_TERMINAL_CAPS_H_
