#include "terminal/terminfo_entry.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>

#include "tests/terminal/terminfo_builder.h"

namespace terminal {
namespace {

using Strings = std::map<std::string, std::string, std::less<>>;

// Standard positions of string capabilities (the standard order).
constexpr std::size_t kCbt = 0;  // a capability the reader does not ask for
constexpr std::size_t kClear = 5;
constexpr std::size_t kCup = 10;
constexpr std::size_t kSgr0 = 39;
constexpr std::size_t kKcuu1 = 87;
constexpr std::size_t kKf12 = 217;

// An entry with every section, extended one included.
// The size of `back_tab` (a capability the reader does not ask for) sets
// the string table's.
TerminfoBuilder FullEntry(bool wide_numbers, const std::string& names,
                          const std::string& back_tab = "\x1b[Z") {
  TerminfoBuilder b(wide_numbers);
  b.Names(names).Boolean(0).Boolean(2).Number(0, 80).Number(2, wide_numbers ? 70000 : 300);
  b.String(kCbt, back_tab).String(kClear, "\x1b[H\x1b[2J").String(kCup, "\x1b[%i%p1%d;%p2%dH");
  b.String(kSgr0, "\x1b[m$<2>").String(kKcuu1, "\x1bOA").String(kKf12, "\x1b[24~");
  b.ExtendedBoolean("AX").ExtendedNumber("U8", wide_numbers ? 100000 : 1);
  b.ExtendedString("Se", "\x1b[2 q").ExtendedString("Ss", "\x1b[%p1%d q");
  return b;
}

const Strings kFullStrings = {{"clear", "\x1b[H\x1b[2J"}, {"cup", "\x1b[%i%p1%d;%p2%dH"},
                              {"sgr0", "\x1b[m$<2>"},     {"kcuu1", "\x1bOA"},
                              {"kf12", "\x1b[24~"},       {"Se", "\x1b[2 q"},
                              {"Ss", "\x1b[%p1%d q"}};

struct LayoutCase {
  const char* label;
  bool wide_numbers;
  const char* names;     // its size sets where the booleans end
  const char* back_tab;  // its size sets where the string table ends
  bool pad_after_booleans;
  bool pad_before_extended;
};

void PrintTo(const LayoutCase& c, std::ostream* out) { *out << c.label; }

class TerminfoLayout : public testing::TestWithParam<LayoutCase> {};

TEST_P(TerminfoLayout, ReadsEverySection) {
  const LayoutCase& c = GetParam();
  const TerminfoBuilder builder = FullEntry(c.wide_numbers, c.names, c.back_tab);
  // The fixture has the pads it is meant to have: 12 header bytes, the
  // names with their NUL, 3 booleans.
  ASSERT_EQ((12 + std::string(c.names).size() + 1 + 3) % 2 == 1, c.pad_after_booleans);
  ASSERT_EQ(builder.StandardSize() % 2 == 1, c.pad_before_extended);

  const std::optional<TerminfoEntry> entry = ParseTerminfoEntry(builder.Build());
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->strings, kFullStrings);
  EXPECT_FALSE(entry->hardcopy);
  EXPECT_FALSE(entry->generic);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, TerminfoLayout,
    testing::Values(LayoutCase{"legacy_no_pads", false, "t|ab", "ZZ", false, false},
                    LayoutCase{"legacy_pad_after_booleans", false, "t|abc", "ZZ", true, false},
                    LayoutCase{"legacy_pad_before_extended", false, "t|ab", "Z", false, true},
                    LayoutCase{"legacy_both_pads", false, "t|abc", "Z", true, true},
                    LayoutCase{"wide_no_pads", true, "t|ab", "ZZ", false, false},
                    LayoutCase{"wide_pad_after_booleans", true, "t|abc", "ZZ", true, false},
                    LayoutCase{"wide_pad_before_extended", true, "t|ab", "Z", false, true},
                    LayoutCase{"wide_both_pads", true, "t|abc", "Z", true, true}),
    [](const testing::TestParamInfo<LayoutCase>& info) { return info.param.label; });

TEST(TerminfoEntry, HardcopyAndGenericBooleans) {
  struct Case {
    std::size_t index;
    std::uint8_t value;
    bool hardcopy;
    bool generic;
  };
  const Case cases[] = {
      {6, 1, false, true}, {7, 1, true, false}, {6, 0376, false, false}, {7, 0, false, false}};
  for (const Case& c : cases) {
    const auto entry = ParseTerminfoEntry(TerminfoBuilder().Boolean(c.index, c.value).Build());
    ASSERT_TRUE(entry.has_value()) << c.index;
    EXPECT_EQ(entry->hardcopy, c.hardcopy) << c.index << " " << int{c.value};
    EXPECT_EQ(entry->generic, c.generic) << c.index << " " << int{c.value};
  }
}

// Absent, cancelled and out-of-range strings are absent; the others stay.
TEST(TerminfoEntry, StringsThatAreNotThere) {
  TerminfoBuilder b;
  b.String(kClear, "\x1b[H\x1b[2J");
  // The table: clear's 8 bytes, then 3 without a NUL.
  b.Offset(kCup, -1).Offset(kSgr0, -2).Offset(kKcuu1, -3).Offset(kKf12, 11);
  b.Unterminated(61 /* kcud1 */, "\x1bOB");
  b.ExtendedString("Ss", "\x1b[%p1%d q");
  b.ExtendedOffset("Se", -1).ExtendedOffset("E3", -2).ExtendedOffset("Ms", 4000);
  b.ExtendedString("XT", "x").ExtendedOffset("Cs", 0, /*name_offset=*/4000);
  b.ExtendedOffset("Cr", 0, /*name_offset=*/-1);
  const auto entry = ParseTerminfoEntry(b.Build());
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->strings,
            (Strings{{"clear", "\x1b[H\x1b[2J"}, {"Ss", "\x1b[%p1%d q"}, {"XT", "x"}}));
}

