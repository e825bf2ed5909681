#include "platform/cp437.h"

#include <array>
#include <string_view>

namespace platform {
namespace {

using cp437_tables::kHighGlyphs;
using cp437_tables::kHouse;
using cp437_tables::kLowGlyphs;

// Base letters of U+00C0-U+017F ('.' where there is none: signs, ligatures
// and letters of their own such as thorn or eng).
constexpr std::string_view kLatinBaseLetters =
    "AAAAAA.CEEEEIIII"   // 00C0
    "DNOOOOO.OUUUUY.."   // 00D0
    "aaaaaa.ceeeeiiii"   // 00E0
    "dnooooo.ouuuuy.y"   // 00F0
    "AaAaAaCcCcCcCcDd"   // 0100
    "DdEeEeEeEeEeGgGg"   // 0110
    "GgGgHhHhIiIiIiIi"   // 0120
    "Ii..JjKk.LlLlLlL"   // 0130
    "lLlNnNnNnn..OoOo"   // 0140
    "Oo..RrRrRrSsSsSs"   // 0150
    "SsTtTtTtUuUuUuUu"   // 0160
    "UuUuWwYyYZzZzZzs";  // 0170
constexpr char32_t kFirstLatinLetter = 0x00C0;
static_assert(kLatinBaseLetters.size() == 0x0180 - kFirstLatinLetter);

// The combining diacritical marks, which folding drops after a base letter.
bool IsCombiningMark(char32_t code_point) { return code_point >= 0x0300 && code_point <= 0x036F; }

bool IsConsoleControl(std::uint8_t byte) {
  switch (byte) {
    case 0x00:
    case 0x07:
    case 0x08:
    case 0x09:
    case 0x0A:
    case 0x0D:
    case 0x1B:
      return true;
    default:
      return false;
  }
}

// A byte a message or a screen acts on (0x00-0x1F, 0x7F).
bool IsControlByte(std::uint8_t byte) { return byte < 0x20 || byte == 0x7F; }

}  // namespace

char32_t Cp437ToUnicode(std::uint8_t byte) {
  return IsConsoleControl(byte) ? static_cast<char32_t>(byte) : Cp437Glyph(byte);
}

std::optional<std::uint8_t> UnicodeToCp437(char32_t code_point) {
  if (code_point < 0x80) return static_cast<std::uint8_t>(code_point);
  if (code_point == 0x03B2) return 0xE1;  // beta drawn as sharp s
  if (code_point == 0x03BC) return 0xE6;  // Greek mu drawn as micro
  if (code_point == kHouse) return 0x7F;
  for (std::size_t i = 1; i < kLowGlyphs.size(); ++i) {
    if (kLowGlyphs[i] == code_point) return static_cast<std::uint8_t>(i);
  }
  for (std::size_t i = 0; i < kHighGlyphs.size(); ++i) {
    if (kHighGlyphs[i] == code_point) return static_cast<std::uint8_t>(0x80 + i);
  }
  return std::nullopt;
}

std::uint8_t Cp437UpperCase(std::uint8_t byte) {
  if (byte >= 'a' && byte <= 'z') return static_cast<std::uint8_t>(byte - 'a' + 'A');
  // 0x80-0xA5; 0 where the byte is its own capital (or no letter).
  static constexpr std::array<std::uint8_t, 0xA6 - 0x80> kHigh = {
      0,   0x9A, 0x90, 'A', 0x8E, 'A', 0x8F, 0x80,  // 80-87
      'E', 'E',  'E',  'I', 'I',  'I', 0,    0,     // 88-8F
      0,   0x92, 0,    'O', 0x99, 'O', 'U',  'U',   // 90-97
      'Y', 0,    0,    0,   0,    0,   0,    0,     // 98-9F
      'A', 'I',  'O',  'U', 0xA5, 0,                // A0-A5
  };
  if (byte < 0x80 || byte >= 0xA6 || kHigh[byte - 0x80] == 0) return byte;
  return kHigh[byte - 0x80];
}

std::optional<std::uint8_t> FoldCharToCp437(char32_t code_point) {
  if (const std::optional<std::uint8_t> byte = UnicodeToCp437(code_point)) {
    const bool control_glyph = IsControlByte(*byte) && code_point != *byte;
    if (control_glyph) return static_cast<std::uint8_t>(Cp437AsciiFallback(*byte));
    return byte;
  }
  if (code_point >= kFirstLatinLetter &&
      code_point - kFirstLatinLetter < kLatinBaseLetters.size()) {
    const char base = kLatinBaseLetters[code_point - kFirstLatinLetter];
    if (base == '.') return std::nullopt;
    return static_cast<std::uint8_t>(base);
  }
  if (code_point >= 0x2010 && code_point <= 0x2015) return '-';  // hyphens and dashes
  if (code_point >= 0x2018 && code_point <= 0x201B) return '\'';
  if (code_point >= 0x201C && code_point <= 0x201F) return '"';
  return std::nullopt;
}

std::string FoldToCp437(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char32_t code_point : text) {
    if (IsCombiningMark(code_point)) continue;
    const std::optional<std::uint8_t> byte = FoldCharToCp437(code_point);
    out.push_back(static_cast<char>(byte.value_or('?')));
  }
  return out;
}

