// The advertisement's bytes as message lines: line ends by host, UTF-8
// converted to code page 437, everything else byte for byte.
#include "app/advertisement_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/mem_env.h"

namespace app {
namespace {

using Lines = std::vector<std::string>;

struct DecodeCase {
  const char* name;
  std::string bytes;
  Lines dos;    // a line feed alone is an ordinary character (Windows)
  Lines posix;  // a line feed alone ends a line too (Linux)
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class DecodeTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTest, GivesTheLinesOfEachHost) {
  const DecodeCase& c = GetParam();
  EXPECT_EQ(DecodeAdvertisement(c.bytes, false), c.dos);
  EXPECT_EQ(DecodeAdvertisement(c.bytes, true), c.posix);
}

const std::string kLong100(100, 'x');

INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeTest,
    testing::Values(
        DecodeCase{"CrLf", "uno\r\ndos\r\n", {"uno", "dos"}, {"uno", "dos"}},
        DecodeCase{"CrAlone", "uno\rdos", {"uno", "dos"}, {"uno", "dos"}},
        DecodeCase{"LfAlone", "uno\ndos\n", {"uno\ndos\n"}, {"uno", "dos"}},
        DecodeCase{"LfCrIsTwoEndsOnLinux", "a\n\rb", {"a\n", "b"}, {"a", "", "b"}},
        DecodeCase{"EmptyLinesKept", "a\r\n\r\nb", {"a", "", "b"}, {"a", "", "b"}},
        DecodeCase{"CtrlZEnds",
                   "a\r\nb\x1A"
                   "c\r\n",
                   {"a", "b"},
                   {"a", "b"}},
        DecodeCase{"Empty", "", {}, {}},
        DecodeCase{
            "LongLineCut", kLong100 + "\nz", {std::string(79, 'x')}, {std::string(79, 'x'), "z"}},
        // Code page 437 bytes that are no valid UTF-8 stay as they are.
        DecodeCase{
            "Cp437Accents", "Ni\xA4o \x82\xFE\r\n", {"Ni\xA4o \x82\xFE"}, {"Ni\xA4o \x82\xFE"}},
        // Valid UTF-8 with a multi-byte character: converted.
        DecodeCase{"Utf8",
                   "Ni\xC3\xB1o \xC3\xA9\xE2\x96\xA0\n",
                   {"Ni\xA4o \x82\xFE\n"},
                   {"Ni\xA4o \x82\xFE"}},
        DecodeCase{"Utf8FoldsAndMarksTheRest",
                   "\xC3\x81lvarez \xE2\x82\xAC 5\r\n",
                   {"Alvarez ? 5"},
                   {"Alvarez ? 5"}},
        // 79 characters, not 79 bytes.
        DecodeCase{"Utf8CutToCharacters",
                   std::string(40, 'a') +
                       [] {
                         std::string s;
                         for (int i = 0; i < 50; ++i) s += "\xC3\xB1";
                         return s;
                       }(),
                   {std::string(40, 'a') + std::string(39, '\xA4')},
                   {std::string(40, 'a') + std::string(39, '\xA4')}},
        DecodeCase{"Utf8QuotesAndDecomposedAccents",
                   "\xE2\x80\x9CSe\xC3\xB1or\xE2\x80\x9D \xE2\x80\x94 A\xCC\x81\r\n",
                   {"\"Se\xA4or\" - A"},
                   {"\"Se\xA4or\" - A"}},
        DecodeCase{"ByteOrderMarkDropped", "\xEF\xBB\xBFHola\r\n", {"Hola"}, {"Hola"}},
        // The mark makes it UTF-8 whatever follows: a malformed byte (a code
        // page 437 accent, a character cut short) becomes "?".
        DecodeCase{"ByteOrderMarkWithMalformedBytes",
                   "\xEF\xBB\xBFNi\xA4o \xC3\xB1\r\nfin \xE2\x96",
                   {"Ni?o \xA4", "fin ?"},
                   {"Ni?o \xA4", "fin ?"}},
        // One invalid sequence anywhere: the whole file byte for byte.
        DecodeCase{"MixedIsCp437", "\xC3\xB1 \xA4\r\n", {"\xC3\xB1 \xA4"}, {"\xC3\xB1 \xA4"}},
        DecodeCase{"AsciiOnlyUnchanged", "plain\r\n", {"plain"}, {"plain"}}),
    [](const testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

TEST(DecodeAdvertisement, TakesAtMost98Lines) {
  std::string bytes;
  for (int i = 0; i < 150; ++i) bytes += std::to_string(i) + "\n";
  const Lines lines = DecodeAdvertisement(bytes, true);
  ASSERT_EQ(lines.size(), 98u);
  EXPECT_EQ(lines.back(), "97");
}

// What the reader keeps decodes as the whole file does, and it stops at the
// 98th line end, at a Ctrl-Z, and skips what no line can use.
TEST(ReadAdvertisementText, KeepsWhatTheDecodingUses) {
  std::string utf8_line;
  for (int i = 0; i < 200; ++i) utf8_line += "\xE2\x96\xA0";  // 600 bytes, 200 characters
  std::string many;
  for (int i = 0; i < 200; ++i) many += "l" + std::to_string(i) + "\r\n";
  const std::string files[] = {
      utf8_line + "\r\nfin\r\n",
      std::string(50000, '\x82') + "\r\nsecond\r\n",
      many,
      "a\nb\r\nc\x1A" + std::string(40000, 'z'),
      // The over-long UTF-8 line runs across the end of the first 16 KiB read.
      std::string(16300, 'x') + "\r\n" + utf8_line + "\r\nfin\r\n",
  };
  for (const bool lone : {false, true}) {
    for (const std::string& bytes : files) {
      test_doubles::MemEnv env;
      env.AddFile("/AD.TXT", bytes);
      std::unique_ptr<platform::File> file;
      ASSERT_EQ(env.Open("/AD.TXT", platform::kOpenReadOnly, &file), platform::kOk);
      const std::string kept = ReadAdvertisementText(env, *file, lone);
      EXPECT_LE(kept.size(), 2000u);
      EXPECT_EQ(DecodeAdvertisement(kept, lone), DecodeAdvertisement(bytes, lone))
          << bytes.substr(0, 20);
    }
  }
}

TEST(DecodeAdvertisement, NotesWhatItCutFoldedAndTookAsCodePage437) {
  const std::string long_line(85, 'x');
  AdvertisementNotes notes;
  const Lines lines = DecodeAdvertisement(
      "uno\n" + long_line + "\n\xC3\x81rbol \xE2\x82\xAC\n\xE2\x80\xA2 ok\n", true, {}, &notes);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1], std::string(79, 'x'));
  EXPECT_EQ(lines[2], "Arbol ?");
  EXPECT_EQ(lines[3], "* ok");
  EXPECT_TRUE(notes.utf8);
  EXPECT_EQ(notes.first_high_byte_line, 0u);
  ASSERT_EQ(notes.lines.size(), 3u);
  EXPECT_EQ(notes.lines[0].line, 2u);
  EXPECT_TRUE(notes.lines[0].cut);
  EXPECT_EQ(notes.lines[1].line, 3u);
  EXPECT_FALSE(notes.lines[1].cut);
  EXPECT_EQ(notes.lines[1].fold.folded, 1u);
  EXPECT_EQ(notes.lines[1].fold.replaced, 1u);
  EXPECT_EQ(notes.lines[2].fold.folded, 1u);

