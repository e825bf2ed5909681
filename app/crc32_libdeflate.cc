// Crc32 (exe_seal.h) by libdeflate, on hosts that have it.
#include <libdeflate.h>

#include "app/exe_seal.h"

namespace app {

std::uint32_t Crc32(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
  // libdeflate picks its fastest implementation for this processor (folding
  // with the carry-less multiply where there is one) on its first call; the
  // value is the one of zlib's crc32 and of the IEEE polynomial.
  if (bytes.empty()) return crc;
  return libdeflate_crc32(crc, bytes.data(), bytes.size());
}

}  // namespace app
