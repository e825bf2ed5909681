// Short string: a length byte followed by room for Max bytes of code page 437
// text, the form of every text field in memory and on disk.
//
// The raw bytes are kept exactly as stored, so a record read from a file and
// written back is byte-identical even when bytes behind the text are not zero
// or the length byte is out of range. Every reading access (`view()`,
// `length()`) clamps a length byte above Max to Max; nothing trusts it.
#ifndef VOCERAL_PLATFORM_SHORT_STRING_H_
#define VOCERAL_PLATFORM_SHORT_STRING_H_

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace platform {

template <std::size_t Max>
struct ShortString {
  static_assert(Max >= 1 && Max <= 255, "a short string holds 1 to 255 bytes");
  static constexpr std::size_t kMax = Max;
  static constexpr std::size_t kEncodedSize = Max + 1;

  // bytes[0] is the length byte, bytes[1..Max] the text. Zero-initialised.
  std::array<std::uint8_t, kEncodedSize> bytes{};

  std::size_t length() const { return std::min<std::size_t>(bytes[0], Max); }
  bool empty() const { return length() == 0; }

  // The significant text, clamped to Max bytes.
  std::string_view view() const {
    return {reinterpret_cast<const char*>(bytes.data() + 1), length()};
  }
  std::string str() const { return std::string(view()); }

  // Sets the text, cut to Max bytes; bytes behind the new text are zeroed.
  void Assign(std::string_view text) {
    const std::size_t n = std::min(text.size(), Max);
    bytes.fill(0);
    bytes[0] = static_cast<std::uint8_t>(n);
    std::copy_n(reinterpret_cast<const std::uint8_t*>(text.data()), n, bytes.begin() + 1);
  }

  // Raw codec: the kEncodedSize bytes at `offset`, copied unchanged.
  void Decode(std::span<const std::uint8_t> record, std::size_t offset) {
    std::copy_n(record.begin() + static_cast<std::ptrdiff_t>(offset), kEncodedSize, bytes.begin());
  }
  void Encode(std::span<std::uint8_t> record, std::size_t offset) const {
    std::copy(bytes.begin(), bytes.end(), record.begin() + static_cast<std::ptrdiff_t>(offset));
  }

  friend bool operator==(const ShortString&, const ShortString&) = default;
};

// A short string holding `text` (cut to Max).
template <std::size_t Max>
ShortString<Max> MakeShortString(std::string_view text) {
  ShortString<Max> s;
  s.Assign(text);
  return s;
}

}  // namespace platform

#endif  // VOCERAL_PLATFORM_SHORT_STRING_H_
