#include "terminal/terminfo.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "tests/platform/scratch_dir.h"
#include "tests/terminal/terminfo_builder.h"

namespace terminal {
namespace {

constexpr std::size_t kClear = 5;
constexpr std::size_t kCup = 10;
constexpr std::size_t kKf1 = 66;

// An entry whose "clear" is `marker`.
std::string Marked(const std::string& marker) {
  return TerminfoBuilder().String(kClear, marker).Build();
}

// Sets the variables the search reads for one test, and puts them back.
class TerminfoSearch : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"TERMINFO", "TERMINFO_DIRS", "HOME"}) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name,
                          value != nullptr ? std::optional<std::string>(value) : std::nullopt);
      ::unsetenv(name);
    }
    ::setenv("HOME", (scratch_ / "home").c_str(), 1);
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
  static void Set(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }

  // The "clear" of `term`'s entry, "" when it has none; nullopt for no entry.
  static std::optional<std::string> Clear(std::string_view term) {
    const std::optional<TerminfoStrings> entry = ReadTerminfo(term, {"clear"});
    if (!entry) return std::nullopt;
    const auto it = entry->strings.find("clear");
    return it != entry->strings.end() ? it->second : "";
  }

  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
  platform::ScratchDir scratch_;
};

TEST_F(TerminfoSearch, DirectoriesInOrderFirstEntryWins) {
  Set("TERMINFO", scratch_ / "ti");
  Set("TERMINFO_DIRS", scratch_ / "d1" + ":" + scratch_ / "d2");
  const std::string at_limit =
      Marked("ti") + std::string(kMaxTerminfoFile - Marked("ti").size(), '\0');
  struct Placed {
    const char* path;
    std::string bytes;
  };
  const Placed files[] = {
      {"ti/v/vt-a", Marked("ti")},
      {"home/.terminfo/v/vt-a", Marked("home")},
      {"home/.terminfo/76/vt-b", Marked("home")},
      {"d1/v/vt-b", Marked("d1")},
      {"d1/v/vt-c", Marked("d1")},
      {"d2/v/vt-c", Marked("d2")},
      {"d2/76/vt-d", Marked("d2")},
      {"ti/56/Vt-e", Marked("ti")},
      {"ti/76/vt-f", Marked("hex")},
      {"ti/v/vt-f", Marked("letter")},
      {"ti/v/vt-g", "not an entry"},
      {"d2/v/vt-g", Marked("d2")},
      {"d1/v/vt-h", Marked("d1")},
      {"ti/v/vt-j", at_limit + "x"},
      {"d1/v/vt-j", Marked("d1")},
      {"ti/v/vt-k", at_limit},
      {"ti/v/vt-hc", TerminfoBuilder().Boolean(7).String(kClear, "ti").Build()},
      {"ti/v/vt-gn", TerminfoBuilder().Boolean(6).String(kClear, "ti").Build()},
      {"d1/v/vt-hc", Marked("d1")},
  };
  for (const Placed& f : files) scratch_.Put(f.path, f.bytes);
  scratch_.MakeDir("ti/v/vt-h");                                   // a directory
  ASSERT_EQ(::mkfifo((scratch_ / "ti/v/vt-m").c_str(), 0600), 0);  // would block a reader
  scratch_.Put("d1/v/vt-m", Marked("d1"));

  struct Case {
    const char* term;
    std::optional<std::string> clear;
  };
  const Case cases[] = {
      {"vt-a", "ti"},    // $TERMINFO before $HOME/.terminfo
      {"vt-b", "home"},  // $HOME/.terminfo before $TERMINFO_DIRS; a hex directory
      {"vt-c", "d1"},    // $TERMINFO_DIRS in order
      {"vt-d", "d2"},          {"Vt-e", "ti"},  // hex of the character as it is
      {"vt-f", "letter"},                       // the letter directory before the hex one
      {"vt-g", "d2"},                           // a file that is no entry is passed over
      {"vt-h", "d1"},                           // so is a directory
      {"vt-m", "d1"},                           // and a FIFO
      {"vt-j", "d1"},                           // a file over the limit is not read
      {"vt-k", "ti"},                           // one at the limit is
      {"vt-hc", std::nullopt},                  // hardcopy and generic types cannot carry a screen
      {"vt-gn", std::nullopt}, {"vt-none", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(Clear(c.term), c.clear) << c.term;
}

// An empty element of $TERMINFO_DIRS is where the system directories are
// searched; without one they come after the list.
TEST_F(TerminfoSearch, EmptyElementStandsForTheSystemDirectories) {
  if (!ReadTerminfo("dumb", {})) GTEST_SKIP() << "no system entry for dumb here";
  scratch_.Put("d2/d/dumb", Marked("d2"));
  Set("TERMINFO_DIRS", scratch_ / "d1" + "::" + scratch_ / "d2");
  EXPECT_EQ(Clear("dumb"), "");  // the system's dumb has no clear
  Set("TERMINFO_DIRS", scratch_ / "d1" + ":" + scratch_ / "d2");
  EXPECT_EQ(Clear("dumb"), "d2");
}

// Names that would reach a file outside the directories are refused, with
// such files in place.
TEST_F(TerminfoSearch, RefusedNames) {
  Set("TERMINFO", scratch_ / "ti");
  for (const char* path : {"x", "ti/x/x", "ti/.x", "ti/2e/.x", "ti/a/a/b", "ti/61/a/b"}) {
    scratch_.Put(path, Marked("found"));
  }
  ASSERT_EQ(Clear("x"), "found");  // the files are entries
  for (const std::string_view term :
       {std::string_view("../x"), std::string_view("a/b"), std::string_view(".x"),
        std::string_view(""), std::string_view("x\0y", 3)}) {
    EXPECT_EQ(Clear(term), std::nullopt) << term;
  }
}

TEST_F(TerminfoSearch, StringsCursorMovesAndStyles) {
  Set("TERMINFO", scratch_ / "ti");
  scratch_.Put("ti/f/full", TerminfoBuilder()
                                .String(kClear, "\x1b[H\x1b[2J$<50>")
                                .String(kCup, "\x1b[%i%p1%d;%p2%dH$<5>")
                                .String(kKf1, "\x1bOP")
                                .ExtendedString("Ss", "\x1b[%p1%d q$<2*/>")
                                .ExtendedString("Se", "\x1b[0 q")
                                .ExtendedString("XM", "\x1b[?1000h")
                                .Build());
  scratch_.Put("ti/b/bare", TerminfoBuilder().String(kKf1, "\x1bOP").Build());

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
  EXPECT_TRUE(bare->cursor_to.empty());
  EXPECT_TRUE(bare->cursor_underline.empty());
  EXPECT_TRUE(bare->cursor_block.empty());
}

// The A-Z variables run on through one read, cell by cell and then "Ss",
// and start again at zero in the next.
TEST_F(TerminfoSearch, VariablesLastOneRead) {
  Set("TERMINFO", scratch_ / "ti");
  const std::string counter = "%gA%d%gA%{1}%+%PA";
  scratch_.Put("ti/c/counter",
               TerminfoBuilder().String(kCup, counter).ExtendedString("Ss", counter).Build());
  for (int read = 0; read < 2; ++read) {
    const auto entry = ReadTerminfo("counter", {});
    ASSERT_TRUE(entry.has_value());
    ASSERT_EQ(entry->cursor_to.size(), 2000u);
    for (std::size_t i = 0; i < entry->cursor_to.size(); ++i)
      ASSERT_EQ(entry->cursor_to[i], std::to_string(i)) << "read " << read;
    EXPECT_EQ(entry->cursor_underline, "2000");
    EXPECT_EQ(entry->cursor_block, "2001");
  }
}

}  // namespace
}  // namespace terminal
