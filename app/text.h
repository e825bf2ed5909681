// Small text routines of the run sequence, on code page 437 bytes.
#ifndef VOCERAL_APP_TEXT_H_
#define VOCERAL_APP_TEXT_H_

#include <string>
#include <string_view>

#include "platform/short_string.h"

namespace app {

// A copy in which "a".."z" become "A".."Z"; every other byte, the accented
// letters of code page 437 included, is copied unchanged.
std::string UpperCase(std::string_view text);

template <std::size_t Max>
platform::ShortString<Max> UpperCase(const platform::ShortString<Max>& text) {
  return platform::MakeShortString<Max>(UpperCase(text.view()));
}

// `text` preceded by (80 - length) div 2 spaces; a text of 80 characters or
// more gets none.
std::string CenterText(std::string_view text);

}  // namespace app

#endif  // VOCERAL_APP_TEXT_H_
