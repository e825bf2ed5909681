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

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The character a text-screen cell shows for `byte`.
char32_t Cp437Glyph(std::uint8_t byte);
// The character line output shows for `byte` (control bytes kept, see above).
char32_t Cp437ToUnicode(std::uint8_t byte);

// The byte that shows `code_point`: ASCII (controls included) maps to itself;
// every glyph of the table maps to its byte; the look-alikes Greek beta
// (U+03B2) and micro (U+03BC) map to 0xE1 and 0xE6 as well. nullopt when code
// page 437 has no such character.
std::optional<std::uint8_t> UnicodeToCp437(char32_t code_point);

// Unicode to code page 437 with folding, the one conversion of text that
// comes from outside (typed keys on every host, UTF-8 files): a character's
// own byte when code page 437 has it (UnicodeToCp437); else the byte of its
// unaccented base letter when it is a Latin letter with a diacritic
// ("\u00C1" -> 'A', "\u0151" -> 'o'); else the ASCII look-alike of a
// typographic quote or dash (U+2018-U+201F -> '\'' or '"', U+2010-U+2015 ->
// '-'); nullopt when it has none of these.
std::optional<std::uint8_t> FoldCharToCp437(char32_t code_point);
// FoldCharToCp437 over a text: a character without a byte becomes '?', a
// combining mark (U+0300-U+036F) is dropped, so that a decomposed "A\u0301"
// is the base letter 'A' as the composed "\u00C1" is.
std::string FoldToCp437(std::u32string_view text);
// FoldToCp437 of UTF-8 bytes: each malformed byte (DecodeUtf8Step's
// kInvalid) becomes '?' too, and so does a character cut short by the end.
std::string FoldUtf8ToCp437(std::string_view utf8);

// A printable ASCII character that stands for `byte` where its glyph cannot be
// shown: the letter without its accent, "+", "-" or "|" for box lines, "#"
// for shades and blocks, a look-alike for the rest. ASCII bytes stand for
// themselves.
char Cp437AsciiFallback(std::uint8_t byte);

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
