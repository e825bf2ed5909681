#include "app/exe_seal.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

#include "platform/byte_order.h"

namespace app {

std::uint32_t Crc32(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
  // zlib takes the length as uInt; feed very large spans in pieces.
  constexpr std::size_t kMaxPiece = std::numeric_limits<uInt>::max();
  uLong value = crc;
  while (!bytes.empty()) {
    const std::size_t piece = std::min(bytes.size(), kMaxPiece);
    value = crc32(value, bytes.data(), static_cast<uInt>(piece));
    bytes = bytes.subspan(piece);
  }
  return static_cast<std::uint32_t>(value);
}

SealBytes MakeSeal(std::uint32_t crc) {
  SealBytes seal{};
  std::copy(kSealMagic.begin(), kSealMagic.end(), seal.begin());
  platform::PutU32(seal, kSealCrcOffset, crc);
  return seal;
}

std::optional<std::uint32_t> ReadSeal(std::span<const std::uint8_t, kSealSize> seal) {
  if (!std::equal(kSealMagic.begin(), kSealMagic.end(), seal.begin(),
                  [](char c, std::uint8_t b) { return static_cast<std::uint8_t>(c) == b; })) {
    return std::nullopt;
  }
  return platform::GetU32(seal, kSealCrcOffset);
}

}  // namespace app
