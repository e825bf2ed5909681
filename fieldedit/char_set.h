// CharSet: a set of character codes in 32 bytes, one bit per code: code k is
// a member when bit (k mod 8) of byte (k div 8) is 1, bit 0 the least
// significant.
#ifndef VOCERAL_FIELDEDIT_CHAR_SET_H_
#define VOCERAL_FIELDEDIT_CHAR_SET_H_

#include <array>
#include <cstdint>

namespace fieldedit {

struct CharSet {
  std::array<std::uint8_t, 32> bits{};

  constexpr bool Contains(std::uint8_t code) const { return (bits[code / 8] >> (code % 8)) & 1; }
  constexpr void Add(std::uint8_t code) {
    bits[code / 8] = static_cast<std::uint8_t>(bits[code / 8] | (1u << (code % 8)));
  }
  // The codes first..last, both included.
  static constexpr CharSet Range(std::uint8_t first, std::uint8_t last) {
    CharSet set;
    for (int code = first; code <= last; ++code) set.Add(static_cast<std::uint8_t>(code));
    return set;
  }

  friend constexpr bool operator==(const CharSet&, const CharSet&) = default;
};

}  // namespace fieldedit

#endif  // VOCERAL_FIELDEDIT_CHAR_SET_H_
