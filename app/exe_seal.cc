#include "app/exe_seal.h"

#include <libdeflate.h>

#include <algorithm>

#include "platform/byte_order.h"

namespace app {

std::uint32_t Crc32(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
  // libdeflate picks its fastest implementation for this processor (folding
  // with the carry-less multiply where there is one) on its first call; the
  // value is the one of zlib's crc32 and of the IEEE polynomial.
  if (bytes.empty()) return crc;
  return libdeflate_crc32(crc, bytes.data(), bytes.size());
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
