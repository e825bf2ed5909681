// Crc32 (crc32.h) by zlib, on every host.
#include <zlib.h>

#include <algorithm>
#include <limits>

#include "platform/crc32.h"

namespace platform {

std::uint32_t Crc32(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
  // zlib takes the length as uInt; very large spans go in pieces.
  constexpr std::size_t kMaxPiece = std::numeric_limits<uInt>::max();
  uLong value = crc;
  while (!bytes.empty()) {
    const std::size_t piece = std::min(bytes.size(), kMaxPiece);
    value = crc32(value, bytes.data(), static_cast<uInt>(piece));
    bytes = bytes.subspan(piece);
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace platform
