#include "app/text.h"

namespace app {

std::string UpperCase(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

std::string CenterText(std::string_view text) {
  constexpr std::size_t kWidth = 80;
  const std::size_t pad = text.size() < kWidth ? (kWidth - text.size()) / 2 : 0;
  return std::string(pad, ' ') + std::string(text);
}

}  // namespace app