  // Not UTF-8, bytes above 127: taken as they are, and where noted.
  DecodeAdvertisement("Hola\r\nSe\xF1ores\r\n\xFE\r\n", false, {}, &notes);
  EXPECT_FALSE(notes.utf8);
  EXPECT_EQ(notes.first_high_byte_line, 2u);
  EXPECT_TRUE(notes.lines.empty());
  // Named as code page 437, the same bytes are no surprise.
  DecodeAdvertisement("Se\xF1ores\r\n", false, "CP437", &notes);
  EXPECT_EQ(notes.first_high_byte_line, 0u);
}

TEST(DecodeAdvertisement, ANamedCharacterSetIsConvertedThenFolded) {
  struct Case {
    const char* charset;
    std::string bytes;
    Lines lines;
  };
  const Case cases[] = {
      {"ISO-8859-1", "Se\xF1ores\r\n\xC1rbol\r\n", {"Se\xA4ores", "Arbol"}},
      {"latin1", "\xA7 1\r\n", {"S 1"}},  // a glyph on a control byte: its stand-in
      {"CP437", "Ni\xC3\xB1o \x07\r\n", {"Ni\xC3\xB1o \x07"}},  // byte for byte
      {"ibm-437", "\xFE\r\n", {"\xFE"}},
      // A UTF-8 byte-order mark of a text named UTF-8 is dropped too.
      {"UTF-8",
       "\xEF\xBB\xBF"
       "a\xC3\xB1\r\n",
       {"a\xA4"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeAdvertisement(c.bytes, false, c.charset), c.lines) << c.charset;
  }
}

TEST(CheckAdCharset, RefusesWhatTheHostLacksAndSetsThatMoveAscii) {
  EXPECT_EQ(CheckAdCharset("ISO-8859-15"), std::nullopt);
  EXPECT_EQ(CheckAdCharset("Cp437"), std::nullopt);
  EXPECT_EQ(CheckAdCharset("NO-SUCH-SET"), "juego de caracteres desconocido: NO-SUCH-SET");
  // iconv converts UTF-16 but it moves ASCII; Windows has no code page for it.
  const std::optional<std::string> utf16 = CheckAdCharset("UTF-16LE");
  ASSERT_TRUE(utf16.has_value());
  EXPECT_TRUE(*utf16 == "juego de caracteres que no conserva ASCII: UTF-16LE" ||
              *utf16 == "juego de caracteres desconocido: UTF-16LE")
      << *utf16;
}

TEST(ReadAdvertisementText, TellsWhetherTextFollowsThe98thLine) {
  std::string lines;
  for (int i = 1; i <= 98; ++i) lines += "l" + std::to_string(i) + "\r\n";
  // 97 lines, and a 98th whose carriage return is the last byte of the
  // first 16 KiB read.
  std::string across;
  for (int i = 1; i <= 97; ++i) across += "l" + std::to_string(i) + "\r\n";
  across += std::string(16383 - across.size(), 'x') + "\r\n";
  struct Case {
    const char* name;
    std::string bytes;
    bool lone_line_feed;
    bool more;
  };
  const Case cases[] = {
      {"98 lines", lines, false, false},
      {"98 lines, Unix rule", lines, true, false},
      {"an empty 99th line", lines + "\r\n", true, true},
      {"a 99th line", lines + "x", false, true},
      {"a Ctrl-Z after the 98th",
       lines + "\x1A"
               "junk",
       false, false},
      // The line feed of the 98th line end in a read of its own.
      {"98 lines across a read", across, true, false},
      {"a 99th line after a read", across + "x", true, true},
  };
  for (const Case& c : cases) {
    test_doubles::MemEnv env;
    env.AddFile("/AD.TXT", c.bytes);
    std::unique_ptr<platform::File> file;
    ASSERT_EQ(env.Open("/AD.TXT", platform::kOpenReadOnly, &file), platform::kOk);
    bool more = !c.more;
    ReadAdvertisementText(env, *file, c.lone_line_feed, &more);
    EXPECT_EQ(more, c.more) << c.name;
  }
}

}  // namespace
}  // namespace app
