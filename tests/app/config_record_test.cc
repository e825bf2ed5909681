#include "app/config_record.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "app_test_support.h"
#include "testing/mem_env.h"

namespace app {
namespace {

using test_doubles::FileOp;
using test_doubles::MemEnv;
using testing_support::ConfigBytes;
using testing_support::SampleConfig;

TEST(ConfigRecordCodec, SizeIs670) { EXPECT_EQ(ConfigRecord::kSize, 670u); }

// Each field set alone must land at its offset, in little-endian order, and
// nowhere else.
struct FieldCase {
  const char* name;
  std::function<void(ConfigRecord&)> set;
  std::size_t offset;
  std::vector<std::uint8_t> bytes;
};

// Names the case in test listings.
void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.name; }

class ConfigFieldTest : public testing::TestWithParam<FieldCase> {};

TEST_P(ConfigFieldTest, EncodesAtItsOffsetOnly) {
  const FieldCase& c = GetParam();
  ConfigRecord record;
  c.set(record);
  const auto encoded = record.Encoded();
  std::array<std::uint8_t, ConfigRecord::kSize> expected{};
  std::copy(c.bytes.begin(), c.bytes.end(), expected.begin() + c.offset);
  EXPECT_EQ(encoded, expected);
  EXPECT_EQ(ConfigRecord::Decode(encoded), record);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, ConfigFieldTest,
    testing::Values(
        FieldCase{"FromName", [](ConfigRecord& r) { r.FromName.Assign("Ab"); }, 0, {2, 'A', 'b'}},
        FieldCase{"ToName", [](ConfigRecord& r) { r.ToName.Assign("Cd"); }, 36, {2, 'C', 'd'}},
        FieldCase{"Subject", [](ConfigRecord& r) { r.Subject.Assign("E"); }, 72, {1, 'E'}},
        FieldCase{"AdFile", [](ConfigRecord& r) { r.AdFile.Assign("F"); }, 145, {1, 'F'}},
        FieldCase{"BaseDir", [](ConfigRecord& r) { r.BaseDir.Assign("G\\"); }, 401, {2, 'G', '\\'}},
        FieldCase{"Board", [](ConfigRecord& r) { r.Board = 0xC8; }, 657, {0xC8}},
        FieldCase{
            "IntervalDays", [](ConfigRecord& r) { r.IntervalDays = 0x1234; }, 658, {0x34, 0x12}},
        FieldCase{"LastYear", [](ConfigRecord& r) { r.LastYear = 2024; }, 660, {0xE8, 0x07}},
        FieldCase{"LastDay", [](ConfigRecord& r) { r.LastDay = 0xFFEC; }, 662, {0xEC, 0xFF}},
        FieldCase{"Zone", [](ConfigRecord& r) { r.Zone = 0x012C; }, 664, {0x2C, 0x01}},
        FieldCase{"Net", [](ConfigRecord& r) { r.Net = 0xABCD; }, 666, {0xCD, 0xAB}},
        FieldCase{"Node", [](ConfigRecord& r) { r.Node = 0x8001; }, 668, {0x01, 0x80}}),
    [](const testing::TestParamInfo<FieldCase>& info) { return std::string(info.param.name); });

TEST(ConfigRecordCodec, RawTextBytesTravelUnchangedAndLengthIsClampedOnUse) {
  std::array<std::uint8_t, ConfigRecord::kSize> raw{};
  for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<std::uint8_t>(i * 7 + 3);
  raw[ConfigRecord::kFromNameOffset] = 200;  // above the maximum of 35
  raw[ConfigRecord::kSubjectOffset] = 255;   // above the maximum of 72
  const ConfigRecord record = ConfigRecord::Decode(raw);
  EXPECT_EQ(record.FromName.view().size(), 35u);
  EXPECT_EQ(record.Subject.view().size(), 72u);
  EXPECT_EQ(record.Encoded(), raw);
}

class ConfigFileTest : public testing::Test {
 protected:
  void SetUp() override {
    env.AddDirectory("/bbs");
    ASSERT_EQ(env.SetCurrentDirectory("/bbs"), platform::kOk);
  }
  // Runs `action`; returns the FatalIoError code, or kOk when none was raised.
  static platform::DosError FatalCode(const std::function<void()>& action) {
    try {
      action();
    } catch (const platform::FatalIoError& e) {
      return e.code();
    }
    return platform::kOk;
  }
  MemEnv env;
};

TEST_F(ConfigFileTest, LoadReadsTheRecordAndOnlyTheFirst670Bytes) {
  const ConfigRecord config = SampleConfig();
  for (const std::string& tail : {std::string(), std::string("trailing junk", 13)}) {
    env.AddFile("/bbs/VOCERAL.CFG", ConfigBytes(config) + tail);
    EXPECT_EQ(LoadConfig(env), config) << "tail of " << tail.size();
    EXPECT_EQ(env.OpenFileCount(), 0);
  }
}

TEST_F(ConfigFileTest, LoadFindsTheFileInAnyLetterCase) {
  env.AddFile("/bbs/voceral.cfg", ConfigBytes(SampleConfig()));
  EXPECT_EQ(LoadConfig(env), SampleConfig());
}

struct LoadFailureCase {
  const char* name;
  std::string contents;
  std::optional<test_doubles::Fault> fault;
  platform::DosError expected_code;
};

// Names the case in test listings.
void PrintTo(const LoadFailureCase& c, std::ostream* os) { *os << c.name; }

class ConfigLoadFailureTest : public ConfigFileTest,
                              public testing::WithParamInterface<LoadFailureCase> {};

TEST_P(ConfigLoadFailureTest, EndsTheRunWithTheErrorNumberAndClosesTheFile) {
  const LoadFailureCase& c = GetParam();
  env.AddFile("/bbs/VOCERAL.CFG", c.contents);
  if (c.fault) env.InjectFault(*c.fault);
  EXPECT_EQ(FatalCode([&] { LoadConfig(env); }), c.expected_code);
  EXPECT_EQ(env.OpenFileCount(), 0);
}

const std::string kFullRecord(ConfigRecord::kSize, '\x01');

INSTANTIATE_TEST_SUITE_P(
    Failures, ConfigLoadFailureTest,
    testing::Values(LoadFailureCase{"Empty", "", std::nullopt, platform::kShortRead},
                    LoadFailureCase{"OneByteShort", std::string(ConfigRecord::kSize - 1, 'x'),
                                    std::nullopt, platform::kShortRead},
                    LoadFailureCase{"OpenDenied", kFullRecord,
                                    test_doubles::Fault{FileOp::kOpen, "VOCERAL.CFG", 1,
                                                        platform::kAccessDenied, std::nullopt},
                                    platform::kAccessDenied},
                    LoadFailureCase{"ReadFault", kFullRecord,
                                    test_doubles::Fault{FileOp::kRead, "VOCERAL.CFG", 1,
                                                        platform::kReadFault, std::nullopt},
                                    platform::kReadFault},
                    LoadFailureCase{
                        "ShortRead", kFullRecord,
                        test_doubles::Fault{FileOp::kRead, "VOCERAL.CFG", 1, platform::kOk, 600},
                        platform::kShortRead},
                    LoadFailureCase{"CloseFault", kFullRecord,
                                    test_doubles::Fault{FileOp::kClose, "VOCERAL.CFG", 1,
                                                        platform::kInvalidHandle, std::nullopt},
                                    platform::kInvalidHandle}),
    [](const testing::TestParamInfo<LoadFailureCase>& info) {
      return std::string(info.param.name);
    });

TEST_F(ConfigFileTest, StoreWritesExactly670BytesOverALongerFile) {
  env.AddFile("/bbs/VOCERAL.CFG", std::string(1000, 'z'));
  const ConfigRecord config = SampleConfig();
  StoreConfig(env, config);
  EXPECT_EQ(env.FileContents("/bbs/VOCERAL.CFG"), ConfigBytes(config));
}

TEST_F(ConfigFileTest, StoreKeepsTheSpellingOfAnExistingEntry) {
  env.AddFile("/bbs/Voceral.Cfg", std::string(670, 'z'));
  StoreConfig(env, SampleConfig());
  EXPECT_EQ(env.FileContents("/bbs/Voceral.Cfg"), ConfigBytes(SampleConfig()));
  EXPECT_FALSE(env.FileExistsAt("/bbs/VOCERAL.CFG"));
}

// The board user may write VOCERAL.CFG but not its directory: the record is
// stored all the same (rewritten in place), so the schedule is kept.
TEST_F(ConfigFileTest, StoreInAReadOnlyDirectoryRewritesTheWritableFile) {
  env.AddFile("/bbs/VOCERAL.CFG", std::string(1000, 'z'));
  env.SetReadOnly("/bbs", true);
  StoreConfig(env, SampleConfig());
  EXPECT_EQ(env.FileContents("/bbs/VOCERAL.CFG"), ConfigBytes(SampleConfig()));
}

struct StoreFailureCase {
  const char* name;
  std::function<void(MemEnv&)> arrange;
  platform::DosError expected_code;
};

// Names the case in test listings.
void PrintTo(const StoreFailureCase& c, std::ostream* os) { *os << c.name; }

class ConfigStoreFailureTest : public ConfigFileTest,
                               public testing::WithParamInterface<StoreFailureCase> {};

TEST_P(ConfigStoreFailureTest, LeavesThePreviousFileByteIdentical) {
  const std::string previous = ConfigBytes(SampleConfig()) + "old tail";
  env.AddFile("/bbs/VOCERAL.CFG", previous);
  GetParam().arrange(env);
  ConfigRecord changed = SampleConfig();
  changed.LastDay = 300;
  EXPECT_EQ(FatalCode([&] { StoreConfig(env, changed); }), GetParam().expected_code);
  EXPECT_EQ(env.FileContents("/bbs/VOCERAL.CFG"), previous);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, ConfigStoreFailureTest,
    testing::Values(
        StoreFailureCase{"ReadOnlyFile", [](MemEnv& e) { e.SetReadOnly("/bbs/VOCERAL.CFG", true); },
                         platform::kAccessDenied},
        StoreFailureCase{"ReadOnlyDirectoryAndFile",
                         [](MemEnv& e) {
                           e.SetReadOnly("/bbs", true);
                           e.SetReadOnly("/bbs/VOCERAL.CFG", true);
                         },
                         platform::kAccessDenied},
        StoreFailureCase{"DiskFull",
                         [](MemEnv& e) {
                           e.InjectFault({FileOp::kWrite, "", 1, platform::kOk, std::size_t{0}});
                         },
                         platform::kShortWrite}),
    [](const testing::TestParamInfo<StoreFailureCase>& info) {
      return std::string(info.param.name);
    });

}  // namespace
}  // namespace app
