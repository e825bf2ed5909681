#include "app/integrity_check.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "app/exe_seal.h"
#include "app_test_support.h"
#include "testing/mem_env.h"

namespace app {
namespace {

using test_doubles::FileOp;
using test_doubles::MemEnv;
using testing_support::kExePath;
using testing_support::SealedImage;

// Deterministic program-like content.
std::string ProgramBytes(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t x = 12345;
  for (char& c : bytes) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return bytes;
}

const std::string kImage = SealedImage(ProgramBytes(600 * 1024 + 77));
// Seals just below and at a 256 KiB boundary (where a reader in blocks would
// find the seal split or in a block of its own).
const std::string kSealAcrossBlocks = SealedImage(ProgramBytes(256 * 1024 - 8));
const std::string kSealAfterABlock = SealedImage(ProgramBytes(256 * 1024));

std::string Flipped(std::string image, std::size_t offset) {
  image[offset] = static_cast<char>(image[offset] ^ 0x01);
  return image;
}

struct IntegrityCase {
  const char* name;
  std::string image;
  std::function<void(MemEnv&)> arrange;
  bool intact;
  // The line when not intact; "" for kIntegrityFailedLine.
  std::string line = "";
};

// Names the case in test listings.
void PrintTo(const IntegrityCase& c, std::ostream* os) { *os << c.name; }

class IntegrityCheckTest : public testing::TestWithParam<IntegrityCase> {};

TEST_P(IntegrityCheckTest, Answers) {
  const IntegrityCase& c = GetParam();
  MemEnv env;
  env.AddFile(kExePath, c.image);
  env.SetExecutablePath(kExePath);
  if (c.arrange) c.arrange(env);
  const std::optional<std::string> failure = CheckExecutable(env);
  EXPECT_EQ(!failure.has_value(), c.intact);
  if (failure) {
    EXPECT_EQ(*failure, c.line.empty() ? std::string(kIntegrityFailedLine) : c.line);
  }
  EXPECT_EQ(env.OpenFileCount(), 0);
}

const std::size_t kContentSize = kImage.size() - kSealSize;

INSTANTIATE_TEST_SUITE_P(
    Images, IntegrityCheckTest,
    testing::Values(
        IntegrityCase{"Intact", kImage, nullptr, true},
        IntegrityCase{"IntactSmall", SealedImage("tiny"), nullptr, true},
        IntegrityCase{"IntactEmptyContent", SealedImage(""), nullptr, true},
        IntegrityCase{"IntactSealAcrossBlocks", kSealAcrossBlocks, nullptr, true},
        IntegrityCase{"IntactSealAfterABlock", kSealAfterABlock, nullptr, true},
        IntegrityCase{"SealAcrossBlocksChanged",
                      Flipped(kSealAcrossBlocks, kSealAcrossBlocks.size() - 1), nullptr, false},
        IntegrityCase{"SealAfterABlockChanged", Flipped(kSealAfterABlock, 256 * 1024), nullptr,
                      false},
        IntegrityCase{"NoSeal", ProgramBytes(5000), nullptr, false},
        IntegrityCase{"FirstByteChanged", Flipped(kImage, 0), nullptr, false},
        IntegrityCase{"MiddleByteChanged", Flipped(kImage, kImage.size() / 2), nullptr, false},
        IntegrityCase{"LastByteBeforeSealChanged", Flipped(kImage, kContentSize - 1), nullptr,
                      false},
        IntegrityCase{"MagicChanged", Flipped(kImage, kContentSize), nullptr, false},
        IntegrityCase{"ChecksumChanged", Flipped(kImage, kImage.size() - 1), nullptr, false},
        IntegrityCase{"TruncatedByOneByte", kImage.substr(0, kImage.size() - 1), nullptr, false},
        IntegrityCase{"SealCutOff", kImage.substr(0, kContentSize), nullptr, false},
        IntegrityCase{"ShorterThanASeal", "VOCERAL", nullptr, false},
        IntegrityCase{"EmptyFile", "", nullptr, false},
        IntegrityCase{"ByteAppendedAfterSeal", kImage + "x", nullptr, false},
        IntegrityCase{"PathUnknown", kImage,
                      [](MemEnv& e) { e.SetExecutablePath("/opt/voceral/GONE"); }, false,
                      "\xFE No se pudo verificar el programa: no se puede leer /opt/voceral/GONE "
                      "(error 2)"},
        IntegrityCase{
            "OwnPathNotKnown", kImage, [](MemEnv& e) { e.SetExecutablePath(""); }, false,
            "\xFE No se pudo verificar el programa: no se encuentra su archivo (error 2)"},
        IntegrityCase{"PathIsADirectory", kImage,
                      [](MemEnv& e) {
                        e.AddDirectory("/opt/voceral/DIR");
                        e.SetExecutablePath("/opt/voceral/DIR");
                      },
                      false,
                      "\xFE No se pudo verificar el programa: no se puede leer /opt/voceral/DIR "
                      "(error 5)"},
        IntegrityCase{
            "OpenDenied", kImage,
            [](MemEnv& e) {
              e.InjectFault({FileOp::kOpen, "VOCERAL", 1, platform::kAccessDenied, {}});
            },
            false,
            "\xFE No se pudo verificar el programa: no se puede leer /opt/voceral/VOCERAL "
            "(error 5)"},
        IntegrityCase{
            "ReadFaultInTheMiddle", kImage,
            [](MemEnv& e) {
              e.InjectFault({FileOp::kRead, "VOCERAL", 5, platform::kReadFault, {}});
            },
            false,
            "\xFE No se pudo verificar el programa: no se puede leer /opt/voceral/VOCERAL "
            "(error 30)"},
        IntegrityCase{
            "ReadFaultAtTheSeal", kSealAfterABlock,
            [](MemEnv& e) {
              e.InjectFault({FileOp::kRead, "VOCERAL", 5, platform::kReadFault, {}});
            },
            false,
            "\xFE No se pudo verificar el programa: no se puede leer /opt/voceral/VOCERAL "
            "(error 30)"},
        // The file ends before its length said (cut while it is read).
        IntegrityCase{"EndsEarly", kImage,
                      [](MemEnv& e) {
                        e.InjectFault({FileOp::kRead, "VOCERAL", 2, platform::kOk, 100});
                      },
                      false}),
    [](const testing::TestParamInfo<IntegrityCase>& info) { return std::string(info.param.name); });

TEST(ExeSeal, LayoutIsMagicThenLittleEndianHash) {
  const SealBytes seal = MakeSeal(0x8877665544332211);
  EXPECT_EQ(std::string(seal.begin(), seal.begin() + 12), "VOCERAL-SEAL");
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(seal[12 + i], 0x11 * (i + 1)) << i;
  EXPECT_EQ(ReadSeal(seal), 0x8877665544332211u);
}

// The hash is XXH3-64 with seed 0: the build's seal and the program's check
// must agree on it, whichever host built either.
TEST(ExeSeal, HashIsXxh3Of64Bits) {
  const std::string_view abc = "abc";
  EXPECT_EQ(SealHash({}), 0x2D06800538D394C2u);
  EXPECT_EQ(SealHash(std::span(reinterpret_cast<const std::uint8_t*>(abc.data()), abc.size())),
            0x78AF5F94892F3950u);
}

}  // namespace
}  // namespace app
