/*
 * Builds small texts and numbers from plain values, each function working from its arguments
 * alone; the formatted ones go through fixed buffers whose sizes rest on the field limits applied
 * beside them.
 */
#include "posting/ftn_text.h"

#include <array>
#include <cstdio>

#include "platform/civil_time.h"

namespace posting {

std::uint32_t LocalUnixSeconds(const platform::DateTime& local) {
  const std::int64_t seconds = platform::SecondsAsIfUtc(local);
  return seconds < 0 ? 0 : static_cast<std::uint32_t>(seconds);
}

std::string TzUtcText(std::int16_t offset_minutes) {
  // Taking the magnitude first keeps the sign out of both fields: -210 gives 210, then 3 and 30,
  // hence "-0330".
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

std::string StoredText(const Message& message) {
  std::string text;
  const auto line = [&](std::string_view content) {
    text += content;
    text += '\r';
  };
  for (const std::string& body : message.text) line(body);
  if (!message.tear_line.empty()) line(message.tear_line);
  if (!message.origin_line.empty()) line(message.origin_line);
  return text;
}

std::string FtsDateText(const platform::DateTime& local) {
  static constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // A month outside 1 to 12 is shown as "Jan", so the index stays within the table.
  const unsigned month = local.month >= 1 && local.month <= 12 ? local.month - 1U : 0U;
  std::array<char, 24> text{};
  // Each remainder holds its number to two digits (2026 becomes 26), so the 19 characters and
  // their terminator fit in 24 bytes.
  std::snprintf(text.data(), text.size(), "%02u %s %02u  %02u:%02u:%02u", local.day % 100U,
                kMonths[month], local.year % 100U, local.hour % 100U, local.minute % 100U,
                local.second % 100U);
  return text.data();
}

}  // namespace posting
