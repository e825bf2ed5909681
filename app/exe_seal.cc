#include "app/exe_seal.h"

#include <algorithm>

#include "platform/byte_order.h"

namespace app {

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
