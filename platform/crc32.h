// CRC-32 with the IEEE polynomial (reflected, initial and final value
// 0xFFFFFFFF): the value zlib's crc32 gives, used by the message-base journal
// and the JAM format. Every host computes it with zlib, so files written on
// one host read the same on the other.
#ifndef VOCERAL_PLATFORM_CRC32_H_
#define VOCERAL_PLATFORM_CRC32_H_

#include <cstdint>
#include <span>

namespace platform {

// CRC-32 of `bytes` continued from `crc` (0 to start).
std::uint32_t Crc32(std::uint32_t crc, std::span<const std::uint8_t> bytes);

}  // namespace platform

#endif  // VOCERAL_PLATFORM_CRC32_H_