// An extended string whose name is empty is no capability.
TEST(TerminfoEntry, ExtendedStringWithoutName) {
  const auto entry = ParseTerminfoEntry(TerminfoBuilder().ExtendedString("", "x").Build());
  ASSERT_TRUE(entry.has_value());
  EXPECT_TRUE(entry->strings.empty());
}

// A file cut anywhere: no entry up to the end of the string table; the
// standard capabilities alone while the extended header is incomplete; no
// entry once the header is whole and its data is cut.
TEST(TerminfoEntry, CutShortAnywhere) {
  for (const bool wide : {false, true}) {
    for (const char* back_tab : {"Z", "ZZ"}) {
      const TerminfoBuilder builder = FullEntry(wide, "t|ab", back_tab);
      const std::string file = builder.Build();
      const std::size_t standard_end = builder.StandardSize();
      const std::size_t extended_data = standard_end + standard_end % 2 + 10;
      Strings standard_only = kFullStrings;
      standard_only.erase("Se");
      standard_only.erase("Ss");
      for (std::size_t size = 0; size < file.size(); ++size) {
        const auto entry = ParseTerminfoEntry(file.substr(0, size));
        if (size < standard_end || size >= extended_data) {
          EXPECT_FALSE(entry.has_value()) << size << " of " << file.size();
        } else {
          ASSERT_TRUE(entry.has_value()) << size << " of " << file.size();
          EXPECT_EQ(entry->strings, standard_only) << size;
        }
      }
      EXPECT_TRUE(ParseTerminfoEntry(file).has_value());
    }
  }
}

// Counts and sizes past the data, negative ones and a foreign magic number:
// no entry.
TEST(TerminfoEntry, HeaderFieldsThatDoNotFit) {
  const TerminfoBuilder builder = FullEntry(false, "t|abcd");
  const std::string file = builder.Build();
  const std::size_t extended = builder.StandardSize() + builder.StandardSize() % 2;
  struct Case {
    const char* label;
    std::size_t offset;
    int value;
  };
  const Case cases[] = {
      {"magic 0433", 0, 0433},
      {"magic byte-swapped", 0, 0x1a01},
      {"names size", 2, 30000},
      {"names size negative", 2, -1},
      {"booleans", 4, 30000},
      {"booleans negative", 4, -2},
      {"numbers", 6, 16000},
      {"numbers negative", 6, -1},
      {"string offsets", 8, 16000},
      {"string offsets negative", 8, -1},
      {"string table", 10, 30000},
      {"string table negative", 10, -1},
      {"extended booleans", extended + 0, 30000},
      {"extended booleans negative", extended + 0, -1},
      {"extended numbers", extended + 2, 16000},
      {"extended strings", extended + 4, 16000},
      {"extended strings negative", extended + 4, -1},
      {"extended table", extended + 8, 30000},
      {"extended table negative", extended + 8, -1},
  };
  for (const Case& c : cases) {
    std::string bad = file;
    bad[c.offset] = static_cast<char>(c.value & 0xFF);
    bad[c.offset + 1] = static_cast<char>(c.value >> 8 & 0xFF);
    EXPECT_FALSE(ParseTerminfoEntry(bad).has_value()) << c.label;
  }
}

}  // namespace
}  // namespace terminal
