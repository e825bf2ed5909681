/*
 * Builds the text and clock values from plain inputs, with no shared state. The message id is put
 * together from the address text and a hex serial.
 */
#include "posting/kludge_text.h"

#include <array>
#include <cstdio>

#include "platform/civil_time.h"

namespace posting {


std::uint32_t LocalUnixSeconds(const platform::DateTime& local) {
  const std::int64_t seconds = platform::SecondsAsIfUtc(local);
  // The cast keeps the low 32 bits, so only negative counts need the clamp to 0.
  return seconds < 0 ? 0 : static_cast<std::uint32_t>(seconds);
}

std::string TzUtcText(std::int16_t offset_minutes) {
  // Splitting the magnitude keeps the sign out of both fields: -210 gives 210, then 3 and 30, so
  // "-0330".
  const int magnitude = offset_minutes < 0 ? -offset_minutes : offset_minutes;
  std::array<char, 8> text{};
  std::snprintf(text.data(), text.size(), "%s%02d%02d", offset_minutes < 0 ? "-" : "",
                magnitude / 60 % 100, magnitude % 60);
  return text.data();
}

std::string AddressText(const NetAddress& address) {
  return std::to_string(address.zone) + ":" + std::to_string(address.net) + "/" +
         std::to_string(address.node);
}

std::string MsgIdText(const NetAddress& origin, std::uint32_t serial) {
  std::array<char, 12> hex{};
  std::snprintf(hex.data(), hex.size(), "%08x", static_cast<unsigned>(serial));
  return AddressText(origin) + " " + hex.data();
}

}  // namespace posting
