// Texts and names between this program's bytes and the UTF-16 of the Win32
// API. Pure conversions, built and tested on every host.
//
// Console text is code page 437; each byte becomes its character as line
// output shows it (Cp437ToUnicode: "\n", "\r", tab, bell, backspace, escape
// stay controls).
//
// Names (from the configuration, the environment, the command line, and the
// paths the host reports) are code page 437, as DOS keeps them, with one
// addition so that every path the host reports comes back unchanged: a path
// with a character code page 437 lacks travels as UTF-8. Decoding takes a
// byte string as UTF-8 when it holds a byte above 127 and is well-formed
// UTF-8 throughout, as code page 437 otherwise; encoding writes code page 437
// unless a character is missing from it, or unless the code page 437 bytes
// would themselves read as UTF-8 (a box-drawing character followed by an
// accented letter, say), and UTF-8 then. Decoding what encoding wrote always
// gives the original.
//
// UTF-16 is held in std::wstring one code unit per element (wchar_t is 16
// bits on Windows; on other hosts the units just sit in wider elements).
#ifndef VOCERAL_PLATFORM_WINDOWS_TEXT_H_
#define VOCERAL_PLATFORM_WINDOWS_TEXT_H_

#include <string>
#include <string_view>

namespace platform {

// Console text (code page 437 bytes) as UTF-16.
std::wstring Cp437ConsoleTextToUtf16(std::string_view cp437);

// A name as UTF-16 for the Win32 API, cut at its first NUL byte.
std::wstring NameToUtf16(std::string_view name);
// A path the host reported, as a name (see above). Unpaired surrogates are
// kept as U+FFFD.
std::string NameFromUtf16(std::wstring_view utf16);

}  // namespace platform

#endif  // VOCERAL_PLATFORM_WINDOWS_TEXT_H_
