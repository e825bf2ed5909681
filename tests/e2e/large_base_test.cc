// Bases at the limits of their formats on the real host, as sparse files:
// record positions beyond 32 bits must be reached (a posting run that never
// found the end of a file held the lock forever), and text that would start
// beyond block 65535, which a header's 16-bit first_block cannot point at,
// must be refused with nothing written; a JAM area whose .JDT or .JHR file
// the message would take past 4 GiB (its offsets are 32-bit) likewise, and
// a Squish area whose new frame would end past 4 GiB.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "jam/records.h"
#include "tests/e2e/program_run.h"
#include "tests/jam/jam_fixture.h"
#include "tests/squish/squish_reader.h"

namespace e2e {
namespace {

constexpr char kAd[] = "Visite nuestro BBS!\r\n";

// The last `n` bytes of a (possibly huge, sparse) file.
std::string Tail(const fs::path& path, std::uintmax_t n) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(fs::file_size(path) - n));
  std::string bytes(static_cast<std::size_t>(n), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(n));
  return bytes;
}

struct LargeCase {
  const char* name;
  const char* file;  // grown to `size` bytes with a hole
  std::uintmax_t size;
  bool posted;
  const char* trace_line;  // expected in the trace log; nullptr: run without tracing
};

void PrintTo(const LargeCase& c, std::ostream* os) { *os << c.name; }

class LargeBase : public ::testing::TestWithParam<LargeCase> {};

