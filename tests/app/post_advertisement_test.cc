#include "app/post_advertisement.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app_test_support.h"
#include "testing/mem_env.h"

namespace app {
namespace {

using test_doubles::FileOp;
using test_doubles::MemEnv;
using testing_support::SampleConfig;

std::string Lines(int count, const std::string& prefix, const std::string& end) {
  std::string text;
  for (int i = 1; i <= count; ++i) {
    text += prefix;
    text += std::to_string(i);
    text += end;
  }
  return text;
}

std::vector<std::string> Numbered(int count, const std::string& prefix) {
  std::vector<std::string> lines;
  for (int i = 1; i <= count; ++i) lines.push_back(prefix + std::to_string(i));
  return lines;
}

class CompositionTest : public testing::Test {
 protected:
  void SetUp() override {
    env.AddDirectory("/bbs");
    ASSERT_EQ(env.SetCurrentDirectory("/bbs"), platform::kOk);
    env.SetNow({2024, 4, 9, 8, 5, 3, 7});
  }
  void Compose(const std::string& ad_text) {
    env.AddFile("/bbs/AD.TXT", ad_text);
    message = ComposeAdvertisement(env, config);
  }
  MemEnv env;
  ConfigRecord config = SampleConfig();
  posting::Message message;
};

struct LinesCase {
  const char* name;
  std::string file;
  std::vector<std::string> lines;  // the advertisement lines, without their CR
};

// Names the case in test listings.
void PrintTo(const LinesCase& c, std::ostream* os) { *os << c.name; }

class AdvertisementLinesTest : public CompositionTest,
                               public testing::WithParamInterface<LinesCase> {};

TEST_P(AdvertisementLinesTest, TakesTheLinesAndAddsTearAndOriginLines) {
  const LinesCase& c = GetParam();
  Compose(c.file);
  EXPECT_EQ(message.text, c.lines);
  EXPECT_EQ(message.program_id, "Kavrix 4.1");
  EXPECT_EQ(message.tear_line, "--- Voceral v2.0");
  EXPECT_EQ(message.origin_line, OriginLine(config));
  EXPECT_EQ(env.OpenFileCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Files, AdvertisementLinesTest,
    testing::Values(
        LinesCase{"EmptyFile", "", {}}, LinesCase{"CrLfLines", "Hola\r\nBBS\r\n", {"Hola", "BBS"}},
        LinesCase{"CrOnlyLines", "Hola\rBBS\r", {"Hola", "BBS"}},
        LinesCase{"LastLineWithoutLineEnd", "uno\r\ndos", {"uno", "dos"}},
        LinesCase{"EmptyLines", "\r\n\r\nfin\r\n", {"", "", "fin"}},
        LinesCase{"OnlyOneLineFeedAfterCrIsSkipped", "a\r\r\n\nb", {"a", "", "\nb"}},
        LinesCase{"LineFeedOnlyIsOneLine", "uno\ndos\ntres\n", {"uno\ndos\ntres\n"}},
        LinesCase{
            "LineFeedOnlyCutTo79", Lines(30, "ln", "\n"), {Lines(30, "ln", "\n").substr(0, 79)}},
        LinesCase{"LongLineCutTo79",
                  std::string(100, 'x') + "\r\nnext\r\n",
                  {std::string(79, 'x'), "next"}},
        LinesCase{"LineOf79Kept", std::string(79, 'y') + "\r\n", {std::string(79, 'y')}},
        LinesCase{"CtrlZInsideALine", "uno\r\ndos\x1Atres\r\ncuatro\r\n", {"uno", "dos"}},
        LinesCase{"CtrlZAtLineStart",
                  "uno\r\n\x1A"
                  "dos\r\n",
                  {"uno"}},
        LinesCase{"CtrlZFirst", "\x1Anada", {}},
        LinesCase{"LineEndAcrossReadBlocks",
                  std::string(16 * 1024 - 1, 'x') + "\r\ny",
                  {std::string(79, 'x'), "y"}},
        LinesCase{"LineTextAcrossReadBlocks",
                  std::string(16 * 1024 - 22, 'x') + "\r\n" + std::string(10, 'a') +
                      std::string(90, 'b') + "\r\nz",
                  {std::string(79, 'x'), std::string(10, 'a') + std::string(69, 'b'), "z"}},
        LinesCase{"CodePage437BytesKept",
                  "\xA4"
                  "and\xFE\xCD\r\n",
                  {"\xA4"
                   "and\xFE\xCD"}},
        LinesCase{"Exactly98Lines", Lines(98, "linea ", "\r\n"), Numbered(98, "linea ")},
        LinesCase{"150LinesKeepThe98First", Lines(150, "linea ", "\r\n"), Numbered(98, "linea ")}),
    [](const testing::TestParamInfo<LinesCase>& info) { return std::string(info.param.name); });

TEST_F(CompositionTest, NothingAfterThe98thLineIsRead) {
  // 98 short lines, then a megabyte that must not be read.
  Compose(Lines(98, "l", "\r\n") + std::string(1 << 20, 'z'));
  int reads = 0;
  for (const test_doubles::OpRecord& op : env.Ops()) reads += op.op == FileOp::kRead ? 1 : 0;
  EXPECT_LE(reads, 2);
}

TEST_F(CompositionTest, FillsTheHeaderFromTheConfigurationAndTheClock) {
  config.Zone = 300;  // kept whole: a format with an 8-bit zone cuts it
  Compose("ad\r\n");

  posting::Message expected;
  expected.to = "Todos";
  expected.subject = "Visite nuestro BBS";
  expected.board = 5;
  expected.from = "Sysop Ramirez";
  expected.date = "04-09-24";
  expected.time = "08:05";
  expected.orig = {300, 900, 12};
  expected.dest = {300, 900, 12};
  expected.attributes = 96;
  expected.program_id = "Kavrix 4.1";
  expected.text = {"ad"};
  expected.tear_line = "--- Voceral v2.0";
  expected.origin_line = " * Origin: >>> Voceral v2.0 By Zarko Velun <<< (300:900/12)";
  EXPECT_EQ(message, expected);
}

TEST_F(CompositionTest, OverlongStoredTextsAreClamped) {
  config.FromName.bytes.fill('F');
  config.FromName.bytes[0] = 250;  // above the maximum of 35
  config.Subject.bytes.fill('S');
  config.Subject.bytes[0] = 255;
  Compose("");
  EXPECT_EQ(message.from, std::string(35, 'F'));
  EXPECT_EQ(message.subject, std::string(72, 'S'));
}

struct OriginCase {
  std::uint16_t zone, net, node;
  std::string line;
};

TEST(OriginLine, ShowsTheFullAddress) {
  const std::string prefix = " * Origin: >>> Voceral v2.0 By Zarko Velun <<< (";
  const OriginCase cases[] = {
      {2, 341, 7, prefix + "2:341/7)"},
      {65535, 65535, 65535, prefix + "65535:65535/65535)"},
      {0, 0, 0, prefix + "0:0/0)"},
      {300, 1, 2, prefix + "300:1/2)"},
  };
  for (const OriginCase& c : cases) {
    ConfigRecord config;
    config.Zone = c.zone;
    config.Net = c.net;
    config.Node = c.node;
    EXPECT_EQ(OriginLine(config), c.line);
  }
  ConfigRecord fido;
  fido.Zone = 2;
  fido.Net = 341;
  fido.Node = 7;
  EXPECT_EQ(OriginLine(fido).size(), 56u);
  ConfigRecord largest;
  largest.Zone = largest.Net = largest.Node = 65535;
  EXPECT_EQ(OriginLine(largest).size(), 66u);
}

// A board's own origin text replaces the program's; the address stays, and
// the text is cut so that the line keeps to 79 characters.
TEST(OriginLine, TakesTheBoardsTextAndKeepsTo79Characters) {
  struct Case {
    const char* name;
    std::string text;
    std::uint16_t zone, net, node;
    std::string line;
  };
  const std::string cueva = "La Cueva BBS - telnet://cueva.example";
  const Case cases[] = {
      {"Fits", cueva, 4, 341, 7, " * Origin: " + cueva + " (4:341/7)"},
      {"CutToTheLongestAddress", std::string(70, 'x'), 65535, 65535, 65535,
       " * Origin: " + std::string(48, 'x') + " (65535:65535/65535)"},
      {"ExactlyFits", std::string(58, 'y'), 4, 341, 7,
       " * Origin: " + std::string(58, 'y') + " (4:341/7)"},
      {"SpacesAtTheCutDropped", std::string(55, 'z') + "   tail", 4, 341, 7,
       " * Origin: " + std::string(55, 'z') + " (4:341/7)"},
  };
  for (const Case& c : cases) {
    ConfigRecord config;
    config.Zone = c.zone;
    config.Net = c.net;
    config.Node = c.node;
    const std::string line = OriginLine(config, c.text);
    EXPECT_EQ(line, c.line) << c.name;
    EXPECT_LE(line.size(), kMaxOriginLine) << c.name;
  }
}

TEST(OriginText, IsTheVariablesTextAsCodePage437) {
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, kOriginText},
      {"", kOriginText},
      {"   ", kOriginText},
      {"  La Cueva BBS  ", "La Cueva BBS"},
      {"Se\xC3\xB1or \xC3\x81guila \xE2\x80\x94 BBS", "Se\xA4or Aguila - BBS"},  // UTF-8
      {"Se\xA4or", "Se\xA4or"},                                                  // code page 437
      {"a\rb\nc\x01"
       "d\x7F",
       "a?b?c?d?"},  // no line break or kludge mark inside
  };
  for (const auto& [value, text] : cases) {
    MemEnv env;
    if (value) env.SetEnv(kOriginVariable, *value);
    EXPECT_EQ(OriginText(env), text) << value.value_or("(unset)");
  }
}

TEST_F(CompositionTest, TheOriginLineCarriesTheBoardsText) {
  env.SetEnv("VOCERAL_ORIGIN", "La Cueva BBS - telnet://cueva.example");
  Compose("Hola\r\n");
  EXPECT_EQ(message.origin_line,
            " * Origin: La Cueva BBS - telnet://cueva.example (" + std::to_string(config.Zone) +
                ":" + std::to_string(config.Net) + "/" + std::to_string(config.Node) + ")");
}

struct ReadFailureCase {
  const char* name;
  test_doubles::Fault fault;
  platform::DosError expected_code;
};

// Names the case in test listings.
void PrintTo(const ReadFailureCase& c, std::ostream* os) { *os << c.name; }

class AdvertisementReadFailureTest : public CompositionTest,
                                     public testing::WithParamInterface<ReadFailureCase> {};

TEST_P(AdvertisementReadFailureTest, IsFatalWithTheErrorNumber) {
  env.AddFile("/bbs/AD.TXT", std::string(20000, 'a') + "\r\nb\r\n");  // two reads
  env.InjectFault(GetParam().fault);
  platform::DosError code = platform::kOk;
  try {
    static_cast<void>(ComposeAdvertisement(env, config));
  } catch (const platform::FatalIoError& e) {
    code = e.code();
  }
  EXPECT_EQ(code, GetParam().expected_code);
  EXPECT_EQ(env.OpenFileCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, AdvertisementReadFailureTest,
    testing::Values(ReadFailureCase{"OpenDenied",
                                    {FileOp::kOpen, "AD.TXT", 1, platform::kAccessDenied, {}},
                                    platform::kAccessDenied},
                    ReadFailureCase{"OpenNotFound",
                                    {FileOp::kOpen, "AD.TXT", 1, platform::kFileNotFound, {}},
                                    platform::kFileNotFound},
                    ReadFailureCase{"FirstReadFails",
                                    {FileOp::kRead, "AD.TXT", 1, platform::kReadFault, {}},
                                    platform::kReadFault},
                    ReadFailureCase{"SecondReadFails",
                                    {FileOp::kRead, "AD.TXT", 2, platform::kReadFault, {}},
                                    platform::kReadFault},
                    ReadFailureCase{"CloseFails",
                                    {FileOp::kClose, "AD.TXT", 1, platform::kInvalidHandle, {}},
                                    platform::kInvalidHandle}),
    [](const testing::TestParamInfo<ReadFailureCase>& info) {
      return std::string(info.param.name);
    });

}  // namespace
}  // namespace app
