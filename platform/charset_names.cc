/*
 * Reduces character set names to one spelling, so that code page 437 is recognized by plain
 * comparisons.
 */
#include <cctype>

#include "platform/charset_to_utf8.h"

namespace platform {

std::string NormalizedCharsetName(std::string_view name) {
  std::string out;
  for (const char c : name) {
    if (c == '-' || c == '_') continue;
    // toupper is undefined for negative values, hence the unsigned char.
    out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  }
  return out;
}

bool IsCp437CharsetName(std::string_view name) {
  const std::string n = NormalizedCharsetName(name);
  return n == "IBM437" || n == "CP437" || n == "437";
}

}  // namespace platform
