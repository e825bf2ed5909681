#include "app/exe_seal.h"

#include <algorithm>

#include "platform/byte_order.h"

// The hash's own header, compiled into this file alone (no library to link).
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace app {

std::uint64_t SealHash(std::span<const std::uint8_t> content) {
  return XXH3_64bits(content.data(), content.size());
}

SealBytes MakeSeal(std::uint64_t hash) {
  SealBytes seal{};
  std::copy(kSealMagic.begin(), kSealMagic.end(), seal.begin());
  platform::PutU32(seal, kSealHashOffset, static_cast<std::uint32_t>(hash));
  platform::PutU32(seal, kSealHashOffset + 4, static_cast<std::uint32_t>(hash >> 32));
  return seal;
}

std::optional<std::uint64_t> ReadSeal(std::span<const std::uint8_t, kSealSize> seal) {
  if (!std::equal(kSealMagic.begin(), kSealMagic.end(), seal.begin(),
                  [](char c, std::uint8_t b) { return static_cast<std::uint8_t>(c) == b; })) {
    return std::nullopt;
  }
  return std::uint64_t{platform::GetU32(seal, kSealHashOffset)} |
         std::uint64_t{platform::GetU32(seal, kSealHashOffset + 4)} << 32;
}

bool EndsInItsSeal(std::span<const std::uint8_t> file) {
  if (file.size() < kSealSize) return false;
  const std::size_t content = file.size() - kSealSize;
  const std::optional<std::uint64_t> sealed =
      ReadSeal(std::span<const std::uint8_t, kSealSize>(file.subspan(content)));
  return sealed && *sealed == SealHash(file.first(content));
}

}  // namespace app
