// TextCodec: code page 437 text to and from the character set a host
// terminal shows and types (the locale's codeset).
//
// Kinds:
//   - UTF-8: every byte as its Unicode character, typed UTF-8 decoded;
//   - code page 437 itself (codeset IBM437 / CP437): raw bytes both ways;
//   - ASCII (the C and POSIX locales): what ASCII lacks shows as a close
//     fallback (Cp437AsciiFallback), typed bytes above 127 are malformed;
//   - any other codeset iconv converts (ISO-8859-x, KOI8-R, EUC-JP, ...):
//     every glyph the codeset has is sent in it, the others as their
//     fallback; typed characters are converted back through iconv.
// Conversions are fixed when the codec is made; copies share them. The glyphs
// of the first three are constant tables, made at compile time (no heap, no
// work at start-up); an iconv codec builds its table when it is made.
#ifndef VOCERAL_PLATFORM_TEXT_CODEC_H_
#define VOCERAL_PLATFORM_TEXT_CODEC_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/cp437.h"

namespace platform {

class TextCodec {
 public:
  enum class Kind : std::uint8_t { kUtf8, kCp437, kAscii, kIconv };

  static TextCodec Utf8();
  static TextCodec Cp437();
  static TextCodec Ascii();
  // The codec for a codeset name as nl_langinfo(CODESET) gives it: UTF-8,
  // IBM437 and ASCII (ANSI_X3.4-1968) by their names in any spelling, any
  // other through iconv; nullopt when iconv has no conversion for it.
  static std::optional<TextCodec> ForCodeset(std::string_view codeset);

  Kind kind() const { return kind_; }
  const std::string& codeset() const { return codeset_; }

  // The bytes that show text-screen cell character `byte` (its glyph, see
  // cp437.h; 0x00 is a blank). With raw code page 437 a control byte, which
  // the terminal would act on, is sent as "?" (0x00 as a blank).
  std::string_view Glyph(std::uint8_t byte) const {
    if (fixed_ != nullptr) return (*fixed_)[byte].view();
    return (*converted_)[byte];
  }
  // Console line text: the control bytes the console acts on (cp437.h) stay
  // as they are, every other byte becomes its glyph in this codeset.
  std::string ConsoleText(std::string_view cp437) const;
  // Decodes the typed character at the start of `bytes` (not empty) into its
  // Unicode code point, as DecodeUtf8Step does for UTF-8. ASCII bytes are
  // always themselves; with raw code page 437 every byte is its glyph.
  Utf8Step Decode(std::string_view bytes, char32_t* code_point, std::size_t* used) const;

 private:
  class Iconv;
  // One glyph of a constant table: up to 4 bytes (one UTF-8 character).
  struct ShortGlyph {
    std::array<char, 4> bytes{};
    std::uint8_t size = 0;
    constexpr void Append(std::uint32_t byte) { bytes[size++] = static_cast<char>(byte); }
    constexpr std::string_view view() const { return {bytes.data(), size}; }
  };
  using FixedGlyphs = std::array<ShortGlyph, 256>;
  using ConvertedGlyphs = std::array<std::string, 256>;

  static constexpr FixedGlyphs Utf8Glyphs();
  static constexpr FixedGlyphs Cp437Glyphs();
  static constexpr FixedGlyphs AsciiGlyphs();

  TextCodec(Kind kind, std::string codeset, const FixedGlyphs* fixed,
            std::shared_ptr<const ConvertedGlyphs> converted, std::shared_ptr<Iconv> decoder);

  Kind kind_;
  std::string codeset_;
  const FixedGlyphs* fixed_;  // static storage; else converted_ holds the glyphs
  std::shared_ptr<const ConvertedGlyphs> converted_;
  std::shared_ptr<Iconv> decoder_;  // kIconv: the codeset to UTF-8
};

}  // namespace platform

#endif  // VOCERAL_PLATFORM_TEXT_CODEC_H_
