#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "app/run.h"
#include "testing/mem_env.h"

namespace app {
namespace {

using test_doubles::FileOp;
using test_doubles::MemEnv;

struct UpperCase_ {
  std::string in, out;
};

TEST(UpperCase, ChangesOnlyAsciiSmallLetters) {
  const UpperCase_ cases[] = {
      {"setup", "SETUP"},
      {"SeTuP", "SETUP"},
      {"", ""},
      {"`az{", "`AZ{"},  // the bytes around "a".."z" stay
      {"@AZ[", "@AZ["},
      {"c:\\bbs\\ad.txt", "C:\\BBS\\AD.TXT"},
      {"\xA0\xA4\x81\x82", "\xA0\xA4\x81\x82"},  // code page 437 accented letters stay
      {std::string("a\0b", 3), std::string("A\0B", 3)},
  };
  for (const UpperCase_& c : cases) EXPECT_EQ(UpperCase(c.in), c.out) << c.in;
}

TEST(UpperCase, ShortStringCopyUsesTheClampedText) {
  platform::ShortString<5> s;
  s.bytes = {200, 'a', 'b', 'c', 'd', 'e'};
  const platform::ShortString<5> upper = UpperCase(s);
  EXPECT_EQ(upper.view(), "ABCDE");
  EXPECT_EQ(upper.bytes[0], 5);
}

TEST(CenterText, PadsWithHalfTheRemainingWidth) {
  struct Case {
    std::size_t length;
    std::size_t pad;
  };
  const Case cases[] = {{27, 26}, {0, 40}, {1, 39}, {78, 1}, {79, 0}, {80, 0}, {120, 0}};
  for (const Case& c : cases) {
    const std::string text(c.length, 'x');
    EXPECT_EQ(CenterText(text), std::string(c.pad, ' ') + text) << c.length;
  }
}

struct ExistsCase {
  const char* name;
  std::function<void(MemEnv&)> arrange;
  std::string query;
  bool exists;
};

// Names the case in test listings.
void PrintTo(const ExistsCase& c, std::ostream* os) { *os << c.name; }

class OpenIfExistsTest : public testing::TestWithParam<ExistsCase> {};

TEST_P(OpenIfExistsTest, AnswersWithAHandleToReadFrom) {
  MemEnv env;
  env.AddFile("/bbs/AD.TXT", "text");
  env.AddDirectory("/bbs/SUB");
  env.AddFile("/bbs/SUB/promo.txt", "text");
  ASSERT_EQ(env.SetCurrentDirectory("/bbs"), platform::kOk);
  GetParam().arrange(env);
  std::unique_ptr<platform::File> file = OpenIfExists(env, GetParam().query);
  EXPECT_EQ(file != nullptr, GetParam().exists);
  if (file) {
    // The same handle reads the file from its start.
    std::uint8_t bytes[8] = {};
    std::size_t got = 0;
    ASSERT_EQ(file->Read(bytes, &got), platform::kOk);
    EXPECT_EQ(std::string(bytes, bytes + got), "text");
    EXPECT_EQ(env.OpenFileCount(), 1);
    file.reset();
  }
  EXPECT_EQ(env.OpenFileCount(), 0);
  EXPECT_EQ(env.ConsoleOutput(), "");
}

void Nothing(MemEnv&) {}

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenIfExistsTest,
    testing::Values(
        ExistsCase{"Existing", Nothing, "AD.TXT", true},
        ExistsCase{"OtherCaseAndSeparator", Nothing, "sub\\PROMO.TXT", true},
        ExistsCase{"AbsolutePath", Nothing, "/bbs/ad.txt", true},
        ExistsCase{"ReadOnlyFileStillExists", [](MemEnv& e) { e.SetReadOnly("/bbs/AD.TXT", true); },
                   "AD.TXT", true},
        ExistsCase{"EmptyName", Nothing, "", false},
        ExistsCase{"Missing", Nothing, "NONE.TXT", false},
        ExistsCase{"MissingDirectory", Nothing, "NODIR\\AD.TXT", false},
        ExistsCase{"Directory", Nothing, "SUB", false},
        ExistsCase{
            "OpenDenied",
            [](MemEnv& e) {
              e.InjectFault({FileOp::kOpen, "AD.TXT", 1, platform::kAccessDenied, std::nullopt});
            },
            "AD.TXT", false}),
    [](const testing::TestParamInfo<ExistsCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace app
