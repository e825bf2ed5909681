#include <windows.h>

#include <string>
#include <utility>

#include "platform/charset_to_utf8.h"

namespace platform {
namespace {

// The digits of `text` as a number; 0 when it is not all digits (or too long).
UINT Number(std::string_view text) {
  if (text.empty() || text.size() > 5) return 0;
  UINT value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<UINT>(c - '0');
  }
  return value;
}

// The Windows code page of a character set name; 0 when there is none.
UINT CodePageOf(std::string_view charset) {
  const std::string name = NormalizedCharsetName(charset);
  struct Named {
    std::string_view name;
    UINT code_page;
  };
  static constexpr Named kNamed[] = {
      {"UTF8", CP_UTF8}, {"LATIN1", 28591},  {"ISO885913", 28603}, {"ISO885915", 28605},
      {"LATIN9", 28605}, {"KOI8R", 20866},   {"KOI8U", 21866},     {"MACINTOSH", 10000},
      {"ASCII", 20127},  {"USASCII", 20127},
  };
  for (const Named& named : kNamed) {
    if (name == named.name) return named.code_page;
  }
  if (name.starts_with("ISO8859") && name.size() == 8 && name[7] >= '1' && name[7] <= '9') {
    return 28590 + static_cast<UINT>(name[7] - '0');
  }
  for (const std::string_view prefix : {"WINDOWS", "CP", "IBM"}) {
    if (name.starts_with(prefix)) return Number(std::string_view(name).substr(prefix.size()));
  }
  return Number(name);
}

}  // namespace

DosError ConvertToUtf8(std::string_view charset, std::string_view text, std::string* utf8) {
  const UINT code_page = CodePageOf(charset);
  if (code_page == 0 || !::IsValidCodePage(code_page)) return kInvalidFunction;
  if (text.empty()) {
    utf8->clear();
    return kOk;
  }
  // Without MB_ERR_INVALID_CHARS an undefined sequence becomes U+FFFD (the
  // code page's default character for some sets).
  const int size = static_cast<int>(text.size());
  const int wide_size = ::MultiByteToWideChar(code_page, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(wide_size), L'\0');
  ::MultiByteToWideChar(code_page, 0, text.data(), size, wide.data(), wide_size);
  const int out_size =
      ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(out_size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_size, out.data(), out_size, nullptr, nullptr);
  *utf8 = std::move(out);
  return kOk;
}

}  // namespace platform
