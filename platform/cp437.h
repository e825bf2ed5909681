// Code page 437, the character set of every text the program shows, and its
// conversion to and from Unicode (UTF-8 on a host terminal).
//
// Two readings of a byte:
//   - Screen glyph (Cp437Glyph): what the PC's text screen shows in a cell;
//     every byte is a picture, 0x01-0x1F included (smileys, arrows, ...),
//     0x00 and 0xFF are blank.
//   - Console stream (Cp437ToUnicode): what line output shows. The bytes the
//     console acts on stay control characters: 0x00 NUL, 0x07 bell, 0x08
//     backspace, 0x09 tab, 0x0A line feed, 0x0D carriage return and 0x1B
//     escape. Every other byte is its glyph, as on the screen.
// 0x7F is the house "⌂" in both readings; 0x80-0xFF follow the standard IBM
// mapping (accented letters, box drawing, blocks, Greek and mathematics).
#ifndef VOCERAL_PLATFORM_CP437_H_
#define VOCERAL_PLATFORM_CP437_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The tables behind Cp437Glyph and Cp437AsciiFallback, here so that both can
// build constant tables at compile time.
namespace cp437_tables {

// Glyphs of 0x00-0x1F as the PC's character generator draws them (0x00 is a
// blank cell).
inline constexpr std::array<char32_t, 32> kLowGlyphs = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00-07
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08-0F
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10-17
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18-1F
};

inline constexpr char32_t kHouse = 0x2302;  // 0x7F

// 0x80-0xFF.
inline constexpr std::array<char32_t, 128> kHighGlyphs = {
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
inline constexpr std::string_view kLowFallbacks = "oo*****ooo*****><|!PS-|^v><L-^v";
inline constexpr std::string_view kHighFallbacks =
    "CueaaaaceeeiiiAA"   // 80-8F
    "EaAooouuyOUcLYPf"   // 90-9F
    "aiounNao?--%%!<>"   // A0-AF
    "###|++++++|+++++"   // B0-BF
    "++++-++++++++-++"   // C0-CF
    "+++++++++++#####"   // D0-DF
    "asGpSsutFOOd8fen"   // E0-EF
    "=+><||/~o..vn2# ";  // F0-FF
static_assert(kLowFallbacks.size() == 0x1F);
static_assert(kHighFallbacks.size() == 0x80);

}  // namespace cp437_tables

// The character a text-screen cell shows for `byte`.
constexpr char32_t Cp437Glyph(std::uint8_t byte) {
  if (byte < 0x20) return cp437_tables::kLowGlyphs[byte];
  if (byte < 0x7F) return byte;
  if (byte == 0x7F) return cp437_tables::kHouse;
  return cp437_tables::kHighGlyphs[byte - 0x80];
}
// The character line output shows for `byte` (control bytes kept, see above).
char32_t Cp437ToUnicode(std::uint8_t byte);

// The byte that shows `code_point`: ASCII (controls included) maps to itself;
// every glyph of the table maps to its byte; the look-alikes Greek beta
// (U+03B2) and micro (U+03BC) map to 0xE1 and 0xE6 as well. nullopt when code
// page 437 has no such character.
std::optional<std::uint8_t> UnicodeToCp437(char32_t code_point);

// Unicode to code page 437 with folding, the one conversion of text that
// comes from outside (typed keys on every host, UTF-8 files). A character
// never becomes a control byte (below 0x20, or 0x7F) that a message or a
// screen would act on: one whose glyph sits on such a byte (the smileys,
// card suits, bullet, notes, arrows, "\u00B6", "\u00A7" and the house of
// 0x01-0x1F and 0x7F) becomes its printable stand-in, Cp437AsciiFallback of
// that byte ("\u2022" -> '*', "\u263A" -> 'o', "\u2192" -> '>'); the ASCII
// control characters themselves stay as they are. Every other
// character: its own byte when code page 437 has it (UnicodeToCp437); else
// the byte of its unaccented base letter when it is a Latin letter with a
// diacritic ("\u00C1" -> 'A', "\u0151" -> 'o'); else the ASCII look-alike
// of a typographic quote or dash (U+2018-U+201F -> '\'' or '"',
// U+2010-U+2015 -> '-'); nullopt when it has none of these.
std::optional<std::uint8_t> FoldCharToCp437(char32_t code_point);
// What a folding changed, for a sysop's preview.
struct FoldCounts {
  // Characters stored as another one (a base letter, a look-alike, a
  // stand-in) or dropped (a combining mark).
  std::size_t folded = 0;
  // Characters, and malformed bytes, stored as '?'.
  std::size_t replaced = 0;
};
// FoldCharToCp437 over a text: a character without a byte becomes '?', a
// combining mark (U+0300-U+036F) is dropped, so that a decomposed "A\u0301"
// is the base letter 'A' as the composed "\u00C1" is.
std::string FoldToCp437(std::u32string_view text);
// FoldToCp437 of UTF-8 bytes: each malformed byte (DecodeUtf8Step's
// kInvalid) becomes '?' too, and so does a character cut short by the end.
// With `counts`, adds what was folded and replaced to it.
std::string FoldUtf8ToCp437(std::string_view utf8, FoldCounts* counts = nullptr);

// `byte` in upper case, as DOS upper-cases file names in code page 437:
// ASCII letters; the accented letters that have a capital in code page 437
// become it (0x81 u-umlaut 0x9A, 0x82 e-acute 0x90, 0x84 0x8E, 0x86 0x8F,
// 0x87 0x80, 0x91 0x92, 0x94 0x99, 0xA4 n-tilde 0xA5); the others become
// their unaccented capital (0xA0 a-acute 'A', 0x8A e-grave 'E', ...).
// Every other byte is itself.
std::uint8_t Cp437UpperCase(std::uint8_t byte);

// A printable ASCII character that stands for `byte` where its glyph cannot be
// shown: the letter without its accent, "+", "-" or "|" for box lines, "#"
// for shades and blocks, a look-alike for the rest. ASCII bytes stand for
// themselves.
constexpr char Cp437AsciiFallback(std::uint8_t byte) {
  if (byte == 0x00) return ' ';
  if (byte < 0x20) return cp437_tables::kLowFallbacks[byte - 1];
  if (byte < 0x7F) return static_cast<char>(byte);
  if (byte == 0x7F) return '^';  // the house
  return cp437_tables::kHighFallbacks[byte - 0x80];
}

// Hands the one to four bytes of the UTF-8 form of `code_point` (at most
// U+10FFFF) to `put`, in order; usable at compile time.
template <typename Put>
constexpr void EncodeUtf8(char32_t code_point, Put put) {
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
// Appends the UTF-8 form of `code_point` (at most U+10FFFF) to `out`.
void AppendUtf8(char32_t code_point, std::string* out);
// Console text in UTF-8: every byte of `cp437` through Cp437ToUnicode.
std::string Cp437ToUtf8(std::string_view cp437);

// One step of UTF-8 decoding, for input that arrives a few bytes at a time.
enum class Utf8Step {
  kChar,        // a whole character: *code_point set, *used bytes consumed
  kIncomplete,  // `bytes` is a valid start of a longer character: wait for more
  kInvalid,     // `bytes` starts with a malformed sequence: drop *used (= 1) byte
};
// Decodes the character at the start of `bytes` (not empty). Overlong forms,
// surrogates and values above U+10FFFF are invalid.
Utf8Step DecodeUtf8Step(std::string_view bytes, char32_t* code_point, std::size_t* used);

}  // namespace platform

#endif  // VOCERAL_PLATFORM_CP437_H_
