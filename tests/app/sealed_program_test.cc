// Runs copies of the real, sealed program as processes: an unchanged copy
// passes its integrity check, any changed or truncated copy refuses to run.
#include <elf.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "app/exe_seal.h"

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

struct Outcome {
  int exit_code = -1;
  std::string output;
};

class SealedProgramTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "voceral-seal-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    image_ = ReadAll(VOCERAL_PROGRAM_PATH);
    ASSERT_GT(image_.size(), 16u);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Writes `image` as an executable copy in the scratch directory and runs it
  // there with no configuration, in a code page 437 locale (raw output),
  // after the shell command `before` (limits, for instance).
  Outcome RunCopy(const std::string& image, const std::string& before = "true") {
    const fs::path program = dir_ / "voceral";
    WriteAll(program, image);
    fs::permissions(program, fs::perms::owner_all);
    const std::string command =
        "cd '" + dir_.string() + "' && " + before +
        " && env -u RASEM -u KV_DEBUG LC_ALL=C.IBM437 ./voceral > out.txt 2>&1";
    const int status = std::system(command.c_str());
    Outcome outcome;
    if (WIFEXITED(status)) outcome.exit_code = WEXITSTATUS(status);
    outcome.output = ReadAll(dir_ / "out.txt");
    return outcome;
  }

  fs::path dir_;
  std::string image_;
};

const char kRefusal[] = "\xFE EXE Auto Checking Error!\n";

TEST_F(SealedProgramTest, UnchangedCopyPassesTheCheck) {
  const Outcome outcome = RunCopy(image_);
  // Past the check, a run without VOCERAL.CFG reports it missing.
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_NE(outcome.output.find(" Falta archivo de configuracion VOCERAL.CFG!"), std::string::npos);
  EXPECT_EQ(outcome.output.find(kRefusal), std::string::npos);
}

// The check must not need a large stack: a 200 KiB stack limit is enough
// for the whole run.
TEST_F(SealedProgramTest, UnchangedCopyPassesTheCheckOnASmallStack) {
  const Outcome outcome = RunCopy(image_, "ulimit -s 200");
  EXPECT_EQ(outcome.exit_code, 1) << outcome.output;
  EXPECT_NE(outcome.output.find(" Falta archivo de configuracion VOCERAL.CFG!"), std::string::npos);
  EXPECT_EQ(outcome.output.find(kRefusal), std::string::npos);
}

struct Change {
  const char* name;
  std::function<std::string(std::string)> apply;
};

// Names the case in test listings.
void PrintTo(const Change& c, std::ostream* os) { *os << c.name; }

std::string FlipAt(std::string image, std::size_t offset) {
  image[offset] = static_cast<char>(image[offset] ^ 0x01);
  return image;
}

// The program headers of an ELF image, read from its bytes.
std::vector<Elf64_Phdr> ProgramHeaders(const std::string& image) {
  Elf64_Ehdr header;
  std::memcpy(&header, image.data(), sizeof header);
  std::vector<Elf64_Phdr> segments(header.e_phnum);
  for (std::size_t i = 0; i < segments.size(); ++i) {
    std::memcpy(&segments[i], image.data() + header.e_phoff + i * header.e_phentsize,
                sizeof segments[i]);
  }
  return segments;
}

// The first segment of `type` (and, when `writable` is given, of that kind).
std::optional<Elf64_Phdr> Segment(const std::string& image, std::uint32_t type,
                                  std::optional<bool> writable = std::nullopt) {
  for (const Elf64_Phdr& segment : ProgramHeaders(image)) {
    if (segment.p_type != type) continue;
    if (writable && ((segment.p_flags & PF_W) != 0) != *writable) continue;
    return segment;
  }
  return std::nullopt;
}

// Flips a byte at `offset` when there is one (else leaves the image as it
// is, which the test refuses).
std::string FlipAtIf(std::string image, std::optional<std::uint64_t> offset) {
  return offset ? FlipAt(std::move(image), static_cast<std::size_t>(*offset)) : image;
}

class ChangedProgramTest : public SealedProgramTest, public testing::WithParamInterface<Change> {};

TEST_P(ChangedProgramTest, RefusesToRunWithExitCode2) {
  const std::string changed = GetParam().apply(image_);
  ASSERT_NE(changed, image_);
  const Outcome outcome = RunCopy(changed);
  EXPECT_EQ(outcome.exit_code, 2);
  EXPECT_NE(outcome.output.find(kRefusal), std::string::npos) << outcome.output;
  EXPECT_EQ(outcome.output.find("VOCERAL.CFG"), std::string::npos);
}

// Changes that keep the copy loadable, so that the program itself must notice.
INSTANTIATE_TEST_SUITE_P(
    Changes, ChangedProgramTest,
    testing::Values(
        Change{"CompilerNoteByteFlipped",
               [](const std::string& image) {
                 const std::size_t at = image.find("GCC: (");
                 return at == std::string::npos ? image : FlipAt(image, at + 2);
               }},
        // Text the loader maps read-only, where the program runs it from.
        Change{"MessageTextFlipped",
               [](const std::string& image) {
                 const std::size_t at = image.find("Falta archivo de configuracion");
                 return at == std::string::npos ? image : FlipAt(image, at + 1);
               }},
        // Data the loader overwrites as it relocates it: only the file has
        // the byte.
        Change{"RelocatedDataFlipped",
               [](const std::string& image) {
                 const std::optional<Elf64_Phdr> relro = Segment(image, PT_GNU_RELRO);
                 return FlipAtIf(image, relro ? std::optional(relro->p_offset) : std::nullopt);
               }},
        // The padding after the first loaded segment, in no segment.
        Change{"PaddingAfterASegmentFlipped",
               [](const std::string& image) {
                 const std::optional<Elf64_Phdr> first = Segment(image, PT_LOAD, false);
                 std::optional<std::uint64_t> at;
                 if (first && (first->p_offset + first->p_filesz) % 4096 != 0) {
                   at = first->p_offset + first->p_filesz;
                 }
                 return FlipAtIf(image, at);
               }},
        Change{"LastByteBeforeSealFlipped",
               [](const std::string& image) {
                 return FlipAt(image, image.size() - app::kSealSize - 1);
               }},
        Change{
            "SealMagicFlipped",
            [](const std::string& image) { return FlipAt(image, image.size() - app::kSealSize); }},
        Change{"ChecksumFlipped",
               [](const std::string& image) { return FlipAt(image, image.size() - 1); }},
        Change{"TruncatedByOneByte",
               [](const std::string& image) { return image.substr(0, image.size() - 1); }},
        Change{"SealRemoved",
               [](const std::string& image) {
                 return image.substr(0, image.size() - app::kSealSize);
               }},
        Change{"ByteAppended", [](const std::string& image) { return image + '\0'; }}),
    [](const testing::TestParamInfo<Change>& info) { return std::string(info.param.name); });

}  // namespace
