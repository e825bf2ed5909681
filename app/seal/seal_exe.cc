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
  if (app::EndsInItsSeal(bytes)) return 0;

  const app::SealBytes seal = app::MakeSeal(app::SealHash(bytes));
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out.write(reinterpret_cast<const char*>(seal.data()), static_cast<std::streamsize>(seal.size()));
  out.close();
  if (!out) {
    std::cerr << "seal_exe: cannot write " << path << "\n";
    return 1;
  }
  return 0;
}
