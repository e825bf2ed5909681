#include "app/integrity_check.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/exe_seal.h"

namespace app {
namespace {

constexpr std::size_t kBlockSize = 64 * 1024;

// Reads exactly buf.size() bytes; false on an error or an early end.
bool ReadFully(platform::File& file, std::span<std::uint8_t> buf) {
  while (!buf.empty()) {
    std::size_t got = 0;
    if (file.Read(buf, &got) != platform::kOk || got == 0 || got > buf.size()) return false;
    buf = buf.subspan(got);
  }
  return true;
}

}  // namespace

bool ExecutableIntact(platform::Env& env) {
  std::string path;
  if (env.GetExecutablePath(&path) != platform::kOk) return false;
  std::unique_ptr<platform::File> file;
  if (env.Open(path, platform::kOpenReadOnly, &file) != platform::kOk) return false;

  std::uint64_t size = 0;
  if (file->Size(&size) != platform::kOk || size < kSealSize) return false;

  // The content before the seal, block by block.
  std::uint64_t remaining = size - kSealSize;
  std::vector<std::uint8_t> block(static_cast<std::size_t>(
      std::min<std::uint64_t>(kBlockSize, std::max<std::uint64_t>(remaining, kSealSize))));
  std::uint32_t crc = 0;
  while (remaining > 0) {
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(remaining, block.size()));
    const std::span<std::uint8_t> part(block.data(), n);
    if (!ReadFully(*file, part)) return false;
    crc = Crc32(crc, part);
    remaining -= n;
  }

  SealBytes seal{};
  if (!ReadFully(*file, seal)) return false;
  const std::optional<std::uint32_t> sealed_crc = ReadSeal(seal);
  if (!sealed_crc || *sealed_crc != crc) return false;
  file->Close();
  return true;
}

}  // namespace app
