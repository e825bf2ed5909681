#include "platform/windows_text.h"

#include <cstdint>
#include <optional>

#include "platform/cp437.h"

namespace platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf16(char32_t code_point, std::wstring* out) {
  if (code_point < 0x10000) {
    out->push_back(static_cast<wchar_t>(code_point));
    return;
  }
  const char32_t value = code_point - 0x10000;
  out->push_back(static_cast<wchar_t>(0xD800 + (value >> 10)));
  out->push_back(static_cast<wchar_t>(0xDC00 + (value & 0x3FF)));
}

// True when `bytes` has a byte above 127 and is well-formed UTF-8 throughout.
bool IsMultiByteUtf8(std::string_view bytes) {
  bool high = false;
  while (!bytes.empty()) {
    char32_t code_point = 0;
    std::size_t used = 0;
    if (DecodeUtf8Step(bytes, &code_point, &used) != Utf8Step::kChar) return false;
    if (used > 1) high = true;
    bytes.remove_prefix(used);
  }
  return high;
}

// The code points of UTF-16 `utf16`, unpaired surrogates as U+FFFD.
std::u32string CodePoints(std::wstring_view utf16) {
  std::u32string out;
  out.reserve(utf16.size());
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    const char32_t unit = static_cast<char32_t>(utf16[i]) & 0xFFFF;
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < utf16.size()) {
      const char32_t next = static_cast<char32_t>(utf16[i + 1]) & 0xFFFF;
      if (next >= 0xDC00 && next <= 0xDFFF) {
        out.push_back(0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
        ++i;
        continue;
      }
    }
    out.push_back(unit >= 0xD800 && unit <= 0xDFFF ? kReplacement : unit);
  }
  return out;
}

}  // namespace

std::wstring Cp437ConsoleTextToUtf16(std::string_view cp437) {
  std::wstring out;
  out.reserve(cp437.size());
  for (const char c : cp437) AppendUtf16(Cp437ToUnicode(static_cast<std::uint8_t>(c)), &out);
  return out;
}

std::wstring NameToUtf16(std::string_view name) {
  name = name.substr(0, name.find('\0'));
  std::wstring out;
  out.reserve(name.size());
  if (IsMultiByteUtf8(name)) {
    while (!name.empty()) {
      char32_t code_point = 0;
      std::size_t used = 0;
      DecodeUtf8Step(name, &code_point, &used);
      AppendUtf16(code_point, &out);
      name.remove_prefix(used);
    }
    return out;
  }
  for (const char c : name) {
    const auto byte = static_cast<std::uint8_t>(c);
    AppendUtf16(byte < 0x80 ? static_cast<char32_t>(byte) : Cp437Glyph(byte), &out);
  }
  return out;
}

std::string NameFromUtf16(std::wstring_view utf16) {
  const std::u32string code_points = CodePoints(utf16);
  std::string cp437;
  cp437.reserve(code_points.size());
  bool representable = true;
  for (const char32_t code_point : code_points) {
    // Only the bytes NameToUtf16 maps back to this very character will do:
    // the look-alikes (beta, mu) would come back as a different character.
    const std::optional<std::uint8_t> byte = UnicodeToCp437(code_point);
    if (!byte || (*byte >= 0x80 && Cp437Glyph(*byte) != code_point) ||
        (*byte < 0x80 && code_point >= 0x80)) {
      representable = false;
      break;
    }
    cp437.push_back(static_cast<char>(*byte));
  }
  if (representable && !IsMultiByteUtf8(cp437)) return cp437;
  std::string utf8;
  for (const char32_t code_point : code_points) AppendUtf8(code_point, &utf8);
  return utf8;
}

}  // namespace platform
