// The host's conversion of a named character set to UTF-8: the names both
// hosts know, bytes a set does not define, and a name neither knows.
#include "platform/charset_to_utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

TEST(ConvertToUtf8, TheSetsASysopNamesOnEitherHost) {
  struct Case {
    const char* charset;
    std::string text;
    std::string utf8;
  };
  const Case cases[] = {
      {"ISO-8859-1", "Se\xF1ores \xBFqu\xE9?\r\n", "Se\u00F1ores \u00BFqu\u00E9?\r\n"},
      {"iso_8859-15", "\xA4 5", "\u20AC 5"},
      {"CP850",
       "Ma\xA4"
       "ana",
       "Ma\u00F1"
       "ana"},
      {"WINDOWS-1252",
       "\x93"
       "ya\x94 \x80",
       "\u201Cya\u201D \u20AC"},
      {"KOI8-R", "\xF0\xD2\xC9\xD7\xC5\xD4", "\u041F\u0440\u0438\u0432\u0435\u0442"},
      {"UTF-8", "ok \xFF", "ok \uFFFD"},  // a byte the set does not define
      {"ISO-8859-1", "", ""},
  };
  for (const Case& c : cases) {
    std::string utf8 = "before";
    ASSERT_EQ(ConvertToUtf8(c.charset, c.text, &utf8), kOk) << c.charset;
    EXPECT_EQ(utf8, c.utf8) << c.charset;
  }
}

TEST(ConvertToUtf8, AnUnknownNameIsRefusedAndLeavesTheOutput) {
  for (const char* name : {"NO-SUCH-SET", ""}) {
    std::string utf8 = "before";
    EXPECT_EQ(ConvertToUtf8(name, "abc", &utf8), kInvalidFunction) << name;
    EXPECT_EQ(utf8, "before");
  }
}

}  // namespace
}  // namespace platform
