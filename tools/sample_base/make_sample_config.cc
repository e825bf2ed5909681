// make-sample-config: writes a VOCERAL.CFG from key=value arguments, for the
// demo, the benchmark and scripted tests (the interactive way is
// `voceral SETUP`).
//
//   make-sample-config FILE key=value...
//
// Keys: from, to, subject, adfile, basedir (texts, code page 437 bytes as
// given), board, interval, lastyear, lastday, zone, net, node (decimal).
// Texts longer than their fields are refused. Without lastyear/lastday the
// schedule state is 0/0, under which the first run posts (unless the
// interval is larger than the days since year 0's numbering allows).
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "app/config_record.h"

namespace {

template <std::size_t Max>
bool SetText(platform::ShortString<Max>& field, std::string_view value) {
  if (value.size() > Max) return false;
  field.Assign(value);
  return true;
}

bool ParseNumber(std::string_view text, unsigned long max, unsigned long* value) {
  if (text.empty() || text.size() > 10) return false;
  const std::string copy(text);
  char* end = nullptr;
  errno = 0;
  const unsigned long n = std::strtoul(copy.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || copy[0] == '-' || n > max) return false;
  *value = n;
  return true;
}

bool Apply(app::ConfigRecord& config, std::string_view key, std::string_view value) {
  if (key == "from") return SetText(config.FromName, value);
  if (key == "to") return SetText(config.ToName, value);
  if (key == "subject") return SetText(config.Subject, value);
  if (key == "adfile") return SetText(config.AdFile, value);
  if (key == "basedir") return SetText(config.BaseDir, value);
  unsigned long n = 0;
  if (key == "board") {
    if (!ParseNumber(value, 255, &n)) return false;
    config.Board = static_cast<std::uint8_t>(n);
    return true;
  }
  std::uint16_t* field = key == "interval"   ? &config.IntervalDays
                         : key == "lastyear" ? &config.LastYear
                         : key == "lastday"  ? &config.LastDay
                         : key == "zone"     ? &config.Zone
                         : key == "net"      ? &config.Net
                         : key == "node"     ? &config.Node
                                             : nullptr;
  if (field == nullptr || !ParseNumber(value, 65535, &n)) return false;
  *field = static_cast<std::uint16_t>(n);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make-sample-config FILE key=value...\n");
    return 2;
  }
  app::ConfigRecord config;
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const auto eq = arg.find('=');
    if (eq == std::string_view::npos || !Apply(config, arg.substr(0, eq), arg.substr(eq + 1))) {
      std::fprintf(stderr, "make-sample-config: bad setting '%s'\n", argv[i]);
      return 2;
    }
  }
  const auto bytes = config.Encoded();
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "make-sample-config: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