TEST_P(LargeBase, EndsWithItsStatusAndLeavesTheBaseAsItShould) {
  const LargeCase& c = GetParam();
  Scratch scratch;
  scratch.WriteBase(hudson::test_support::BuildBase(hudson::test_support::SampleMessages()));
  WriteFile(scratch.work() / "VOCERAL.CFG",
            ConfigBytes(PostingConfig(scratch.base().string() + "/")));
  WriteFile(scratch.work() / "AD.TXT", kAd);
  std::error_code error;
  fs::resize_file(scratch.base() / c.file, c.size, error);
  if (error) GTEST_SKIP() << "no sparse file of " << c.size << " bytes here: " << error.message();
  std::map<std::string, std::string> small;
  for (const char* name : hudson::test_support::BaseFileNames()) {
    if (std::string(name) != c.file) small[name] = ReadFile(scratch.base() / name);
  }

  // Tracing makes the start-up pause, so only the runs that need the trace
  // log have it.
  const RunResult run =
      RunToEnd(c.trace_line != nullptr ? scratch.Posting({"/DEBUG"}) : scratch.Posting());
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(run.out.ends_with(c.posted ? kPostedLine : kFailedLine)) << run.out;
  if (c.trace_line != nullptr) {
    EXPECT_NE(ReadFile(scratch.trace_log()).find(c.trace_line), std::string::npos)
        << ReadFile(scratch.trace_log());
  }
  EXPECT_FALSE(fs::exists(scratch.base() / "VOCERAL.JNL"));

  if (c.posted) {
    // The append lands at the true end of the large file, and the header
    // points at the text's block.
    const bool txt = std::string(c.file) == "MSGTXT.BBS";
    EXPECT_EQ(fs::file_size(scratch.base() / c.file), c.size + (txt ? 256 : 3));
    if (!txt) {
      EXPECT_EQ(Tail(scratch.base() / c.file, 3), std::string("\x04\x00\x01", 3));
    }
    const std::string header = Tail(scratch.base() / "MSGHDR.BBS", hudson::MsgHdrRecord::kSize);
    ASSERT_EQ(fs::file_size(scratch.base() / "MSGHDR.BBS"),
              small["MSGHDR.BBS"].size() + hudson::MsgHdrRecord::kSize);
    const auto first_block = static_cast<std::uintmax_t>(
        static_cast<unsigned char>(header[8]) | static_cast<unsigned char>(header[9]) << 8);
    const std::uintmax_t txt_blocks_before = txt ? c.size / 256 : small["MSGTXT.BBS"].size() / 256;
    EXPECT_EQ(first_block, txt_blocks_before);
  } else {
    EXPECT_EQ(fs::file_size(scratch.base() / c.file), c.size);
    for (const auto& [name, bytes] : small) {
      EXPECT_EQ(ReadFile(scratch.base() / name), bytes) << name << " changed";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sparse, LargeBase,
    ::testing::Values(
        // MSGIDX.BBS of 2^32 + 1 records beside three headers: the parallel
        // files disagree, so nothing is written.
        LargeCase{"MsgIdxOfMoreThan2To32Records", "MSGIDX.BBS", 3 * (std::uintmax_t{1} << 32) + 3,
                  false, "Error 13 Record Counts Differ: MsgIdx 4294967297, MsgHdr 3, MsgToIdx 3"},
        // A header file of 1 TiB beside three index records: the same.
        LargeCase{"MsgHdrOfOneTebibyte", "MSGHDR.BBS", std::uintmax_t{1} << 40, false,
                  "Error 13 Record Counts Differ: MsgIdx 3, MsgHdr 5879741325, MsgToIdx 3"},
        // 2^32 text blocks: far beyond what a header can point at.
        LargeCase{"MsgTxtOfOneTebibyte", "MSGTXT.BBS", std::uintmax_t{1} << 40, false,
                  "Error 101 MsgTxt.BBS Full"},
        // The first block would be 65536: one past the last a header can name.
        LargeCase{"MsgTxtOf65536Blocks", "MSGTXT.BBS", 65536 * 256, false,
                  "Error 101 MsgTxt.BBS Full"},
        // The first block is 65535: the last one that fits, so it posts.
        LargeCase{"MsgTxtOf65535Blocks", "MSGTXT.BBS", 65535 * 256, true, nullptr}),
    [](const ::testing::TestParamInfo<LargeCase>& info) { return std::string(info.param.name); });

// The three parallel files of 2^32 + 1 records each: a 32-bit record
// position never reached their ends; the records land there.
TEST(LargeBase, ParallelFilesOfMoreThan2To32RecordsTakeTheMessageAtTheirEnds) {
  Scratch scratch;
  scratch.WriteBase(hudson::test_support::BuildBase(hudson::test_support::SampleMessages()));
  WriteFile(scratch.work() / "VOCERAL.CFG",
            ConfigBytes(PostingConfig(scratch.base().string() + "/")));
  WriteFile(scratch.work() / "AD.TXT", kAd);
  const std::uintmax_t records = (std::uintmax_t{1} << 32) + 1;
  const struct {
    const char* name;
    std::uintmax_t size;
  } files[] = {{"MSGIDX.BBS", 3}, {"MSGHDR.BBS", 187}, {"MSGTOIDX.BBS", 36}};
  for (const auto& f : files) {
    std::error_code error;
    fs::resize_file(scratch.base() / f.name, records * f.size, error);
    if (error) GTEST_SKIP() << "no sparse file of that size here: " << error.message();
  }
  const RunResult run = RunToEnd(scratch.Posting());
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(run.out.ends_with(kPostedLine)) << run.out;
  for (const auto& f : files) {
    EXPECT_EQ(fs::file_size(scratch.base() / f.name), (records + 1) * f.size) << f.name;
  }
  EXPECT_EQ(Tail(scratch.base() / "MSGIDX.BBS", 3), std::string("\x04\x00\x01", 3));
  EXPECT_FALSE(fs::exists(scratch.base() / "VOCERAL.JNL"));
}

// A JAM area with one file grown (with a hole) to `size` bytes.
struct LargeJamCase {
  const char* name;
  const char* file;  // "general.jdt" or "general.jhr"
  std::uintmax_t size;
  bool posted;
  const char* trace_line;  // when refused
};

void PrintTo(const LargeJamCase& c, std::ostream* os) { *os << c.name; }

class LargeJamBase : public ::testing::TestWithParam<LargeJamCase> {};

// The u32 at `at` of a (possibly huge, sparse) file.
std::uint32_t U32At(const fs::path& path, std::uintmax_t at) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(at));
  std::string bytes(4, '\0');
  in.read(bytes.data(), 4);
  return jam::test_support::U32At(bytes, 0);
}

