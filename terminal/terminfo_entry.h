// A compiled terminfo entry (the format of term(5)), parsed from the bytes of
// its file.
//
// The file is, every number little-endian:
//   the header, six 16-bit integers: 0 magic (0432 octal: 16-bit numbers;
//     01036 octal: 32-bit numbers), 2 size of the names section in bytes,
//     4 count of booleans, 6 count of numbers, 8 count of string offsets,
//     10 size of the string table in bytes;
//   the names ("xterm|xterm terminal emulator", NUL-ended), one byte per
//   boolean, a zero byte when that ends at an odd offset, the numbers, one
//   16-bit offset per string into the string table (-1 absent, -2
//   cancelled), the string table (NUL-ended values);
//   optionally the extended section, again at an even offset: five 16-bit
//   integers (counts of extended booleans, numbers and strings, the count of
//   items in its table and the table's size in bytes), the booleans (one
//   byte each; a zero byte when that ends at an odd offset), the numbers,
//   one 16-bit offset per string, one 16-bit offset per name (booleans',
//   numbers', then strings'), and the table: the string values, then the
//   names, whose offsets count from the end of the last value.
// The standard capabilities are known by their position, in the standard
// order (terminfo(5)); the extended ones by the names the entry gives them.
#ifndef VOCERAL_TERMINAL_TERMINFO_ENTRY_H_
#define VOCERAL_TERMINAL_TERMINFO_ENTRY_H_

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace terminal {

struct TerminfoEntry {
  // The "hc" and "gn" booleans: a hardcopy or a generic terminal type, which
  // cannot carry a screen.
  bool hardcopy = false;
  bool generic = false;
  // Name -> value of each string capability the entry defines: the standard
  // ones this reader knows by position (kStandardStrings in the .cc: those
  // the terminal's set-up asks for) and every extended one. Values as
  // stored, padding and parameters intact.
  std::map<std::string, std::string, std::less<>> strings;
};

// The entry in `file`; nullopt when it is not a compiled entry: an unknown
// magic number, a negative count, or a section that does not fit in the
// file (one cut short anywhere up to the end of the string table, or an
// extended section whose header is whole and whose data is not). Fewer
// bytes after the string table than an extended header holds are ignored.
// A string whose offset is negative, past its table, or whose value has no
// NUL inside the table is absent, as is an extended string whose name is.
std::optional<TerminfoEntry> ParseTerminfoEntry(std::string_view file);

}  // namespace terminal

#endif  // VOCERAL_TERMINAL_TERMINFO_ENTRY_H_
