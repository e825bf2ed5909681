#include "platform/crc32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace platform {
namespace {

std::span<const std::uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

struct CrcCase {
  const char* name;
  std::string text;
  std::uint32_t crc;
};

// Values of the IEEE CRC-32 as zlib and zip compute them: the program's seal
// and the journals written by earlier builds carry these.
TEST(Crc32, StandardValues) {
  const CrcCase cases[] = {
      {"empty", "", 0x00000000u},
      {"check string", "123456789", 0xCBF43926u},
      {"one byte", "a", 0xE8B7BE43u},
      {"pangram", "The quick brown fox jumps over the lazy dog", 0x414FA339u},
  };
  for (const CrcCase& c : cases) EXPECT_EQ(Crc32(0, Bytes(c.text)), c.crc) << c.name;
}

TEST(Crc32, ContinuedOverPiecesGivesTheValueOfTheWhole) {
  const std::string check = "123456789";
  const auto bytes = Bytes(check);
  EXPECT_EQ(Crc32(Crc32(Crc32(0, bytes.first(4)), {}), bytes.subspan(4)), 0xCBF43926u);
}

// A folding implementation takes long inputs in wide lanes and the rest byte
// by byte: every length around the lane sizes must agree with the bitwise
// definition.
TEST(Crc32, EveryLengthAgreesWithTheBitwiseDefinition) {
  std::vector<std::uint8_t> data(4099);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 131 + 7);
  const auto bitwise = [](std::span<const std::uint8_t> bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const std::uint8_t byte : bytes) {
      crc ^= byte;
      for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
  };
  const std::span<const std::uint8_t> all(data);
  for (std::size_t length : {1u, 15u, 16u, 17u, 63u, 64u, 65u, 255u, 256u, 257u, 4096u, 4099u}) {
    for (std::size_t start : {0u, 1u, 3u}) {
      const auto piece = all.subspan(start, std::min(length, all.size() - start));
      EXPECT_EQ(Crc32(0, piece), bitwise(piece)) << "length " << piece.size() << " at " << start;
    }
  }
}

}  // namespace
}  // namespace platform