TEST_P(LargeJamBase, TakesTheMessageOnlyWhereItsOffsetsFit) {
  const LargeJamCase& c = GetParam();
  Scratch scratch;
  const jam::test_support::JamBytes base =
      jam::test_support::BuildJamBase(jam::test_support::SampleJamMessages());
  WriteFile(scratch.base() / "general.jhr", base.jhr);
  WriteFile(scratch.base() / "general.jdt", base.jdt);
  WriteFile(scratch.base() / "general.jdx", base.jdx);
  WriteFile(scratch.work() / "VOCERAL.CFG",
            ConfigBytes(PostingConfig(scratch.base().string() + "/GENERAL.JHR")));
  WriteFile(scratch.work() / "AD.TXT", kAd);
  std::error_code error;
  fs::resize_file(scratch.base() / c.file, c.size, error);
  if (error) GTEST_SKIP() << "no sparse file of " << c.size << " bytes here: " << error.message();
  const std::string jdx = ReadFile(scratch.base() / "general.jdx");

  const RunResult run = RunToEnd(c.posted ? scratch.Posting() : scratch.Posting({"/DEBUG"}));
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(run.out.ends_with(c.posted ? kPostedLine : kFailedLine)) << run.out;
  EXPECT_FALSE(fs::exists(scratch.base() / "GENERAL.VJN"));
  if (!c.posted) {
    EXPECT_NE(ReadFile(scratch.trace_log()).find(c.trace_line), std::string::npos)
        << ReadFile(scratch.trace_log());
    EXPECT_EQ(fs::file_size(scratch.base() / c.file), c.size);
    EXPECT_EQ(ReadFile(scratch.base() / "general.jdx"), jdx);
    return;
  }
  // The header lands at the old end of the .JHR file and points at the
  // text at the old end of the .JDT file.
  const fs::path jhr = scratch.base() / "general.jhr";
  const bool text = std::string(c.file) == "general.jdt";
  const std::uintmax_t header_at = text ? base.jhr.size() : c.size;
  ASSERT_EQ(ReadFile(scratch.base() / "general.jdx").size(), jdx.size() + 8);
  EXPECT_EQ(U32At(scratch.base() / "general.jdx", jdx.size() + 4), header_at);
  EXPECT_EQ(U32At(jhr, header_at + 60), text ? c.size : base.jdt.size());  // TxtOffset
}

constexpr std::uintmax_t k4GiB = std::uintmax_t{1} << 32;

// The text of the advertisement with its tear and origin lines is 94
// bytes; its header with the subfields 194.
INSTANTIATE_TEST_SUITE_P(
    Sparse, LargeJamBase,
    ::testing::Values(
        LargeJamCase{"TextEndsJustBelow4GiB", "general.jdt", k4GiB - 94, true, nullptr},
        LargeJamCase{"TextWouldPass4GiB", "general.jdt", k4GiB - 93, false,
                     "Error 101 GENERAL.JDT Full"},
        LargeJamCase{"TextFileOf4GiB", "general.jdt", k4GiB, false, "Error 101 GENERAL.JDT Full"},
        LargeJamCase{"HeadersEndJustBelow4GiB", "general.jhr", k4GiB - 1000, true, nullptr},
        LargeJamCase{"HeadersWouldPass4GiB", "general.jhr", k4GiB - 100, false,
                     "Error 101 GENERAL.JHR Full"}),
    [](const ::testing::TestParamInfo<LargeJamCase>& info) {
      return std::string(info.param.name);
    });

