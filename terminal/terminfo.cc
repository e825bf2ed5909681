#include "terminal/terminfo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>

#include "platform/terminal.h"
#include "terminal/terminfo_entry.h"
#include "terminal/terminfo_params.h"

namespace terminal {
namespace {

constexpr std::array<const char*, 3> kSystemDirectories = {"/etc/terminfo", "/lib/terminfo",
                                                           "/usr/share/terminfo"};

bool IsEntryName(std::string_view term) {
  return !term.empty() && term.front() != '.' && term.find('/') == std::string_view::npos &&
         term.find('\0') == std::string_view::npos;
}

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// The directories to search, in order.
std::vector<std::string> SearchDirectories() {
  std::vector<std::string> directories;
  if (std::string terminfo = Variable("TERMINFO"); !terminfo.empty())
    directories.push_back(std::move(terminfo));
  if (const std::string home = Variable("HOME"); !home.empty())
    directories.push_back(home + "/.terminfo");
  if (const char* dirs = std::getenv("TERMINFO_DIRS")) {
    const std::string_view list(dirs);
    for (std::size_t start = 0;;) {
      const std::size_t end = std::min(list.find(':', start), list.size());
      const std::string_view element = list.substr(start, end - start);
      if (element.empty()) {
        directories.insert(directories.end(), kSystemDirectories.begin(), kSystemDirectories.end());
      } else {
        directories.emplace_back(element);
      }
      if (end == list.size()) break;
      start = end + 1;
    }
  }
  directories.insert(directories.end(), kSystemDirectories.begin(), kSystemDirectories.end());
  return directories;
}

// The bytes of the regular file at `path` when it has at most
// kMaxTerminfoFile of them. Opened without blocking, so that a FIFO put
// there cannot hold the terminal's set-up.
std::optional<std::string> ReadEntryFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> bytes;
  struct stat status {};
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
    std::string data(kMaxTerminfoFile + 1, '\0');
    std::size_t size = 0;
    while (size < data.size()) {
      const ssize_t n = ::read(fd, data.data() + size, data.size() - size);
      if (n <= 0) break;
      size += static_cast<std::size_t>(n);
    }
    if (size <= kMaxTerminfoFile) {
      data.resize(size);
      bytes = std::move(data);
    }
  }
  ::close(fd);
  return bytes;
}

std::optional<TerminfoEntry> FindEntry(std::string_view term) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto first = static_cast<unsigned char>(term.front());
  const std::string subdirectories[] = {std::string(1, term.front()),
                                        {kHex[first >> 4], kHex[first & 0xF]}};
  for (const std::string& directory : SearchDirectories()) {
    for (const std::string& subdirectory : subdirectories) {
      std::string path = directory;
      path.append("/").append(subdirectory).append("/").append(term);
      const std::optional<std::string> file = ReadEntryFile(path);
      if (!file) continue;
      if (std::optional<TerminfoEntry> entry = ParseTerminfoEntry(*file)) return entry;
    }
  }
  return std::nullopt;
}

// Removes terminfo padding: "$<" up to the next ">".
std::string WithoutPadding(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value.substr(i, 2) == "$<") {
      const std::size_t end = value.find('>', i + 2);
      if (end != std::string_view::npos) {
        i = end;
        continue;
      }
    }
    out.push_back(value[i]);
  }
  return out;
}

}  // namespace

std::optional<TerminfoStrings> ReadTerminfo(std::string_view term,
                                            const std::vector<std::string>& names) {
  if (!IsEntryName(term)) return std::nullopt;
  const std::optional<TerminfoEntry> entry = FindEntry(term);
  if (!entry || entry->hardcopy || entry->generic) return std::nullopt;

  TerminfoStrings result;
  for (const std::string& name : names) {
    const auto it = entry->strings.find(name);
    if (it != entry->strings.end()) result.strings.emplace(name, WithoutPadding(it->second));
  }
  TerminfoVariables variables;
  if (const auto cup = entry->strings.find("cup"); cup != entry->strings.end()) {
    result.cursor_to.reserve(platform::Terminal::kRows * platform::Terminal::kColumns);
    for (int row = 0; row < platform::Terminal::kRows; ++row) {
      for (int column = 0; column < platform::Terminal::kColumns; ++column) {
        const std::array<int, 2> position = {row, column};
        result.cursor_to.push_back(
            WithoutPadding(ExpandParameters(cup->second, position, &variables)));
      }
    }
  }
  if (const auto style = entry->strings.find("Ss"); style != entry->strings.end()) {
    const std::array<int, 1> underline = {3};
    const std::array<int, 1> block = {1};
    result.cursor_underline =
        WithoutPadding(ExpandParameters(style->second, underline, &variables));
    result.cursor_block = WithoutPadding(ExpandParameters(style->second, block, &variables));
  }
  return result;
}

}  // namespace terminal
