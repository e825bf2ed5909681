#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace platform {
namespace {

struct GlyphCase {
  std::uint8_t byte;
  char32_t code_point;
};

// Every box, block and dot character the program's screens and lines use,
// plus the letters of its Spanish texts.
TEST(Cp437Test, ProgramCharactersMapBothWays) {
  const GlyphCase cases[] = {
      {0xFE, U'■'}, {0xCD, U'═'}, {0xBA, U'║'}, {0xB1, U'▒'},      {0xD6, U'╓'}, {0xB7, U'╖'},
      {0xD3, U'╙'}, {0xBD, U'╜'}, {0xC4, U'─'}, {0xFA, U'·'},      {0xF9, U'∙'}, {0xA4, U'ñ'},
      {0xA5, U'Ñ'}, {0xA0, U'á'}, {0x82, U'é'}, {0xA1, U'í'},      {0xA2, U'ó'}, {0xA3, U'ú'},
      {0xAD, U'¡'}, {0xA8, U'¿'}, {0xB0, U'░'}, {0xB2, U'▓'},      {0xDB, U'█'}, {0xC9, U'╔'},
      {0xBC, U'╝'}, {0x7F, U'⌂'}, {0xE1, U'ß'}, {0xFF, U'\u00A0'},
  };
  for (const GlyphCase& c : cases) {
    EXPECT_EQ(Cp437ToUnicode(c.byte), c.code_point) << "byte " << int{c.byte};
    EXPECT_EQ(UnicodeToCp437(c.code_point), c.byte) << "byte " << int{c.byte};
  }
}

TEST(Cp437Test, PrintableBytesRoundTrip) {
  for (int byte = 0x20; byte <= 0xFF; ++byte) {
    const char32_t code_point = Cp437ToUnicode(static_cast<std::uint8_t>(byte));
    EXPECT_EQ(UnicodeToCp437(code_point), byte) << "byte " << byte;
    if (byte >= 0x80) {
      EXPECT_GE(code_point, 0xA0u) << "byte " << byte;
    }
  }
}

TEST(Cp437Test, ConsoleKeepsControlBytesScreenShowsGlyphs) {
  struct ControlCase {
    std::uint8_t byte;
    char32_t console;
    char32_t screen;
  };
  const ControlCase cases[] = {
      {0x00, 0x00, U' '}, {0x07, 0x07, U'•'}, {0x08, 0x08, U'◘'}, {0x09, 0x09, U'○'},
      {0x0A, 0x0A, U'◙'}, {0x0D, 0x0D, U'♪'}, {0x1B, 0x1B, U'←'}, {0x01, U'☺', U'☺'},
      {0x02, U'☻', U'☻'}, {0x03, U'♥', U'♥'}, {0x10, U'►', U'►'}, {0x1A, U'→', U'→'},
      {0x1F, U'▼', U'▼'},
  };
  for (const ControlCase& c : cases) {
    EXPECT_EQ(Cp437ToUnicode(c.byte), c.console) << "byte " << int{c.byte};
    EXPECT_EQ(Cp437Glyph(c.byte), c.screen) << "byte " << int{c.byte};
  }
  // Typed control characters come back as themselves.
  EXPECT_EQ(UnicodeToCp437(U'\r'), 0x0D);
  EXPECT_EQ(UnicodeToCp437(U'\x1b'), 0x1B);
}

TEST(Cp437Test, UnmappedCharactersHaveNoByte) {
  for (const char32_t code_point : {U'€', U'ő', U'\u00AD', U'\U0001F600', char32_t{0x110000}}) {
    EXPECT_EQ(UnicodeToCp437(code_point), std::nullopt) << static_cast<std::uint32_t>(code_point);
  }
}

// Folding: what code page 437 has stays, an accented letter it lacks becomes
// its base letter, typographic quotes and dashes their ASCII forms.
TEST(Cp437Test, FoldCharKeepsFoldsOrRefuses) {
  struct FoldCase {
    char32_t code_point;
    std::optional<std::uint8_t> byte;
  };
  const FoldCase cases[] = {
      {U'a', 'a'},
      {U'é', 0x82},
      {U'Ñ', 0xA5},
      {U'Ä', 0x8E},
      {U'■', 0xFE},
      {U'Æ', 0x92},
      {U'Á', 'A'},
      {U'Í', 'I'},
      {U'Ó', 'O'},
      {U'Ú', 'U'},
      {U'À', 'A'},
      {U'ő', 'o'},
      {U'Ł', 'L'},
      {U'ž', 'z'},
      {U'ſ', 's'},
      {U'\u2019', '\''},
      {U'\u201C', '"'},
      {U'\u201E', '"'},
      {U'\u2013', '-'},
      {U'\u2014', '-'},
      {U'Þ', std::nullopt},
      {U'ĳ', std::nullopt},
      {U'€', std::nullopt},
      {U'\u0301', std::nullopt},
      {U'\U0001F600', std::nullopt},
  };
  for (const FoldCase& c : cases) {
    EXPECT_EQ(FoldCharToCp437(c.code_point), c.byte) << static_cast<std::uint32_t>(c.code_point);
  }
}

TEST(Cp437Test, FoldTextMarksWhatHasNoByte) {
  struct TextCase {
    std::string utf8;
    std::string cp437;
  };
  const TextCase cases[] = {
      {"Álvaro Ínsua", "Alvaro Insua"},
      {"Peñarol ¡Olé!",
       "Pe\xA4"
       "arol \xADOl\x82!"},
      {"A\u0301lvaro", "Alvaro"},  // decomposed: the combining accent is dropped
      {"5 €, “ya” – ok…", "5 ?, \"ya\" - ok?"},
      {"■ Hola\r\n", "\xFE Hola\r\n"},
      {"x\xFFy\xC3", "x?y?"},  // a malformed byte; a character cut short at the end
      {"\xE2\x80", "?"},
      {"", ""},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(FoldUtf8ToCp437(c.utf8), c.cp437) << c.utf8;
  }
  EXPECT_EQ(FoldToCp437(U"Ínsua \U0001F600"), "Insua ?");
}

// Every character whose glyph sits on a control byte (0x01-0x1F, 0x7F)
// folds to a printable byte, its stand-in; the ASCII controls themselves
// are kept.
TEST(Cp437Test, FoldingNeverMakesAControlByteOfAGlyph) {
  for (int byte = 0x01; byte <= 0x7F; byte = byte == 0x1F ? 0x7F : byte + 1) {
    const std::optional<std::uint8_t> folded =
        FoldCharToCp437(Cp437Glyph(static_cast<std::uint8_t>(byte)));
    ASSERT_TRUE(folded) << byte;
    EXPECT_TRUE(*folded >= 0x20 && *folded < 0x7F) << byte << " -> " << int{*folded};
  }
  const struct {
    char32_t glyph;
    std::uint8_t stand_in;
  } named[] = {{U'\u2022', '*'}, {U'\u263A', 'o'}, {U'\u263B', 'o'}, {U'\u266A', '*'},
               {U'\u2192', '>'}, {U'\u2190', '<'}, {U'\u00A7', 'S'}, {U'\u2302', '^'}};
  for (const auto& c : named) EXPECT_EQ(FoldCharToCp437(c.glyph), c.stand_in);
  EXPECT_EQ(FoldCharToCp437(U'\t'), '\t');
  EXPECT_EQ(FoldUtf8ToCp437("\xE2\x80\xA2 Archivos \xE2\x98\xBA \xE2\x99\xAA \xE2\x86\x92"),
            "* Archivos o * >");
}

TEST(Cp437Test, FoldCountsWhatItChanged) {
  struct CountCase {
    std::string utf8;
    std::size_t folded;
    std::size_t replaced;
  };
  const CountCase cases[] = {
      {"Pe\xC3\xB1"
       "arol ?",
       0, 0},                                             // its own bytes, "?" included
      {"\xC3\x81lvaro \xE2\x80\x94 \xE2\x80\xA2", 3, 0},  // a base letter, a dash, a stand-in
      {"A\xCC\x81", 1, 0},                                // a combining accent dropped
      {"5 \xE2\x82\xAC x\xFF\xC3", 0, 3},                 // no byte, a malformed byte, cut short
  };
  for (const CountCase& c : cases) {
    FoldCounts counts{.folded = 1, .replaced = 1};  // added to
    FoldUtf8ToCp437(c.utf8, &counts);
    EXPECT_EQ(counts.folded, c.folded + 1) << c.utf8;
    EXPECT_EQ(counts.replaced, c.replaced + 1) << c.utf8;
  }
}

TEST(Cp437Test, Utf8OfConsoleText) {
  EXPECT_EQ(Cp437ToUtf8("\xFE Hola\xA4\n"), "■ Holañ\n");
  EXPECT_EQ(Cp437ToUtf8("\xCD\xBA\xB1\r\t"), "═║▒\r\t");
  EXPECT_EQ(Cp437ToUtf8(std::string("a\0b", 3)), std::string("a\0b", 3));
}

struct DecodeCase {
  std::string bytes;
  Utf8Step step;
  char32_t code_point;  // for kChar
  std::size_t used;     // for kChar and kInvalid
};

TEST(Cp437Test, DecodeUtf8Step) {
  const DecodeCase cases[] = {
      {"A", Utf8Step::kChar, U'A', 1},
      {"ñx", Utf8Step::kChar, U'ñ', 2},
      {"■", Utf8Step::kChar, U'■', 3},
      {"\xF0\x9F\x98\x80", Utf8Step::kChar, U'\U0001F600', 4},
      {"\xF4\x8F\xBF\xBF", Utf8Step::kChar, U'\U0010FFFF', 4},
      {"\xC3", Utf8Step::kIncomplete, 0, 0},
      {"\xE2\x96", Utf8Step::kIncomplete, 0, 0},
      {"\xF0\x9F\x98", Utf8Step::kIncomplete, 0, 0},
      {"\x80", Utf8Step::kInvalid, 0, 1},              // lone continuation
      {"\xC0\x80", Utf8Step::kInvalid, 0, 1},          // overlong NUL
      {"\xE0\x80\x80", Utf8Step::kInvalid, 0, 1},      // overlong
      {"\xE0\x80", Utf8Step::kInvalid, 0, 1},          // overlong, seen early
      {"\xED\xA0\x80", Utf8Step::kInvalid, 0, 1},      // surrogate
      {"\xF4\x90\x80\x80", Utf8Step::kInvalid, 0, 1},  // above U+10FFFF
      {"\xF5\x80\x80\x80", Utf8Step::kInvalid, 0, 1},
      {"\xC3\x41", Utf8Step::kInvalid, 0, 1},  // broken by an ASCII byte
      {"\xFF", Utf8Step::kInvalid, 0, 1},
  };
  for (const DecodeCase& c : cases) {
    char32_t code_point = 0;
    std::size_t used = 0;
    const Utf8Step step = DecodeUtf8Step(c.bytes, &code_point, &used);
    EXPECT_EQ(step, c.step) << testing::PrintToString(c.bytes);
    if (c.step == Utf8Step::kChar) {
      EXPECT_EQ(code_point, c.code_point);
    }
    if (c.step != Utf8Step::kIncomplete) {
      EXPECT_EQ(used, c.used);
    }
  }
}

TEST(Cp437Test, AppendUtf8DecodesBack) {
  for (const char32_t code_point :
       {char32_t{0x7F}, char32_t{0x80}, char32_t{0x7FF}, char32_t{0x800}, char32_t{0xFFFF},
        char32_t{0x10000}, char32_t{0x10FFFF}}) {
    std::string bytes;
    AppendUtf8(code_point, &bytes);
    char32_t decoded = 0;
    std::size_t used = 0;
    ASSERT_EQ(DecodeUtf8Step(bytes, &decoded, &used), Utf8Step::kChar);
    EXPECT_EQ(decoded, code_point);
    EXPECT_EQ(used, bytes.size());
  }
}

}  // namespace
}  // namespace platform
