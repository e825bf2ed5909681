#include "app/exe_seal.h"

#include <algorithm>
#include <vector>

#include "platform/byte_order.h"

// The hash's own header, compiled into this file alone (no library to link).
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace app {
namespace {

// The program's file is read in blocks of this size.
constexpr std::size_t kHashBlockSize = 64 * 1024;

}  // namespace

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

platform::DosError FileEndsInItsSeal(platform::File& file, bool* sealed) {
  *sealed = false;
  std::uint64_t size = 0;
  if (const platform::DosError error = file.Size(&size); error != platform::kOk) return error;
  if (size < kSealSize) return platform::kOk;
  XXH3_state_t state;
  XXH3_64bits_reset(&state);
  std::vector<std::uint8_t> block(kHashBlockSize);
  // Each read fills its part unless the file ends first (env.h): a file
  // shorter than its length said is not sealed.
  const auto read = [&file, &block](std::size_t length, bool* whole) {
    std::size_t got = 0;
    const platform::DosError error = file.Read(std::span(block.data(), length), &got);
    *whole = got == length;
    return error;
  };
  bool whole = false;
  for (std::uint64_t content = size - kSealSize; content > 0;) {
    const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(content, block.size()));
    if (const platform::DosError error = read(length, &whole); error != platform::kOk || !whole) {
      return error;
    }
    XXH3_64bits_update(&state, block.data(), length);
    content -= length;
  }
  if (const platform::DosError error = read(kSealSize, &whole); error != platform::kOk || !whole) {
    return error;
  }
  const std::optional<std::uint64_t> hash =
      ReadSeal(std::span<const std::uint8_t, kSealSize>(block.data(), kSealSize));
  *sealed = hash && *hash == XXH3_64bits_digest(&state);
  return platform::kOk;
}

}  // namespace app
