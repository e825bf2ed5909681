// The *.MSG listing: every message in number order with its fields, kludges
// and text; the faults of damaged files; a journal left by a killed run.
#include "msg/dump/base_dump.h"

#include <gtest/gtest.h>

#include <string>

#include "posting/journal.h"
#include "tests/msg/msg_fixture.h"

namespace msg {
namespace {

using test_support::kAreaName;
using test_support::MsgPostTest;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST_F(MsgPostTest, ListsEveryMessageWithItsFieldsKludgesAndText) {
  // A header of zeros and a lone NUL make a valid message with empty text. As 10 is then the
  // highest number in the area, the posting is stored as 11.msg and the listing has two messages
  // to put in order.
  AddMessage("10.msg", std::string(190, '\0') + '\0');
  ASSERT_EQ(Post(), posting::kPosted);
  std::string out;
  EXPECT_TRUE(DumpArea(env_, kAreaName, &out)) << out;
  EXPECT_LT(out.find("Message 10.msg"), out.find("Message 11.msg")) << out;
  // The names, date and kludges come from the posted message, since 10.msg holds only zeros; 256
  // is the LOCAL bit, 0x0100.
  for (const char* part :
       {"2 messages", "From    : \"Voceral Sysop\" 2:100/7.0", "To      : \"All\" 2:100/0.0",
        "Subject : \"Visit our board\"", "Date    : \"14 Mar 26  09:30:15\"",
        "Attr    : 256 LOCAL\n", "Kludge  : PID: Kavrix 4.1", "Kludge  : TZUTC: -0300",
        "Kludge  : MSGID: 2:100/7 ", "    | Call us today\n    | 24 hours\n    | --- Voceral",
        "Consistent."}) {
    EXPECT_TRUE(Contains(out, part)) << part << "\n" << out;
  }
}

constexpr char kJournalVerdict[] =
    "Journal: 4.mjn beside it: an update was interrupted; the next posting run rolls it back";

TEST_F(MsgPostTest, NamesTheFaultsOfDamagedFilesAndAJournal) {
  AddMessage("2.msg", "short");
  // The header is complete at 190 bytes, so this file gets past the length check and fails only on
  // its unterminated text.
  AddMessage("3.msg", std::string(190, 'x') + "no end");
  AddMessage("4.msg", "");
  env_.AddDirectory(test_support::kAreaDir + "5.msg");
  posting::Journal journal;
  // The entry names the message whose number the journal's own name carries, 4.mjn for 4.msg.
  journal.entries.push_back({"4.msg", 0, 0, {}, {'x', 'y'}});
  env_.AddFile(test_support::kAreaDir + "4.mjn", posting::EncodeJournal(journal));
  std::string out;
  // False still comes with a filled listing: one damaged file does not stop the others from being
  // reported.
  EXPECT_FALSE(DumpArea(env_, kAreaName, &out));
  for (const char* part :
       {"2.msg: 5 bytes, shorter than the 190-byte header", "3.msg: text without its closing NUL",
        "Message 4.msg\n  empty: no message", "5.msg: a directory, not a message",
        kJournalVerdict}) {
    EXPECT_TRUE(Contains(out, part)) << part << "\n" << out;
  }
}

TEST_F(MsgPostTest, AMissingDirectoryIsAListingError) {
  // The fixture creates only the ads directory, so this area cannot be listed and the call throws
  // instead of returning false.
  std::string out;
  EXPECT_THROW(DumpArea(env_, "\\NONE\\*.MSG", &out), posting::ListingError);
}

}  // namespace
}  // namespace msg
