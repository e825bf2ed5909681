#include "terminal/terminfo.h"

#include "platform/terminal.h"

// The library's headers come last: they define macros for capability names
// (and, without NCURSES_NOMACROS, for curses functions such as move()).
#define NCURSES_NOMACROS
#include <curses.h>
#include <term.h>

namespace terminal {
namespace {

// Frees the entry setupterm loaded, when it loaded one (it does for a
// hardcopy or generic type too, before it refuses it).
class LoadedEntry {
 public:
  LoadedEntry() = default;
  LoadedEntry(const LoadedEntry&) = delete;
  LoadedEntry& operator=(const LoadedEntry&) = delete;
  ~LoadedEntry() {
    if (TERMINAL* loaded = ::set_curterm(nullptr)) ::del_curterm(loaded);
  }
};

// The loaded entry's string capability `name`; nullptr when the entry does
// not define it or `name` is no string capability (tigetstr's (char*)-1).
const char* StringCapability(const std::string& name) {
  const char* value = ::tigetstr(name.c_str());
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the library's marker value.
  if (value == reinterpret_cast<const char*>(-1)) return nullptr;
  return value;
}

// Removes terminfo padding: "$<" up to the next ">". A null value (a
// parameterized string the library could not evaluate) is empty.
std::string WithoutPadding(const char* value) {
  std::string out;
  if (value == nullptr) return out;
  const std::string_view text(value);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.substr(i, 2) == "$<") {
      const std::size_t end = text.find('>', i + 2);
      if (end != std::string_view::npos) {
        i = end;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace

std::optional<TerminfoStrings> ReadTerminfo(std::string_view term,
                                            const std::vector<std::string>& names) {
  if (term.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string type(term);
  const LoadedEntry entry;
  int status = 0;
  // No descriptor: only the entry is wanted, not the terminal's size or modes.
  if (::setupterm(type.c_str(), -1, &status) != OK) return std::nullopt;

  TerminfoStrings result;
  for (const std::string& name : names) {
    if (const char* value = StringCapability(name))
      result.strings.emplace(name, WithoutPadding(value));
  }
  if (const char* cup = StringCapability("cup")) {
    result.cursor_to.reserve(platform::Terminal::kRows * platform::Terminal::kColumns);
    for (int row = 0; row < platform::Terminal::kRows; ++row) {
      for (int column = 0; column < platform::Terminal::kColumns; ++column) {
        result.cursor_to.push_back(WithoutPadding(::tiparm(cup, row, column)));
      }
    }
  }
  if (const char* style = StringCapability("Ss")) {
    result.cursor_underline = WithoutPadding(::tiparm(style, 3));
    result.cursor_block = WithoutPadding(::tiparm(style, 1));
  }
  return result;
}

}  // namespace terminal
