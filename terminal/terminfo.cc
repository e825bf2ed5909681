#include "terminal/terminfo.h"

#include <dlfcn.h>
#include <unistd.h>

// The terminfo header comes last: it defines macros for capability names.
// Only its declarations are used: the functions are looked up at run time.
#include <curses.h>
#include <term.h>

namespace terminal {
namespace {

// libtinfo is loaded when set-up first asks for a terminfo entry, never at
// program start. Linked in as a shared library it would cost every posting
// run, which never draws a screen, 9 more system calls and about 0.2 ms (a
// seventh of the run); linked in statically it would put a copy of a library
// Debian ships into the program. Set-up in a shared object of its own would
// also keep posting runs free of it, but loading that object measured 41
// system calls and 0.9 ms against 13 and 0.2 ms for libtinfo alone (it needs
// the shared C++ runtime, or a second copy of it), and the object would lie
// outside the program's integrity seal and need an install path of its own.
// The Debian package depends on libtinfo6 for this (cmake/Install.cmake).
constexpr char kTinfoLibrary[] = "libtinfo.so.6";

struct Tinfo {
  decltype(&::setupterm) setupterm = nullptr;
  decltype(&::tigetstr) tigetstr = nullptr;
  decltype(&::tiparm) tiparm = nullptr;
  decltype(&::set_curterm) set_curterm = nullptr;
  decltype(&::del_curterm) del_curterm = nullptr;
};

template <typename Function>
bool Resolve(void* library, const char* name, Function* function) {
  *function = reinterpret_cast<Function>(::dlsym(library, name));
  return *function != nullptr;
}

// The library's functions; nullptr when it cannot be loaded (the terminal
// then runs on the built-in sequences). Loaded once, kept for the process.
const Tinfo* LoadTinfo() {
  static const Tinfo* const loaded = []() -> const Tinfo* {
    void* const library = ::dlopen(kTinfoLibrary, RTLD_LAZY | RTLD_LOCAL);
    if (library == nullptr) return nullptr;
    static Tinfo tinfo;
    if (Resolve(library, "setupterm", &tinfo.setupterm) &&
        Resolve(library, "tigetstr", &tinfo.tigetstr) &&
        Resolve(library, "tiparm", &tinfo.tiparm) &&
        Resolve(library, "set_curterm", &tinfo.set_curterm) &&
        Resolve(library, "del_curterm", &tinfo.del_curterm)) {
      return &tinfo;
    }
    ::dlclose(library);
    return nullptr;
  }();
  return loaded;
}

// tigetstr's answer: nullptr when absent, (char*)-1 when not a string.
const char* StringCapability(const Tinfo& tinfo, const std::string& name) {
  const char* value = tinfo.tigetstr(name.c_str());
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
  const Tinfo* const tinfo = LoadTinfo();
  if (tinfo == nullptr) return std::nullopt;
  const std::string term_name(term);
  int status = 0;
  if (tinfo->setupterm(term_name.c_str(), STDOUT_FILENO, &status) != OK) return std::nullopt;

  TerminfoStrings result;
  for (const std::string& name : names) {
    if (const char* value = StringCapability(*tinfo, name))
      result.strings.emplace(name, WithoutPadding(value));
  }
  if (const char* cup = StringCapability(*tinfo, "cup")) {
    result.cursor_to.reserve(80 * 25);
    for (int row = 0; row < 25; ++row) {
      for (int column = 0; column < 80; ++column) {
        const char* move = tinfo->tiparm(cup, row, column);
        result.cursor_to.push_back(move != nullptr ? WithoutPadding(move) : "");
      }
    }
  }
  if (const char* style = StringCapability(*tinfo, "Ss")) {
    if (const char* s = tinfo->tiparm(style, 3)) result.cursor_underline = WithoutPadding(s);
    if (const char* s = tinfo->tiparm(style, 1)) result.cursor_block = WithoutPadding(s);
  }
  // The entry setupterm made current, taken out of the library and freed.
  tinfo->del_curterm(tinfo->set_curterm(nullptr));
  return result;
}

}  // namespace terminal
