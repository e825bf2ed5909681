#include "platform/windows_text.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

TEST(Cp437ConsoleTextToUtf16Test, KeepsControlsAndMapsGlyphs) {
  // Line end, tab and escape stay controls; 0x01 is the smiley, 0xFE the
  // square, 0x82 e acute, 0xB3 a box line.
  EXPECT_EQ(Cp437ConsoleTextToUtf16("a\n\t\x1b\x01\xFE\x82\xB3"),
            (std::wstring{L'a', L'\n', L'\t', 0x1B, 0x263A, 0x25A0, 0x00E9, 0x2502}));
}

struct NameCase {
  const char* label;
  std::string name;
  std::wstring utf16;
};

// How names go to the Win32 API and come back: code page 437 as DOS keeps
// them, UTF-8 for what code page 437 cannot hold.
TEST(NameConversionTest, RoundTripsEveryHostPath) {
  const NameCase cases[] = {
      {"ASCII with both separators", "C:\\BBS/msg\\MSGINFO.BBS", L"C:\\BBS/msg\\MSGINFO.BBS"},
      {"code page 437 letters", "C:\\M\x84rz\\\x82T\x82.CFG",
       std::wstring(L"C:\\M") + wchar_t{0xE4} + L"rz\\" + wchar_t{0xE9} + L"T" + wchar_t{0xE9} +
           L".CFG"},
      {"a character code page 437 lacks travels as UTF-8", "C:\\\xE2\x82\xAC",
       std::wstring(L"C:\\") + wchar_t{0x20AC}},
      // In code page 437 these two would be C2 82, which reads as UTF-8.
      {"a box corner and e acute travel as UTF-8", "\xE2\x94\xAC\xC3\xA9",
       std::wstring{0x252C, 0xE9}},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(NameToUtf16(c.name), c.utf16);
    EXPECT_EQ(NameFromUtf16(c.utf16), c.name);
  }
}

TEST(NameConversionTest, CutsAtNulAndTakesMalformedUtf8AsCodePage437) {
  EXPECT_EQ(NameToUtf16(std::string("AB\0CD", 5)), L"AB");
  // 0xC3 alone is no UTF-8: the bytes are code page 437 (a box corner).
  EXPECT_EQ(NameToUtf16("\xC3X"), (std::wstring{0x251C, L'X'}));
}

TEST(NameConversionTest, SmileyAndLookAlikesComeBackAsUtf8NotAsOtherCharacters) {
  // U+263A is byte 0x01 on the screen, but a name byte 0x01 is the control;
  // Greek beta is drawn as 0xE1, which a name reads back as sharp s.
  for (const char32_t c : {char32_t{0x263A}, char32_t{0x03B2}, char32_t{0x2302}}) {
    const std::wstring wide{static_cast<wchar_t>(c)};
    EXPECT_EQ(NameToUtf16(NameFromUtf16(wide)), wide) << static_cast<unsigned>(c);
  }
}

TEST(NameConversionTest, UnpairedSurrogateBecomesReplacementCharacter) {
  EXPECT_EQ(NameFromUtf16(std::wstring{L'A', static_cast<wchar_t>(0xD800)}), "A\xEF\xBF\xBD");
}

}  // namespace
}  // namespace platform