std::string FoldUtf8ToCp437(std::string_view utf8, FoldCounts* counts) {
  FoldCounts counted;
  std::string out;
  out.reserve(utf8.size());
  while (!utf8.empty()) {
    char32_t code_point = 0;
    std::size_t used = 1;
    switch (DecodeUtf8Step(utf8, &code_point, &used)) {
      case Utf8Step::kChar:
        if (IsCombiningMark(code_point)) {
          ++counted.folded;
        } else if (const std::optional<std::uint8_t> byte = FoldCharToCp437(code_point)) {
          out.push_back(static_cast<char>(*byte));
          if (UnicodeToCp437(code_point) != byte) ++counted.folded;
        } else {
          out.push_back('?');
          ++counted.replaced;
        }
        break;
      case Utf8Step::kIncomplete:  // cut short by the end of the text
        used = utf8.size();
        out.push_back('?');
        ++counted.replaced;
        break;
      case Utf8Step::kInvalid:
        out.push_back('?');
        ++counted.replaced;
        break;
    }
    utf8.remove_prefix(used);
  }
  if (counts != nullptr) {
    counts->folded += counted.folded;
    counts->replaced += counted.replaced;
  }
  return out;
}

void AppendUtf8(char32_t code_point, std::string* out) {
  EncodeUtf8(code_point, [out](std::uint32_t byte) { out->push_back(static_cast<char>(byte)); });
}

std::string Cp437ToUtf8(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size() * 3);
  for (const char c : cp437) AppendUtf8(Cp437ToUnicode(static_cast<std::uint8_t>(c)), &out);
  return out;
}

Utf8Step DecodeUtf8Step(std::string_view bytes, char32_t* code_point, std::size_t* used) {
  *used = 1;
  if (bytes.empty()) return Utf8Step::kIncomplete;
  const auto lead = static_cast<unsigned char>(bytes[0]);
  if (lead < 0x80) {
    *code_point = lead;
    return Utf8Step::kChar;
  }
  // Well-formed sequences (Unicode's table of well-formed byte sequences):
  // the lead byte gives the length and the range allowed for the second
  // byte, which excludes overlong forms, surrogates and values past U+10FFFF.
  std::size_t length = 0;
  unsigned char second_low = 0x80;
  unsigned char second_high = 0xBF;
  char32_t value = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
    if (lead == 0xE0) second_low = 0xA0;
    if (lead == 0xED) second_high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
    if (lead == 0xF0) second_low = 0x90;
    if (lead == 0xF4) second_high = 0x8F;
  } else {
    return Utf8Step::kInvalid;  // a continuation byte, C0, C1 or F5-FF
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= bytes.size()) return Utf8Step::kIncomplete;
    const auto next = static_cast<unsigned char>(bytes[i]);
    const unsigned char low = i == 1 ? second_low : 0x80;
    const unsigned char high = i == 1 ? second_high : 0xBF;
    if (next < low || next > high) return Utf8Step::kInvalid;
    value = (value << 6) | (next & 0x3F);
  }
  *code_point = value;
  *used = length;
  return Utf8Step::kChar;
}

}  // namespace platform
