// Character set names, and text in a named character set converted to
// UTF-8 by the host: iconv on
// POSIX (any name it knows), the code pages of MultiByteToWideChar on
// Windows ("CP1252", "WINDOWS-1252", "IBM850", "ISO-8859-15", "KOI8-R",
// "UTF-8", a code page number, ...; letter case, "-" and "_" ignored).
#ifndef VOCERAL_PLATFORM_CHARSET_TO_UTF8_H_
#define VOCERAL_PLATFORM_CHARSET_TO_UTF8_H_

#include <string>
#include <string_view>

#include "platform/dos_error.h"

namespace platform {

// A character set name as the hosts compare names: without "-" and "_", in
// upper case ("iso_8859-1" -> "ISO88591").
std::string NormalizedCharsetName(std::string_view name);
// Whether `name` is code page 437: "CP437", "IBM437" or "437" in any
// spelling NormalizedCharsetName folds.
bool IsCp437CharsetName(std::string_view name);

// Converts all of `text`, read in `charset`, into *utf8: kOk, each byte
// sequence the set does not define (and one cut short by the end) becoming
// U+FFFD; kInvalidFunction, *utf8 untouched, when the host knows no
// character set of that name.
DosError ConvertToUtf8(std::string_view charset, std::string_view text, std::string* utf8);

}  // namespace platform

#endif  // VOCERAL_PLATFORM_CHARSET_TO_UTF8_H_
