/*
 * Converts message headers between Header and their stored bytes, and reads the names of areas,
 * messages and journals. Encode and Decode use the same offsets and the same order of numbers, so
 * a change to the layout has to be made in both. The name functions work on the text alone and
 * open nothing: the area test and the directory split share LastComponent, and the two number
 * readers share NumberBefore.
 */
#include "msg/records.h"

#include <array>
#include <cstdio>

#include "platform/byte_order.h"
#include "platform/dos_names.h"

namespace msg {

namespace {

// Writes no NUL itself: it stops one byte short of the field, and the zero fill at the start of
// Encode supplies the terminator. The field must not be empty, or size() - 1 would wrap.
void PutText(std::span<std::uint8_t> field, std::string_view text) {
  const std::size_t n = std::min(text.size(), field.size() - 1);
  for (std::size_t i = 0; i < n; ++i) field[i] = static_cast<std::uint8_t>(text[i]);
}

std::string GetText(std::span<const std::uint8_t> field) {
  std::string text;
  for (const std::uint8_t c : field) {
    if (c == 0) break;
    text += static_cast<char>(c);
  }
  return text;
}

constexpr std::size_t kFrom = 0;
constexpr std::size_t kTo = 36;
constexpr std::size_t kSubject = 72;
constexpr std::size_t kDate = 144;

}  // namespace

void Header::Encode(std::span<std::uint8_t, kHeaderSize> out) const {
  std::fill(out.begin(), out.end(), std::uint8_t{0});
  PutText(out.subspan(kFrom, kNameField), from);
  PutText(out.subspan(kTo, kNameField), to);
  PutText(out.subspan(kSubject, kSubjectField), subject);
  PutText(out.subspan(kDate, kDateField), date_time);
  // The position here sets the offset: attribute is entry 11 and lands at 164 + 22 = 186.
  const std::array<std::uint16_t, 13> numbers = {
      times_read, dest_node,  orig_node,  cost,     orig_net,  dest_net,  dest_zone,
      orig_zone,  dest_point, orig_point, reply_to, attribute, next_reply};
  for (std::size_t i = 0; i < numbers.size(); ++i) platform::PutU16(out, 164 + 2 * i, numbers[i]);
}

Header Header::Decode(std::span<const std::uint8_t, kHeaderSize> in) {
  Header h;
  h.from = GetText(in.subspan(kFrom, kNameField));
  h.to = GetText(in.subspan(kTo, kNameField));
  h.subject = GetText(in.subspan(kSubject, kSubjectField));
  h.date_time = GetText(in.subspan(kDate, kDateField));
  // Pointers into h, in the order Encode writes the values; swapping two here would silently
  // exchange fields.
  std::array<std::uint16_t*, 13> numbers = {
      &h.times_read, &h.dest_node, &h.orig_node, &h.cost,       &h.orig_net,
      &h.dest_net,   &h.dest_zone, &h.orig_zone, &h.dest_point, &h.orig_point,
      &h.reply_to,   &h.attribute, &h.next_reply};
  for (std::size_t i = 0; i < numbers.size(); ++i) *numbers[i] = platform::GetU16(in, 164 + 2 * i);
  return h;
}

std::string DateTimeText(const platform::DateTime& at) {
  static constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // A month outside 1 to 12 becomes "Jan" rather than an index outside the table.
  const char* month = at.month >= 1 && at.month <= 12 ? kMonths[at.month - 1] : "Jan";
  std::array<char, 32> text{};
  // The remainders hold each number to two digits (2027 gives 27), so the text is 19 characters
  // and fills the date field exactly with its NUL.
  std::snprintf(text.data(), text.size(), "%02u %s %02u  %02u:%02u:%02u", at.day % 100u, month,
                at.year % 100u, at.hour % 100u, at.minute % 100u, at.second % 100u);
  return text.data();
}

namespace {

std::string_view LastComponent(std::string_view name) {
  const std::size_t cut = name.find_last_of("/\\");
  return cut == std::string_view::npos ? name : name.substr(cut + 1);
}

}  // namespace

bool NamesMsgArea(std::string_view base_dir) {
  return platform::EqualIgnoringAsciiCase(LastComponent(base_dir), "*.MSG");
}

std::string AreaDirectory(std::string_view base_dir) {
  return std::string(base_dir.substr(0, base_dir.size() - LastComponent(base_dir).size()));
}

namespace {

std::optional<std::uint32_t> NumberBefore(std::string_view entry_name, std::string_view extension) {
  // Refusing equal lengths too leaves at least one character for the number, so a bare ".MSG" has
  // none.
  if (entry_name.size() <= extension.size()) return std::nullopt;
  const std::string_view digits = entry_name.substr(0, entry_name.size() - extension.size());
  if (!platform::EqualIgnoringAsciiCase(entry_name.substr(digits.size()), extension) ||
      digits.size() > 8) {
    return std::nullopt;
  }
  // Eight digits reach 99999999 at most, so the sum fits 32 bits. Leading zeros vanish: "0007.MSG"
  // and "7.MSG" both give 7.
  std::uint32_t number = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return number;
}

}  // namespace

std::optional<std::uint32_t> MessageNumber(std::string_view entry_name) {
  return NumberBefore(entry_name, ".MSG");
}

std::optional<std::uint32_t> JournalNumber(std::string_view entry_name) {
  return NumberBefore(entry_name, kJournalExtension);
}

}  // namespace msg
