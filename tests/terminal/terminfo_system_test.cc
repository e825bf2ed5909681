// ReadTerminfo against the system's terminal library, for every compiled
// entry of the system directories: the same strings, the same "cup" for
// every cell of 80 x 25, the same "Ss" for styles 3 and 1, and no entry
// where the library's setupterm finds none. Only this test links the
// library.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "terminal/terminfo.h"

// The terminfo header comes last: it defines macros for capability names.
#include <curses.h>
#include <term.h>

namespace terminal {
namespace {

// The names the terminal's set-up asks for (terminal_caps.cc), with the two
// it evaluates.
const std::vector<std::string>& AskedNames() {
  static const std::vector<std::string> names = {
      "clear", "sgr0",  "smam", "rmam", "Se",  "cup",   "Ss",    "kcuu1", "kcud1", "kcub1",
      "kcuf1", "khome", "kend", "kpp",  "knp", "kich1", "kdch1", "kcbt",  "kb2",   "kent",
      "kHOM",  "kEND",  "kLFT", "kRIT", "kIC", "kDC",   "kf1",   "kf2",   "kf3",   "kf4",
      "kf5",   "kf6",   "kf7",  "kf8",  "kf9", "kf10",  "kf11",  "kf12"};
  return names;
}

// What the library says, shaped as ReadTerminfo's answer (padding kept:
// compared after the same removal).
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

const char* LibraryString(const std::string& name) {
  const char* value = ::tigetstr(name.c_str());
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return nullptr;
  return value;
}

std::optional<TerminfoStrings> LibraryTerminfo(const std::string& term) {
  int status = 0;
  if (::setupterm(term.c_str(), STDOUT_FILENO, &status) != OK) {
    // The entry of a hardcopy or generic type is loaded all the same.
    if (::cur_term != nullptr) ::del_curterm(::set_curterm(nullptr));
    return std::nullopt;
  }
  TerminfoStrings result;
  for (const std::string& name : AskedNames()) {
    if (const char* value = LibraryString(name))
      result.strings.emplace(name, WithoutPadding(value));
  }
  if (const char* cup = LibraryString("cup")) {
    for (int row = 0; row < 25; ++row) {
      for (int column = 0; column < 80; ++column) {
        const char* move = ::tiparm(cup, row, column);
        result.cursor_to.push_back(move != nullptr ? WithoutPadding(move) : "");
      }
    }
  }
  if (const char* style = LibraryString("Ss")) {
    if (const char* s = ::tiparm(style, 3)) result.cursor_underline = WithoutPadding(s);
    if (const char* s = ::tiparm(style, 1)) result.cursor_block = WithoutPadding(s);
  }
  ::del_curterm(::set_curterm(nullptr));
  return result;
}

// The names of the entries under the system directories.
std::set<std::string> SystemEntryNames() {
  std::set<std::string> names;
  for (const char* root : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"}) {
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator it(root, error), end; !error && it != end;
         it.increment(error)) {
      if (it.depth() == 1 && it->is_regular_file(error)) names.insert(it->path().filename());
    }
  }
  return names;
}

// What differs, as "<term>: <what>"; empty when nothing does.
std::string Difference(const std::string& term, const std::optional<TerminfoStrings>& ours,
                       const std::optional<TerminfoStrings>& library) {
  const auto report = [&term](std::string_view what) {
    std::string line = term;
    line.append(": ").append(what);
    return line;
  };
  if (ours.has_value() != library.has_value())
    return report(ours ? "an entry where the library has none" : "no entry");
  if (!ours) return "";
  for (const std::string& name : AskedNames()) {
    const auto a = ours->strings.find(name);
    const auto b = library->strings.find(name);
    const bool has_a = a != ours->strings.end();
    const bool has_b = b != library->strings.end();
    if (has_a != has_b || (has_a && a->second != b->second)) return report("string " + name);
  }
  if (ours->cursor_to != library->cursor_to) return report("cup");
  if (ours->cursor_underline != library->cursor_underline ||
      ours->cursor_block != library->cursor_block) {
    return report("Ss");
  }
  return "";
}

TEST(TerminfoSystem, EveryEntryReadsAsTheTerminalLibraryReadsIt) {
  // Both search the system directories only.
  ::unsetenv("TERMINFO");
  ::unsetenv("TERMINFO_DIRS");
  ::setenv("HOME", "/nonexistent/voceral-terminfo-home", 1);
  const std::set<std::string> terms = SystemEntryNames();
  if (terms.empty()) GTEST_SKIP() << "no terminfo database here";

  std::vector<std::string> differences;
  for (const std::string& term : terms) {
    const std::string difference =
        Difference(term, ReadTerminfo(term, AskedNames()), LibraryTerminfo(term));
    if (!difference.empty()) differences.push_back(difference);
  }
  std::string listing;
  for (std::size_t i = 0; i < differences.size() && i < 30; ++i) listing += differences[i] + "\n";
  EXPECT_TRUE(differences.empty())
      << differences.size() << " of " << terms.size() << " entries differ, among them:\n"
      << listing;
  std::cout << terms.size() << " entries compared\n";
}

}  // namespace
}  // namespace terminal
