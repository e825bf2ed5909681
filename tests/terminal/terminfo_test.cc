#include "terminal/terminfo.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/platform/scratch_dir.h"

namespace terminal {
namespace {

// Entries compiled by the library's own compiler (tic) into a scratch
// $TERMINFO, which ReadTerminfo then searches first; $TERMINFO and $TERM are
// put back afterwards.
class TerminfoRead : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"TERMINFO", "TERM"}) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name,
                          value != nullptr ? std::optional<std::string>(value) : std::nullopt);
    }
    if (std::system("command -v tic >/dev/null 2>&1") != 0) GTEST_SKIP() << "no tic here";
    scratch_.Put("entries.src",
                 "full|padded ANSI entry, clear=\\E[H\\E[2J$<50>, cup=\\E[%i%p1%d;%p2%dH$<5>,\n"
                 "  kf1=\\EOP, Ss=\\E[%p1%d q$<2*/>, Se=\\E[0 q, XM=\\E[?1000h,\n"
                 "bare|no cursor addressing, kf1=\\EOP,\n"
                 "printer|hardcopy, hc, clear=\\E[H\\E[2J, cup=\\E[%i%p1%d;%p2%dH,\n"
                 "generic|generic type, gn, clear=\\E[H\\E[2J, cup=\\E[%i%p1%d;%p2%dH,\n");
    const std::string compile =
        "tic -x -o '" + scratch_ / "ti" + "' '" + scratch_ / "entries.src" + "' 2>/dev/null";
    ASSERT_EQ(std::system(compile.c_str()), 0) << compile;
    ::setenv("TERMINFO", (scratch_ / "ti").c_str(), 1);
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name, value->c_str(), 1);
      } else {
        ::unsetenv(name);
      }
    }
  }

  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
  platform::ScratchDir scratch_;
};

TEST_F(TerminfoRead, AskedStringsWithoutPaddingCursorMovesAndStyles) {
  const auto full = ReadTerminfo("full", {"clear", "kf1", "Se", "rmam", "smcup"});
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(full->strings, (std::map<std::string, std::string>{
                               {"clear", "\x1b[H\x1b[2J"}, {"kf1", "\x1bOP"}, {"Se", "\x1b[0 q"}}));
  ASSERT_EQ(full->cursor_to.size(), 80u * 25u);
  EXPECT_EQ(full->cursor_to.front(), "\x1b[1;1H");
  EXPECT_EQ(full->cursor_to[(5 - 1) * 80 + (7 - 1)], "\x1b[5;7H");
  EXPECT_EQ(full->cursor_to.back(), "\x1b[25;80H");
  EXPECT_EQ(full->cursor_underline, "\x1b[3 q");
  EXPECT_EQ(full->cursor_block, "\x1b[1 q");

  const auto bare = ReadTerminfo("bare", {"kf1"});
  ASSERT_TRUE(bare.has_value());
  EXPECT_EQ(bare->strings.at("kf1"), "\x1bOP");
  EXPECT_TRUE(bare->cursor_to.empty());
  EXPECT_TRUE(bare->cursor_underline.empty());
  EXPECT_TRUE(bare->cursor_block.empty());
}

// No entry: the types that cannot carry a screen (whose entries the library
// loads before it refuses them), an unknown type, an empty one (not $TERM's)
// and one that is an entry's name only up to a NUL.
TEST_F(TerminfoRead, TypesWithoutAnEntry) {
  ::setenv("TERM", "full", 1);
  for (const std::string_view type :
       {std::string_view("printer"), std::string_view("generic"), std::string_view("no-such-type"),
        std::string_view(""), std::string_view("full\0x", 6)}) {
    EXPECT_EQ(ReadTerminfo(type, {"clear"}), std::nullopt) << type;
  }
}

}  // namespace
}  // namespace terminal
