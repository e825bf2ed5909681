// Read access to the terminfo database (libtinfo), kept apart because the
// library's header defines a macro for every capability name.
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
  // defines (extended names such as "Ss" included).
  std::map<std::string, std::string> strings;
  // "cup" evaluated for every cell of an 80 x 25 screen, index
  // (row - 1) * 80 + (column - 1); empty when the entry has no "cup".
  std::vector<std::string> cursor_to;
  // "Ss" evaluated for DECSCUSR styles 3 (blinking underline) and 1 (blinking
  // block); empty when the entry has no "Ss".
  std::string cursor_underline;
  std::string cursor_block;
};

// The entry of terminal type `term`; nullopt when there is none (unknown
// type, no database). Leaves no terminfo state behind.
std::optional<TerminfoStrings> ReadTerminfo(std::string_view term,
                                            const std::vector<std::string>& names);

}  // namespace terminal

#endif  // VOCERAL_TERMINAL_TERMINFO_H_
