// The running image of this very test program, read in pieces, against the
// bytes of its file.
#include "platform/posix_running_image.h"

#include <elf.h>
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "scratch_dir.h"

namespace platform {
namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::unique_ptr<ProgramImage> OpenImageOf(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  EXPECT_TRUE(fd.valid()) << path;
  std::unique_ptr<ProgramImage> image;
  EXPECT_EQ(OpenRunningImage(std::move(fd), &image), kOk);
  return image;
}

struct Pieces {
  std::string bytes;
  std::vector<std::pair<const std::uint8_t*, std::size_t>> spans;
};

Pieces ReadPieces(ProgramImage& image, std::uint64_t offset, std::uint64_t length) {
  Pieces pieces;
  EXPECT_EQ(image.Read(offset, length,
                       [&pieces](std::span<const std::uint8_t> piece) {
                         pieces.bytes.append(reinterpret_cast<const char*>(piece.data()),
                                             piece.size());
                         pieces.spans.emplace_back(piece.data(), piece.size());
                       }),
            kOk);
  return pieces;
}

// The file ranges of the loadable segments named in an ELF file's program
// headers, read from the file's bytes.
std::vector<std::pair<std::uint64_t, std::uint64_t>> LoadedRanges(const std::string& file) {
  Elf64_Ehdr header;
  std::memcpy(&header, file.data(), sizeof header);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
  for (std::size_t i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment;
    std::memcpy(&segment, file.data() + header.e_phoff + i * header.e_phentsize, sizeof segment);
    if (segment.p_type == PT_LOAD) ranges.emplace_back(segment.p_offset, segment.p_filesz);
  }
  return ranges;
}

void AFunctionOfThisProgram() {}

TEST(PosixRunningImage, IsTheFileByteForByteAndTheCodeWhereItRuns) {
  const std::string file = ReadAll("/proc/self/exe");
  const std::unique_ptr<ProgramImage> image = OpenImageOf("/proc/self/exe");
  ASSERT_NE(image, nullptr);
  ASSERT_EQ(image->size(), file.size());

  const Pieces whole = ReadPieces(*image, 0, file.size());
  EXPECT_TRUE(whole.bytes == file);
  // The code comes as it is loaded, not as a copy read from the file.
  const auto* code = reinterpret_cast<const std::uint8_t*>(&AFunctionOfThisProgram);
  bool code_in_place = false;
  for (const auto& [data, size] : whole.spans) {
    code_in_place = code_in_place || (code >= data && code < data + size);
  }
  EXPECT_EQ(code_in_place, kRunningImageInPlace);

  // Ranges that start and end just around every segment's edges.
  for (const auto& [offset, length] : LoadedRanges(file)) {
    for (const std::uint64_t edge : {offset, offset + length}) {
      for (const std::uint64_t from : {edge - 1, edge, edge + 1}) {
        for (const std::uint64_t span : {std::uint64_t{1}, std::uint64_t{3}, std::uint64_t{9000}}) {
          if (from > file.size() || span > file.size() - from) continue;
          EXPECT_TRUE(ReadPieces(*image, from, span).bytes == file.substr(from, span))
              << "offset " << from << ", " << span << " bytes";
        }
      }
    }
  }
}

TEST(PosixRunningImage, RefusesARangeBeyondTheFile) {
  const std::unique_ptr<ProgramImage> image = OpenImageOf("/proc/self/exe");
  ASSERT_NE(image, nullptr);
  const std::uint64_t size = image->size();
  int pieces = 0;
  const auto count = [&pieces](std::span<const std::uint8_t>) { ++pieces; };
  EXPECT_EQ(image->Read(size, 1, count), kGeneralFailure);
  EXPECT_EQ(image->Read(0, size + 1, count), kGeneralFailure);
  EXPECT_EQ(image->Read(1, UINT64_MAX, count), kGeneralFailure);
  EXPECT_EQ(pieces, 0);
  EXPECT_EQ(image->Read(size, 0, count), kOk);
}

// Given a file shorter than the program's loaded segments, every byte is
// that file's own: no segment is handed out beyond its end.
TEST(PosixRunningImage, AShorterFileIsReadFromItself) {
  const ScratchDir dir;
  const std::string path = dir.path() + "/short";
  const std::string content(100, 'x');
  std::ofstream(path, std::ios::binary) << content;
  const std::unique_ptr<ProgramImage> image = OpenImageOf(path);
  ASSERT_NE(image, nullptr);
  ASSERT_EQ(image->size(), content.size());
  EXPECT_EQ(ReadPieces(*image, 0, content.size()).bytes, content);
}

}  // namespace
}  // namespace platform
