// The terminfo entry of a terminal type, through the system's terminal
// library (ncurses' setupterm, tigetstr and tiparm). The one file that
// includes the library's headers, whose macros name every capability.
#ifndef VOCERAL_TERMINAL_TERMINFO_H_
#define VOCERAL_TERMINAL_TERMINFO_H_

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace terminal {

struct TerminfoStrings {
  // Capability name -> value, for each asked-for string capability the entry
  // defines (extended names such as "Ss" included), padding removed.
  std::map<std::string, std::string> strings;
  // "cup" evaluated for every cell of the 80 x 25 screen (platform::Terminal), index
  // (row - 1) * 80 + (column - 1); empty when the entry has no "cup".
  std::vector<std::string> cursor_to;
  // "Ss" evaluated for DECSCUSR styles 3 (blinking underline) and 1 (blinking
  // block); empty when the entry has no "Ss".
  std::string cursor_underline;
  std::string cursor_block;
};

// The entry of terminal type `term`, found where the library looks
// (terminfo(5): $TERMINFO, $HOME/.terminfo, $TERMINFO_DIRS, the system
// directories); nullopt when there is none, and for a hardcopy or generic
// type, which cannot carry a screen, and for an empty type or one holding a
// NUL (which the library would read only up to the NUL). Padding ("$<5>",
// "$<2*/>": delays that must never reach the screen) is removed from every
// value. The library's state is released before the return.
std::optional<TerminfoStrings> ReadTerminfo(std::string_view term,
                                            const std::vector<std::string>& names);

}  // namespace terminal

#endif  // VOCERAL_TERMINAL_TERMINFO_H_
