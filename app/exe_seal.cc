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

platform::DosError ImageEndsInItsSeal(platform::ProgramImage& image, bool* sealed) {
  *sealed = false;
  if (image.size() < kSealSize) return platform::kOk;
  const std::uint64_t content = image.size() - kSealSize;
  XXH3_state_t state;
  XXH3_64bits_reset(&state);
  if (const platform::DosError error = image.Read(0, content,
                                                  [&state](std::span<const std::uint8_t> piece) {
                                                    XXH3_64bits_update(&state, piece.data(),
                                                                       piece.size());
                                                  });
      error != platform::kOk) {
    return error;
  }
  SealBytes seal{};
  std::size_t filled = 0;
  if (const platform::DosError error =
          image.Read(content, kSealSize,
                     [&seal, &filled](std::span<const std::uint8_t> piece) {
                       std::copy(piece.begin(), piece.end(), seal.begin() + filled);
                       filled += piece.size();
                     });
      error != platform::kOk) {
    return error;
  }
  const std::optional<std::uint64_t> hash = ReadSeal(seal);
  *sealed = hash && *hash == XXH3_64bits_digest(&state);
  return platform::kOk;
}

}  // namespace app
