// PostMsgArea: the stored message byte for byte (every header field at its
// offset, read by the tests' own reader), the number and the name a posting
// takes among other tools' files, the exclusive creation, the areas it
// refuses with nothing left behind, the journal of a killed run, and the
// choice of format by name.
#include "msg/post_msg.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "formats/format_table.h"
#include "msg/records.h"
#include "posting/journal.h"
#include "tests/msg/msg_fixture.h"

namespace msg {
namespace {

using test_doubles::FileOp;
using test_support::kAreaDir;
using test_support::kAreaName;
using test_support::kClockSeconds;
using test_support::MsgPostTest;
using test_support::ReadStored;

std::string AsString(const std::vector<std::uint8_t>& bytes) {
  return {bytes.begin(), bytes.end()};
}

std::string Stored(const std::string& name_prefix = "") {
  std::string bytes(190, '\0');
  bytes.replace(0, name_prefix.size(), name_prefix);
  return bytes + "text\r";
}

TEST_F(MsgPostTest, StoresEveryHeaderFieldAtItsOffsetAndTheTextWithItsKludges) {
  message_.orig = {3, 400, 7};
  message_.dest = {5, 600, 9};
  message_.msgid_serial = 0x9b52aa72;
  ASSERT_EQ(Post(), posting::kPosted) << platform::DescribeFailure(result_.reason);
  EXPECT_EQ(result_.number, 2u);
  const std::map<std::string, std::string> area = Area();
  ASSERT_EQ(area.size(), 1u);
  ASSERT_TRUE(area.contains("2.msg"));
  const test_support::ReadMessage m = ReadStored(area.at("2.msg"));
  EXPECT_EQ(m.from, "Voceral Sysop");
  EXPECT_EQ(m.to, "All");
  EXPECT_EQ(m.subject, "Visit our board");
  EXPECT_EQ(m.date_time, "14 Mar 26  09:30:15");
  const std::map<int, std::uint16_t> numbers = {
      {164, 0},       // timesRead
      {166, 9},       // destNode
      {168, 7},       // origNode
      {170, 0},       // cost
      {172, 400},     // origNet
      {174, 600},     // destNet
      {176, 5},       // destZone
      {178, 3},       // origZone
      {180, 0},       // destPoint
      {182, 0},       // origPoint
      {184, 0},       // replyTo
      {186, 0x0100},  // Attribute: LOCAL, SENT clear
      {188, 0},       // nextReply
  };
  EXPECT_EQ(m.numbers, numbers);
  EXPECT_EQ(m.text,
            "\x01MSGID: 3:400/7 9b52aa72"
            "\r\x01PID: Kavrix 4.1\r\x01"
            "CHRS: CP437 2\r\x01TZUTC: -0300\r"
            "Call us today\r24 hours\r--- Voceral v2.0\r"
            " * Origin: >>> Voceral v2.0 By Zarko Velun <<< (2:100/7)\r");
  EXPECT_TRUE(m.ends_in_nul);
  EXPECT_TRUE(Traced("Board # 5 not used: a *.MSG area is a single area"));
  ExpectCleanExit();
}

TEST_F(MsgPostTest, NamesAreCutToTheirFieldsLessTheirNul) {
  message_.from = std::string(50, 'f');
  message_.subject = std::string(90, 's');
  message_.program_id.clear();
  ASSERT_EQ(Post(), posting::kPosted);
  const std::string bytes = Area().at("2.msg");
  const test_support::ReadMessage m = ReadStored(bytes);
  EXPECT_EQ(m.from, std::string(35, 'f'));
  EXPECT_EQ(m.subject, std::string(71, 's'));
  EXPECT_EQ(bytes[35], '\0');
  EXPECT_EQ(bytes[143], '\0');
  EXPECT_EQ(m.text.find("PID"), std::string::npos);
}

struct NumberCase {
  const char* what;
  std::vector<std::string> present;
  std::string expected;
};

class MsgNumberTest : public ::testing::TestWithParam<NumberCase>,
                      public test_support::MsgPosting {};

TEST_P(MsgNumberTest, TakesOneMoreThanTheHighestInTheDirectorysLetterCase) {
  for (const std::string& name : GetParam().present) {
    if (name.back() == '/') {
      env_.AddDirectory(kAreaDir + name.substr(0, name.size() - 1));
    } else {
      AddMessage(name, Stored());
    }
  }
  const std::map<std::string, std::string> before = Area();
  ASSERT_EQ(Post(), posting::kPosted) << platform::DescribeFailure(result_.reason);
  std::map<std::string, std::string> after = Area();
  ASSERT_TRUE(after.contains(GetParam().expected)) << after.rbegin()->first;
  after.erase(GetParam().expected);
  EXPECT_EQ(after, before);  // nothing else touched
}

INSTANTIATE_TEST_SUITE_P(
    Areas, MsgNumberTest,
    ::testing::Values(
        NumberCase{"empty: 1.MSG is left for the high-water mark", {}, "2.msg"},
        NumberCase{"only the high-water mark", {"1.msg"}, "2.msg"},
        NumberCase{
            "gaps and other names", {"1.msg", "7.msg", "3.msg", "notes.msg", "7.txt"}, "8.msg"},
        NumberCase{"upper case kept", {"1.MSG", "12.MSG"}, "13.MSG"},
        NumberCase{"the highest one's case", {"40.MSG", "41.msg"}, "42.msg"},
        NumberCase{"leading zeros", {"0099.msg"}, "100.msg"},
        NumberCase{"a directory of a message's name counts", {"5.msg", "9.msg/"}, "10.msg"},
        NumberCase{"names no 8.3 name holds do not count",
                   {"4.msg", "123456789.msg", "99999999999.MSG", "-3.msg", "1e5.msg", ".msg"},
                   "5.msg"},
        NumberCase{"0.MSG", {"0.msg"}, "2.msg"}),
    [](const ::testing::TestParamInfo<NumberCase>& info) {
      std::string name;
      for (const char c : std::string(info.param.what)) name += std::isalnum(c) ? c : '_';
      return name;
    });

TEST_F(MsgPostTest, ANameTakenMeanwhileMovesOnToTheNextNumber) {
  AddMessage("3.msg", Stored());
  // Another tosser creates 4.msg between the listing and the creation.
  env_.InjectFault({FileOp::kCreate, "4.msg", 1, platform::kFileExists, {}});
  ASSERT_EQ(Post(), posting::kPosted) << platform::DescribeFailure(result_.reason);
  EXPECT_EQ(result_.number, 5u);
  EXPECT_TRUE(Area().contains("5.msg"));
  EXPECT_FALSE(Area().contains("4.msg"));
  EXPECT_TRUE(Traced("Taken 4.msg"));
}

TEST_F(MsgPostTest, AnAreaAtTheLastNumberIsRefused) {
  AddMessage("99999999.msg", Stored());
  EXPECT_EQ(Post(), posting::kInfoFailed);
  EXPECT_EQ(Area().size(), 1u);
  ExpectCleanExit();
}

TEST_F(MsgPostTest, AMissingDirectoryIsRefusedWithItsReason) {
  EXPECT_EQ(Post("\\BBS\\ECHO\\NONE\\*.MSG"), posting::kInfoFailed);
  EXPECT_EQ(result_.reason.detail, "falta el directorio del area");
  EXPECT_EQ(env_.FilePaths(), std::vector<std::string>{});
}

TEST_F(MsgPostTest, AFailedPostingRemovesTheFileItCreated) {
  AddMessage("6.msg", Stored());
  env_.InjectFault({FileOp::kWrite, "7.msg", 1, platform::kWriteFault, {}});
  EXPECT_EQ(Post(), posting::kTextFailed);
  EXPECT_EQ(Area(), (std::map<std::string, std::string>{{"6.msg", Stored()}}));
  ExpectCleanExit();
}

TEST_F(MsgPostTest, AFileFoundNotEmptyUnderTheLockIsNotWrittenOver) {
  // A planted journal naming a message another program has written since.
  const std::string other = Stored("Other Program");
  AddMessage("4.msg", other);
  posting::Journal journal;
  journal.entries.push_back({"4.msg", 0, 0, {}, {'x'}});
  const std::vector<std::uint8_t> bytes = posting::EncodeJournal(journal);
  env_.AddFile(kAreaDir + "4.mjn", bytes);
  EXPECT_NE(Post(), posting::kPosted);
  EXPECT_EQ(Area().at("4.msg"), other);
}

// The journal a run leaves when it is killed right after its write: the
// next run rolls the file back and posts into it.
TEST_F(MsgPostTest, TheNextRunRecoversAKilledRunsFileAndPostsIntoIt) {
  AddMessage("1.msg", Stored());
  test_support::MsgPosting killed;
  killed.env_.AddFile(kAreaDir + "1.msg", Stored());
  ASSERT_EQ(killed.Post(), posting::kPosted);
  const std::string whole = killed.Area().at("2.msg");
  posting::Journal journal;
  journal.entries.push_back({"2.msg", 0, 0, {}, {whole.begin(), whole.end()}});
  // What the kill left: half the message and the journal.
  AddMessage("2.msg", whole.substr(0, 100));
  env_.AddFile(kAreaDir + "2.mjn", posting::EncodeJournal(journal));
  ASSERT_EQ(Post(), posting::kPosted) << platform::DescribeFailure(result_.reason);
  EXPECT_TRUE(Traced("Journal 2.mjn names 2.msg"));
  EXPECT_TRUE(Traced("Interrupted update rolled back"));
  EXPECT_EQ(result_.number, 2u);
  const std::map<std::string, std::string> area = Area();
  EXPECT_EQ(area.size(), 2u);
  EXPECT_EQ(area.at("2.msg"), whole);
  ExpectCleanExit();
}

// A kill in the journal's own writing leaves it empty: its name still tells
// the next run which file to take over, and that run posts into it.
TEST_F(MsgPostTest, AJournalCutShortBeforeItsFirstByteStillNamesItsMessage) {
  AddMessage("3.msg", Stored());
  AddMessage("4.msg", "");
  AddMessage("4.mjn", "");
  ASSERT_EQ(Post(), posting::kPosted) << platform::DescribeFailure(result_.reason);
  EXPECT_TRUE(Traced("Journal incomplete, removed"));
  EXPECT_EQ(result_.number, 4u);
  EXPECT_EQ(Area().size(), 2u);
  EXPECT_EQ(ReadStored(Area().at("4.msg")).from, "Voceral Sysop");
  ExpectCleanExit();
}

// Another run still writes its message (it holds the file's lock): its
// journal is left to it, and this posting takes the next number.
TEST_F(MsgPostTest, AJournalOfAWriterAtWorkIsLeftToIt) {
  AddMessage("3.msg", "");
  AddMessage("3.mjn", "");
  env_.HoldForeignLock(kAreaDir + "3.msg", 0, 1);
  ASSERT_EQ(Post(), posting::kPosted) << platform::DescribeFailure(result_.reason);
  EXPECT_EQ(result_.number, 4u);
  EXPECT_TRUE(Traced("Journal 3.mjn of a posting at work"));
  EXPECT_EQ(Area().at("3.msg"), "");
  EXPECT_TRUE(Area().contains("3.mjn"));
}

struct PlantedJournalCase {
  const char* what;
  std::string journal;  // its name
  std::string named;    // the file its entry names
  bool posts;           // into a new file, the journal left alone
};

class MsgPlantedJournalTest : public ::testing::TestWithParam<PlantedJournalCase>,
                              public test_support::MsgPosting {};

// A journal takes over only its own message, and its recovery touches
// nothing but that file: an entry naming any other is kept as foreign.
TEST_P(MsgPlantedJournalTest, TouchesNothingButItsOwnMessage) {
  env_.AddFile("/bbs/echo/victim.msg", "precious");
  AddMessage("notes.txt", "precious");
  AddMessage("4.msg", Stored("Tosser"));
  posting::Journal journal;
  journal.entries.push_back({GetParam().named, 0, 0, {}, {'x'}});
  AddMessage(GetParam().journal, AsString(posting::EncodeJournal(journal)));
  const std::uint16_t status = Post();
  EXPECT_EQ(status == posting::kPosted, GetParam().posts) << status;
  EXPECT_EQ(env_.FileContents("/bbs/echo/victim.msg"), "precious");
  EXPECT_EQ(Area().at("notes.txt"), "precious");
  EXPECT_EQ(Area().at("4.msg"), Stored("Tosser"));
  EXPECT_TRUE(Area().contains(GetParam().journal));
  EXPECT_EQ(Area().contains("5.msg"), GetParam().posts);
}

INSTANTIATE_TEST_SUITE_P(
    Names, MsgPlantedJournalTest,
    ::testing::Values(PlantedJournalCase{"outside", "4.mjn", "..\\victim.msg", false},
                      PlantedJournalCase{"not a message", "4.mjn", "notes.txt", false},
                      PlantedJournalCase{"another message", "4.mjn", "2.msg", false},
                      PlantedJournalCase{"no message of its number", "9.mjn", "9.msg", true},
                      PlantedJournalCase{"other digits", "004.mjn", "4.msg", true}));

TEST(MsgNames, TheTableTakesStarDotMsgInAnyCaseAndStoresItAsTyped) {
  for (const char* name : {"\\BBS\\ECHO\\ADS\\*.MSG", "/bbs/echo/ads/*.msg", "*.Msg"}) {
    EXPECT_TRUE(NamesMsgArea(name)) << name;
    EXPECT_STREQ(formats::FormatOf(name).label, "*.MSG") << name;
    EXPECT_TRUE(formats::FormatOf(name).names_a_file);
  }
  for (const char* name : {"\\BBS\\ECHO\\ADS\\", "\\BBS\\1.MSG", "\\BBS\\X*.MSG", "*.MSG\\"}) {
    EXPECT_FALSE(NamesMsgArea(name)) << name;
  }
  EXPECT_EQ(AreaDirectory("\\BBS\\ECHO\\ADS\\*.MSG"), "\\BBS\\ECHO\\ADS\\");
  EXPECT_EQ(AreaDirectory("*.MSG"), "");
}

}  // namespace
}  // namespace msg
