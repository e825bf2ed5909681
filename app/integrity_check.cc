#include "app/integrity_check.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "app/exe_seal.h"

namespace app {
namespace {

// Big enough that the program and its seal come in two or three reads.
constexpr std::size_t kBlockSize = 256 * 1024;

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

  // The whole file block by block: the content into the checksum, the last
  // kSealSize bytes (which may straddle two blocks) into the seal.
  const std::uint64_t content = size - kSealSize;
  // On the stack: a heap block this large would cost a mapping and an
  // unmapping of its own on every run.
  std::array<std::uint8_t, kBlockSize> block;
  std::uint32_t crc = 0;
  SealBytes seal{};
  for (std::uint64_t offset = 0; offset < size;) {
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(size - offset, block.size()));
    const std::span<std::uint8_t> part(block.data(), n);
    if (!ReadFully(*file, part)) return false;
    const std::size_t in_content =
        offset < content ? static_cast<std::size_t>(std::min<std::uint64_t>(n, content - offset))
                         : 0;
    crc = Crc32(crc, part.first(in_content));
    if (in_content < n) {
      std::copy(part.begin() + static_cast<std::ptrdiff_t>(in_content), part.end(),
                seal.begin() + static_cast<std::ptrdiff_t>(offset + in_content - content));
    }
    offset += n;
  }

  const std::optional<std::uint32_t> sealed_crc = ReadSeal(seal);
  if (!sealed_crc || *sealed_crc != crc) return false;
  file->Close();
  return true;
}

}  // namespace app
