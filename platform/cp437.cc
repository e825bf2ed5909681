#include "platform/cp437.h"

#include <array>
#include <string_view>

namespace platform {
namespace {

// Glyphs of 0x00-0x1F as the PC's character generator draws them (0x00 is a
// blank cell).
constexpr std::array<char32_t, 32> kLowGlyphs = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00-07
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08-0F
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10-17
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18-1F
};

constexpr char32_t kHouse = 0x2302;  // 0x7F

// 0x80-0xFF.
constexpr std::array<char32_t, 128> kHighGlyphs = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80-87
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88-8F
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90-97
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98-9F
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0-A7
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8-AF
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0-B7
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8-BF
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0-C7
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8-CF
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0-D7
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8-DF
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0-E7
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8-EF
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0-F7
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8-FF
};

// Cp437AsciiFallback for 0x01-0x1F and 0x80-0xFF, 16 bytes a line.
constexpr std::string_view kLowFallbacks = "oo****.ooo????*><|!PS-|^v><L-^v";
constexpr std::string_view kHighFallbacks =
    "CueaaaaceeeiiiAA"   // 80-8F
    "EaAooouuyOUcLYPf"   // 90-9F
    "aiounNao?--%%!<>"   // A0-AF
    "###|++++++|+++++"   // B0-BF
    "++++-++++++++-++"   // C0-CF
    "+++++++++++#####"   // D0-DF
    "asGpSsutFOOd8fen"   // E0-EF
    "=+><||/~o..vn2# ";  // F0-FF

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
static_assert(kLowFallbacks.size() == 0x1F);
static_assert(kHighFallbacks.size() == 0x80);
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

}  // namespace

char32_t Cp437Glyph(std::uint8_t byte) {
  if (byte < 0x20) return kLowGlyphs[byte];
  if (byte < 0x7F) return byte;
  if (byte == 0x7F) return kHouse;
  return kHighGlyphs[byte - 0x80];
}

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

std::optional<std::uint8_t> FoldCharToCp437(char32_t code_point) {
  if (const std::optional<std::uint8_t> byte = UnicodeToCp437(code_point)) return byte;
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

std::string FoldUtf8ToCp437(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  while (!utf8.empty()) {
    char32_t code_point = 0;
    std::size_t used = 1;
    switch (DecodeUtf8Step(utf8, &code_point, &used)) {
      case Utf8Step::kChar:
        if (!IsCombiningMark(code_point)) {
          out.push_back(static_cast<char>(FoldCharToCp437(code_point).value_or('?')));
        }
        break;
      case Utf8Step::kIncomplete:  // cut short by the end of the text
        used = utf8.size();
        out.push_back('?');
        break;
      case Utf8Step::kInvalid:
        out.push_back('?');
        break;
    }
    utf8.remove_prefix(used);
  }
  return out;
}

char Cp437AsciiFallback(std::uint8_t byte) {
  if (byte == 0x00) return ' ';
  if (byte < 0x20) return kLowFallbacks[byte - 1];
  if (byte < 0x7F) return static_cast<char>(byte);
  if (byte == 0x7F) return '^';  // the house
  return kHighFallbacks[byte - 0x80];
}

void AppendUtf8(char32_t code_point, std::string* out) {
  const auto put = [out](std::uint32_t value) { out->push_back(static_cast<char>(value)); };
  const std::uint32_t c = code_point;
  if (c < 0x80) {
    put(c);
  } else if (c < 0x800) {
    put(0xC0 | (c >> 6));
    put(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    put(0xE0 | (c >> 12));
    put(0x80 | ((c >> 6) & 0x3F));
    put(0x80 | (c & 0x3F));
  } else {
    put(0xF0 | ((c >> 18) & 0x07));
    put(0x80 | ((c >> 12) & 0x3F));
    put(0x80 | ((c >> 6) & 0x3F));
    put(0x80 | (c & 0x3F));
  }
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
