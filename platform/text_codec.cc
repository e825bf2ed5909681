#include "platform/text_codec.h"

#include <errno.h>
#include <iconv.h>

#include <cctype>
#include <utility>

#include "platform/charset_to_utf8.h"

namespace platform {

// One iconv conversion descriptor, closed with its last owner.
class TextCodec::Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(::iconv_open(to, from)) {}
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  ~Iconv() {
    if (ok()) ::iconv_close(cd_);
  }
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts all of `in` from its initial state. kChar: converted whole into
  // *out; kIncomplete: `in` ends inside a character; kInvalid: `in` holds a
  // byte sequence, or a character, the other side does not have.
  Utf8Step Convert(std::string_view in, std::string* out) {
    ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    std::string input(in);
    char* in_ptr = input.data();
    std::size_t in_left = input.size();
    char buffer[64];
    char* out_ptr = buffer;
    std::size_t out_left = sizeof buffer;
    const std::size_t result = ::iconv(cd_, &in_ptr, &in_left, &out_ptr, &out_left);
    if (result == static_cast<std::size_t>(-1)) {
      return errno == EINVAL ? Utf8Step::kIncomplete : Utf8Step::kInvalid;
    }
    // Characters converted only approximately (glibc counts them in the
    // result) would show something else than asked.
    if (result != 0) return Utf8Step::kInvalid;
    // Shift sequences back to the initial state, for stateful codesets.
    if (::iconv(cd_, nullptr, nullptr, &out_ptr, &out_left) == static_cast<std::size_t>(-1)) {
      return Utf8Step::kInvalid;
    }
    out->assign(buffer, static_cast<std::size_t>(out_ptr - buffer));
    return Utf8Step::kChar;
  }

 private:
  iconv_t cd_;
};

namespace {

bool IsUtf8Name(const std::string& n) { return n == "UTF8"; }
bool IsAsciiName(const std::string& n) {
  return n == "ANSIX3.41968" || n == "ASCII" || n == "USASCII";
}

// Longest character iconv is asked to decode, in bytes.
constexpr std::size_t kLongestTypedChar = 8;

}  // namespace

// Every glyph is below U+10000: one to three bytes in UTF-8.
constexpr TextCodec::FixedGlyphs TextCodec::Utf8Glyphs() {
  FixedGlyphs table{};
  for (int b = 0; b < 256; ++b) {
    ShortGlyph& glyph = table[b];
    EncodeUtf8(Cp437Glyph(static_cast<std::uint8_t>(b)),
               [&glyph](std::uint32_t byte) { glyph.Append(byte); });
  }
  return table;
}

constexpr TextCodec::FixedGlyphs TextCodec::Cp437Glyphs() {
  FixedGlyphs table{};
  for (int b = 0; b < 256; ++b) {
    char shown = static_cast<char>(b);
    if (b == 0x00) shown = ' ';
    if ((b > 0x00 && b < 0x20) || b == 0x7F) shown = '?';
    table[b].Append(static_cast<unsigned char>(shown));
  }
  return table;
}

constexpr TextCodec::FixedGlyphs TextCodec::AsciiGlyphs() {
  FixedGlyphs table{};
  for (int b = 0; b < 256; ++b) {
    table[b].Append(static_cast<unsigned char>(Cp437AsciiFallback(static_cast<std::uint8_t>(b))));
  }
  return table;
}

TextCodec::TextCodec(Kind kind, std::string codeset, const FixedGlyphs* fixed,
                     std::shared_ptr<const ConvertedGlyphs> converted,
                     std::shared_ptr<Iconv> decoder)
    : kind_(kind),
      codeset_(std::move(codeset)),
      fixed_(fixed),
      converted_(std::move(converted)),
      decoder_(std::move(decoder)) {}

TextCodec TextCodec::Utf8() {
  static constexpr FixedGlyphs kGlyphs = Utf8Glyphs();
  return TextCodec(Kind::kUtf8, "UTF-8", &kGlyphs, nullptr, nullptr);
}

TextCodec TextCodec::Cp437() {
  static constexpr FixedGlyphs kGlyphs = Cp437Glyphs();
  return TextCodec(Kind::kCp437, "IBM437", &kGlyphs, nullptr, nullptr);
}

TextCodec TextCodec::Ascii() {
  static constexpr FixedGlyphs kGlyphs = AsciiGlyphs();
  return TextCodec(Kind::kAscii, "ANSI_X3.4-1968", &kGlyphs, nullptr, nullptr);
}

std::optional<TextCodec> TextCodec::ForCodeset(std::string_view codeset) {
  const std::string normalized = NormalizedCharsetName(codeset);
  if (IsUtf8Name(normalized)) return Utf8();
  if (IsCp437CharsetName(normalized)) return Cp437();
  if (IsAsciiName(normalized)) return Ascii();

  const std::string name(codeset);
  Iconv encoder(name.c_str(), "UTF-8");
  auto decoder = std::make_shared<Iconv>("UTF-8", name.c_str());
  if (!encoder.ok() || !decoder->ok()) return std::nullopt;
  auto glyphs = std::make_shared<ConvertedGlyphs>();
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<std::uint8_t>(b);
    std::string utf8;
    AppendUtf8(Cp437Glyph(byte), &utf8);
    std::string shown;
    if (encoder.Convert(utf8, &shown) != Utf8Step::kChar || shown.empty()) {
      shown = std::string(1, Cp437AsciiFallback(byte));
    }
    (*glyphs)[b] = std::move(shown);
  }
  return TextCodec(Kind::kIconv, name, nullptr, std::move(glyphs), std::move(decoder));
}

std::string TextCodec::ConsoleText(std::string_view cp437) const {
  if (kind_ == Kind::kCp437) return std::string(cp437);
  std::string out;
  out.reserve(cp437.size() * (kind_ == Kind::kUtf8 ? 3 : 1));
  for (const char c : cp437) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (Cp437ToUnicode(byte) == byte && byte < 0x20) {
      out.push_back(c);  // a control byte the console acts on
    } else {
      out += Glyph(byte);
    }
  }
  return out;
}

Utf8Step TextCodec::Decode(std::string_view bytes, char32_t* code_point, std::size_t* used) const {
  *used = 1;
  if (bytes.empty()) return Utf8Step::kIncomplete;
  const auto lead = static_cast<unsigned char>(bytes[0]);
  if (lead < 0x80) {
    *code_point = lead;
    return Utf8Step::kChar;
  }
  switch (kind_) {
    case Kind::kUtf8:
      return DecodeUtf8Step(bytes, code_point, used);
    case Kind::kCp437:
      *code_point = Cp437Glyph(lead);
      return Utf8Step::kChar;
    case Kind::kAscii:
      return Utf8Step::kInvalid;
    case Kind::kIconv:
      break;
  }
  // One more byte at a time until iconv takes the prefix as one character.
  for (std::size_t length = 1; length <= bytes.size(); ++length) {
    std::string utf8;
    const Utf8Step step = decoder_->Convert(bytes.substr(0, length), &utf8);
    if (step == Utf8Step::kInvalid) return Utf8Step::kInvalid;
    if (step == Utf8Step::kChar) {
      std::size_t utf8_used = 0;
      if (utf8.empty() || DecodeUtf8Step(utf8, code_point, &utf8_used) != Utf8Step::kChar) {
        return Utf8Step::kInvalid;
      }
      *used = length;
      return Utf8Step::kChar;
    }
    if (length == kLongestTypedChar) return Utf8Step::kInvalid;
  }
  return Utf8Step::kIncomplete;
}

}  // namespace platform