// A Squish area in squish/ whose last frame owns `slack` more bytes (a
// hole), so that end_frame, and the file, are that much further on; and the
// configuration posting into it.
struct SquishScratch {
  explicit SquishScratch(std::uint32_t slack) {
    squish::test_reader::AreaBytes area =
        squish::test_reader::BuildArea(squish::test_reader::SampleMessages());
    const std::uint32_t last = squish::test_reader::U32(area.sqd, 108);
    const std::uint32_t end = squish::test_reader::U32(area.sqd, 120);
    squish::test_reader::Put32(area.sqd, last + 12,
                               squish::test_reader::U32(area.sqd, last + 12) + slack);
    squish::test_reader::Put32(area.sqd, 120, end + slack);
    fs::create_directories(scratch.base());
    WriteFile(sqd(), area.sqd);
    WriteFile(scratch.base() / "ads.sqi", area.sqi);
    WriteFile(scratch.work() / "VOCERAL.CFG",
              ConfigBytes(PostingConfig(scratch.base().string() + "/ADS.SQD")));
    WriteFile(scratch.work() / "AD.TXT", kAd);
    std::error_code error;
    fs::resize_file(sqd(), std::uintmax_t{end} + slack, error);
    sparse = !error;
  }
  fs::path sqd() const { return scratch.base() / "ads.sqd"; }
  Scratch scratch;
  bool sparse = false;
};

// The frame ends one byte below 4 GiB, where end_frame (32 bits) can still
// point: posted there. One byte more: refused with nothing written.
TEST(LargeSquishBase, TakesTheFrameOnlyWhereItEndsWithin4GiB) {
  // The frame's length on this host (its TZUTC text depends on the zone).
  std::uintmax_t frame = 0;
  {
    SquishScratch small(0);
    const std::uintmax_t before = fs::file_size(small.sqd());
    ASSERT_TRUE(RunToEnd(small.scratch.Posting()).out.ends_with(kPostedLine));
    frame = fs::file_size(small.sqd()) - before;
  }
  const std::uintmax_t size0 =
      squish::test_reader::BuildArea(squish::test_reader::SampleMessages()).sqd.size();
  for (const bool fits : {true, false}) {
    SCOPED_TRACE(fits ? "fits" : "one byte too many");
    const std::uintmax_t end = k4GiB - 1 - frame + (fits ? 0 : 1);
    SquishScratch large(static_cast<std::uint32_t>(end - size0));
    if (!large.sparse) GTEST_SKIP() << "no sparse file of " << end << " bytes here";
    const std::string sqi = ReadFile(large.scratch.base() / "ads.sqi");
    const RunResult run =
        RunToEnd(fits ? large.scratch.Posting() : large.scratch.Posting({"/DEBUG"}));
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(run.out.ends_with(fits ? kPostedLine : kFailedLine)) << run.out;
    EXPECT_FALSE(fs::exists(large.scratch.base() / "ADS.VSJ"));
    if (!fits) {
      EXPECT_NE(ReadFile(large.scratch.trace_log()).find("Error 101 ADS.SQD Full"),
                std::string::npos)
          << ReadFile(large.scratch.trace_log());
      EXPECT_EQ(fs::file_size(large.sqd()), end);
      EXPECT_EQ(ReadFile(large.scratch.base() / "ads.sqi"), sqi);
      continue;
    }
    EXPECT_EQ(fs::file_size(large.sqd()), k4GiB - 1);
    const std::string index = ReadFile(large.scratch.base() / "ads.sqi");
    ASSERT_EQ(index.size(), sqi.size() + 12);
    EXPECT_EQ(squish::test_reader::U32(index, sqi.size()), end);  // the frame at the old end
    EXPECT_EQ(U32At(large.sqd(), end), 0xAFAE4453U);
    EXPECT_EQ(U32At(large.sqd(), 120), 0xFFFFFFFFU);  // end_frame
  }
}

}  // namespace
}  // namespace e2e
