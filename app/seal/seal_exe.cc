// seal_exe FILE: appends the integrity seal (app/exe_seal.h) to a freshly
// linked executable. A file that already ends in a valid seal is left as it
// is, so running the tool twice does no harm. Exit 0 on success, 1 on any
// failure (with a message on standard error).
#include <cstdint>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

#include "app/exe_seal.h"
#include "platform/crc32.h"

namespace {

bool AlreadySealed(const std::vector<std::uint8_t>& bytes) {
  if (bytes.size() < app::kSealSize) return false;
  const std::size_t content = bytes.size() - app::kSealSize;
  const std::span<const std::uint8_t, app::kSealSize> seal(bytes.data() + content, app::kSealSize);
  const std::optional<std::uint32_t> crc = app::ReadSeal(seal);
  return crc && *crc == platform::Crc32(0, std::span(bytes.data(), content));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: seal_exe FILE\n";
    return 1;
  }
  const char* path = argv[1];
  std::vector<std::uint8_t> bytes;
  {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      std::cerr << "seal_exe: cannot open " << path << "\n";
      return 1;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
      std::cerr << "seal_exe: cannot read " << path << "\n";
      return 1;
    }
  }
  if (AlreadySealed(bytes)) return 0;

  const app::SealBytes seal = app::MakeSeal(platform::Crc32(0, bytes));
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out.write(reinterpret_cast<const char*>(seal.data()), static_cast<std::streamsize>(seal.size()));
  out.close();
  if (!out) {
    std::cerr << "seal_exe: cannot write " << path << "\n";
    return 1;
  }
  return 0;
}
