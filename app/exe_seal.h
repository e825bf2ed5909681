// The seal appended to the program's executable file by the build, and read
// back by the integrity check at every start:
//
//   ... executable bytes ... | magic (12 bytes) | CRC-32 (u32, little-endian)
//
// The magic is "VOCERAL-SEAL"; the CRC-32 (the IEEE polynomial, as zlib computes it) covers
// every byte before the seal. Any change to the file, including stripping or
// patching it, breaks either the magic or the checksum.
#ifndef VOCERAL_APP_EXE_SEAL_H_
#define VOCERAL_APP_EXE_SEAL_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace app {

inline constexpr std::string_view kSealMagic = "VOCERAL-SEAL";
inline constexpr std::size_t kSealCrcOffset = 12;
inline constexpr std::size_t kSealSize = 16;

using SealBytes = std::array<std::uint8_t, kSealSize>;

// The seal for content with the given CRC-32.
SealBytes MakeSeal(std::uint32_t crc);

// The CRC-32 a seal carries; nullopt when the magic is not there.
std::optional<std::uint32_t> ReadSeal(std::span<const std::uint8_t, kSealSize> seal);

}  // namespace app

#endif  // VOCERAL_APP_EXE_SEAL_H_
