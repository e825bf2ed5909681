// The terminfo entry of a terminal type, read from the compiled terminfo
// database (terminfo_entry.h) without a terminal library.
#ifndef VOCERAL_TERMINAL_TERMINFO_H_
#define VOCERAL_TERMINAL_TERMINFO_H_

#include <cstddef>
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

// The entry of terminal type `term`; nullopt when there is none. Searched,
// as terminfo(5) has it: $TERMINFO (when set), $HOME/.terminfo, each
// directory of $TERMINFO_DIRS (colon-separated, an empty element standing
// for the system directories), then the system directories /etc/terminfo,
// /lib/terminfo and /usr/share/terminfo; within one, the file
// "<first character>/<term>", then "<first character in two lower-case hex
// digits>/<term>". The first regular file of at most kMaxTerminfoFile bytes
// that holds a compiled entry is the one; a hardcopy or generic type's is no
// entry. A type that is empty, starts with "." or holds a "/" or a NUL is
// refused, so that it names no file elsewhere. Padding ("$<5>", "$<2*/>":
// delays that must never reach the screen) is removed from every value; the
// A-Z variables of the parameterized strings live for one call, in which
// "cup" is evaluated row by row, then "Ss" for 3 and for 1.
std::optional<TerminfoStrings> ReadTerminfo(std::string_view term,
                                            const std::vector<std::string>& names);

// The largest compiled entry there is (term(5)).
inline constexpr std::size_t kMaxTerminfoFile = 32 * 1024;

}  // namespace terminal

#endif  // VOCERAL_TERMINAL_TERMINFO_H_
