// The seal appended to the program's executable file by the build, and read
// back by the integrity check at every start:
//
//   ... executable bytes ... | magic (12 bytes) | hash (u64, little-endian)
//
// The magic is "VOCERAL-SEAL"; the hash is XXH3-64 (seed 0) of every byte
// before the seal: a fast hash, not a cryptographic one, as the check reads
// the whole program at every start and guards against a changed file, not
// against someone who forges a seal. Any change to the file, including
// stripping or patching it, breaks either the magic or the hash.
#ifndef VOCERAL_APP_EXE_SEAL_H_
#define VOCERAL_APP_EXE_SEAL_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/dos_error.h"
#include "platform/env.h"

namespace app {

inline constexpr std::string_view kSealMagic = "VOCERAL-SEAL";
inline constexpr std::size_t kSealHashOffset = 12;
inline constexpr std::size_t kSealSize = 20;

using SealBytes = std::array<std::uint8_t, kSealSize>;

// The hash a seal carries for `content`.
std::uint64_t SealHash(std::span<const std::uint8_t> content);

// The seal that carries `hash`.
SealBytes MakeSeal(std::uint64_t hash);

// The hash a seal carries; nullopt when the magic is not there.
std::optional<std::uint64_t> ReadSeal(std::span<const std::uint8_t, kSealSize> seal);

// Whether `file` ends in the seal of every byte before it.
bool EndsInItsSeal(std::span<const std::uint8_t> file);

// The same for a file open for reading at its start, read to its end in
// blocks: *sealed tells whether it ends in the seal of every byte before
// it (a file that ends before its length said does not). The file's read
// errors are returned.
platform::DosError FileEndsInItsSeal(platform::File& file, bool* sealed);

}  // namespace app

#endif  // VOCERAL_APP_EXE_SEAL_H_
