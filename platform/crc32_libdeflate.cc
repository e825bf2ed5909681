// Crc32 (crc32.h) by libdeflate, on hosts that have it.
#include <libdeflate.h>

#include "platform/crc32.h"

namespace platform {

std::uint32_t Crc32(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
  // libdeflate picks its fastest implementation for this processor (folding
  // with the carry-less multiply where there is one) on its first call; the
  // value is the one of zlib's crc32 and of the IEEE polynomial.
  if (bytes.empty()) return crc;
  return libdeflate_crc32(crc, bytes.data(), bytes.size());
}

}  // namespace platform
