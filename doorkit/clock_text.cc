// Clock texts: every field as two zero-padded digits (a field's last two
// digits when it has more, as the year always does).
#include <string>

#include "doorkit/door_kit.h"

namespace doorkit {
namespace {

void AppendTwoDigits(std::string& out, std::uint16_t value) {
  const unsigned last_two = value % 100u;
  out.push_back(static_cast<char>('0' + last_two / 10));
  out.push_back(static_cast<char>('0' + last_two % 10));
}

}  // namespace

std::string DateText(const platform::DateTime& now) {
  std::string text;
  AppendTwoDigits(text, now.month);
  text.push_back('-');
  AppendTwoDigits(text, now.day);
  text.push_back('-');
  AppendTwoDigits(text, now.year);
  return text;
}

std::string TimeText(const platform::DateTime& now) {
  std::string text;
  AppendTwoDigits(text, now.hour);
  text.push_back(':');
  AppendTwoDigits(text, now.minute);
  text.push_back(':');
  AppendTwoDigits(text, now.second);
  return text;
}

std::string TimeTextHundredths(const platform::DateTime& now) {
  std::string text = TimeText(now);
  text.push_back('.');
  AppendTwoDigits(text, now.hundredths);
  return text;
}

}  // namespace doorkit
