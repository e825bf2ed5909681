#include "terminal/terminal_caps.h"

#include <utility>

#include "platform/terminal.h"
#include "terminal/terminfo.h"

namespace terminal {
using platform::TextCodec;

namespace {

using Name = TermKey::Name;

bool IsLinuxConsole(std::string_view term) { return term == "linux" || term.starts_with("linux-"); }

// Key capabilities and the keys they name.
struct KeyCapability {
  const char* name;
  TermKey key;
};

std::vector<KeyCapability> KeyCapabilities() {
  std::vector<KeyCapability> caps = {
      {"kcuu1", {Name::kUp}},
      {"kcud1", {Name::kDown}},
      {"kcub1", {Name::kLeft}},
      {"kcuf1", {Name::kRight}},
      {"khome", {Name::kHome}},
      {"kend", {Name::kEnd}},
      {"kpp", {Name::kPageUp}},
      {"knp", {Name::kPageDown}},
      {"kich1", {Name::kInsert}},
      {"kdch1", {Name::kDelete}},
      {"kcbt", {Name::kBackTab}},
      {"kb2", {Name::kBegin}},
      {"kent", {Name::kChar, U'\r'}},
      {"kHOM", {Name::kHome, 0, TermKey::kShift}},
      {"kEND", {Name::kEnd, 0, TermKey::kShift}},
      {"kLFT", {Name::kLeft, 0, TermKey::kShift}},
      {"kRIT", {Name::kRight, 0, TermKey::kShift}},
      {"kIC", {Name::kInsert, 0, TermKey::kShift}},
      {"kDC", {Name::kDelete, 0, TermKey::kShift}},
  };
  static const char* const kFunctionKeys[] = {"kf1", "kf2", "kf3", "kf4",  "kf5",  "kf6",
                                              "kf7", "kf8", "kf9", "kf10", "kf11", "kf12"};
  for (int n = 0; n < 12; ++n) {
    caps.push_back({kFunctionKeys[n], {static_cast<Name>(static_cast<int>(Name::kF1) + n)}});
  }
  return caps;
}

}  // namespace

std::string TerminalCaps::CursorTo(int column, int row) const {
  if (row >= 1 && column >= 1) {
    const std::size_t index = static_cast<std::size_t>(row - 1) * platform::Terminal::kColumns +
                              static_cast<std::size_t>(column - 1);
    if (index < cursor_to.size() && !cursor_to[index].empty()) return cursor_to[index];
  }
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

TerminalCaps FallbackCaps(std::string_view term, TextCodec codec) {
  TerminalCaps caps;
  caps.codec = std::move(codec);
  caps.addressable = term != "dumb";
  if (IsLinuxConsole(term)) {
    // The Linux console's own cursor-size sequence: 2 underline, 6 full
    // block, 0 the default.
    caps.cursor_underline = "\x1b[?2c";
    caps.cursor_block = "\x1b[?6c";
    caps.cursor_default = "\x1b[?0c";
  }
  return caps;
}

TerminalCaps LoadTerminalCaps(std::string_view term, TextCodec codec) {
  TerminalCaps caps = FallbackCaps(term, std::move(codec));
  const std::vector<KeyCapability> key_caps = KeyCapabilities();
  std::vector<std::string> names = {"clear", "sgr0", "smam", "rmam", "Se"};
  for (const KeyCapability& k : key_caps) names.emplace_back(k.name);

  std::optional<TerminfoStrings> entry = ReadTerminfo(term, names);
  if (!entry) return caps;
  const auto has = [&entry](const char* name) {
    const auto it = entry->strings.find(name);
    return it != entry->strings.end() && !it->second.empty();
  };
  caps.addressable = !entry->cursor_to.empty() && has("clear");
  constexpr std::string_view kAnsiHome = "\x1b[1;1H";
  const bool ansi = !entry->cursor_to.empty() && entry->cursor_to.front() == kAnsiHome;
  if (!ansi) {
    caps.colors = false;
    caps.reset_attributes.clear();
    caps.autowrap_off.clear();
    caps.autowrap_on.clear();
    caps.cursor_underline.clear();
    caps.cursor_block.clear();
    caps.cursor_default.clear();
  }
  const auto overlay = [&entry, &has](const char* name, std::string* field) {
    if (has(name)) *field = entry->strings.at(name);
  };
  overlay("clear", &caps.clear);
  overlay("sgr0", &caps.reset_attributes);
  // Margins are switched off only where they can be switched on again.
  if (has("rmam") && has("smam")) {
    overlay("rmam", &caps.autowrap_off);
    overlay("smam", &caps.autowrap_on);
  }
  if (!entry->cursor_underline.empty() && !entry->cursor_block.empty()) {
    caps.cursor_underline = entry->cursor_underline;
    caps.cursor_block = entry->cursor_block;
    overlay("Se", &caps.cursor_default);
  }
  caps.cursor_to = std::move(entry->cursor_to);
  for (const KeyCapability& k : key_caps) {
    const auto it = entry->strings.find(k.name);
    if (it != entry->strings.end()) caps.keys.push_back(KeySequence{it->second, k.key});
  }
  return caps;
}

}  // namespace terminal
