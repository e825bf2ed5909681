// Little-endian field access on byte buffers, as every Hudson and
// configuration record stores its numbers. Offsets are checked by the callers'
// compile-time record sizes; these helpers never read outside the span they
// are given (a span shorter than offset + width is a programming error and
// aborts through std::span's bounds in debug builds).
#ifndef VOCERAL_PLATFORM_BYTE_ORDER_H_
#define VOCERAL_PLATFORM_BYTE_ORDER_H_

#include <cstddef>
#include <cstdint>
#include <span>

namespace platform {

inline std::uint16_t GetU16(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

inline void PutU16(std::span<std::uint8_t> bytes, std::size_t offset, std::uint16_t value) {
  bytes[offset] = static_cast<std::uint8_t>(value & 0xFF);
  bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

inline std::uint32_t GetU32(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return static_cast<std::uint32_t>(GetU16(bytes, offset)) |
         (static_cast<std::uint32_t>(GetU16(bytes, offset + 2)) << 16);
}

inline void PutU32(std::span<std::uint8_t> bytes, std::size_t offset, std::uint32_t value) {
  PutU16(bytes, offset, static_cast<std::uint16_t>(value & 0xFFFF));
  PutU16(bytes, offset + 2, static_cast<std::uint16_t>(value >> 16));
}

}  // namespace platform

#endif  // VOCERAL_PLATFORM_BYTE_ORDER_H_
