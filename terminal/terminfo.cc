#include "terminal/terminfo.h"

#include <unistd.h>

// The terminfo header comes last: it defines macros for capability names.
#include <curses.h>
#include <term.h>

namespace terminal {
namespace {

// The terminfo library is linked into the program (terminal/CMakeLists.txt
// prefers its static archive: a shared one would cost every posting run,
// which never draws a screen, the loading of one more library).

// tigetstr's answer: nullptr when absent, (char*)-1 when not a string.
const char* StringCapability(const std::string& name) {
  const char* value = ::tigetstr(name.c_str());
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return nullptr;
  return value;
}

// Removes terminfo padding ("$<5>", "$<2*/>"): delays for slow terminals,
// which tputs would turn into waits and which must never reach the screen.
std::string WithoutPadding(const char* value) {
  std::string out;
  for (const char* p = value; *p != '\0'; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* end = p + 2;
      while (*end != '\0' && *end != '>') ++end;
      if (*end == '>') {
        p = end;
        continue;
      }
    }
    out.push_back(*p);
  }
  return out;
}

}  // namespace

std::optional<TerminfoStrings> ReadTerminfo(std::string_view term,
                                            const std::vector<std::string>& names) {
  if (term.empty()) return std::nullopt;
  const std::string term_name(term);
  int status = 0;
  if (::setupterm(term_name.c_str(), STDOUT_FILENO, &status) != OK) return std::nullopt;

  TerminfoStrings result;
  for (const std::string& name : names) {
    if (const char* value = StringCapability(name))
      result.strings.emplace(name, WithoutPadding(value));
  }
  if (const char* cup = StringCapability("cup")) {
    result.cursor_to.reserve(80 * 25);
    for (int row = 0; row < 25; ++row) {
      for (int column = 0; column < 80; ++column) {
        const char* move = ::tiparm(cup, row, column);
        result.cursor_to.push_back(move != nullptr ? WithoutPadding(move) : "");
      }
    }
  }
  if (const char* style = StringCapability("Ss")) {
    if (const char* s = ::tiparm(style, 3)) result.cursor_underline = WithoutPadding(s);
    if (const char* s = ::tiparm(style, 1)) result.cursor_block = WithoutPadding(s);
  }
  // The entry setupterm made current, taken out of the library and freed.
  ::del_curterm(::set_curterm(nullptr));
  return result;
}

}  // namespace terminal
