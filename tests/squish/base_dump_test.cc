// The Squish listing of hudson-dump on MemEnv areas: the listing of a
// posted area, a table of damaged areas each giving its fault, the files it
// cannot read, the journal beside it and the lock it waits for.
#include "squish/dump/base_dump.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "posting/journal.h"
#include "squish/post_msg.h"
#include "testing/mem_env.h"
#include "tests/squish/post_fixture.h"
#include "tests/squish/squish_reader.h"

namespace squish {
namespace {

using Faults = std::vector<std::string>;
using test_reader::AreaBytes;
using test_reader::Put16;
using test_reader::Put32;
using test_reader::U32;
using test_support::kDataName;
using test_support::SquishPosting;

// Matches anywhere in the text, so a test can pin a fragment of a line and leave out the parts
// that vary.
bool Has(const std::string& out, const std::string& part) {
  return out.find(part) != std::string::npos;
}

// Posts one message and then lists the area, so the new message is the third: index records count
// from 0, which makes message 3 index record 2. DumpBase returns true because the verdict is
// consistent.
TEST(SquishDump, ListsTheHeaderEveryMessageItsKludgesAndTextAndTheVerdict) {
  SquishPosting p;
  ASSERT_EQ(p.Post(), posting::kPosted);
  std::string out;
  EXPECT_TRUE(DumpBase(p.env_, kDataName, &out)) << out;
  // Each fragment is searched for on its own, so their order in the listing is not checked. The
  // pieces around "frame at " and after the MSGID address stop short of values this test does not
  // fix.
  for (const std::string& part : {
           std::string("Squish message area \\BBS\\SQUISH\\ADS.SQD\n"),
           std::string("Base header: len 256, sz_sqhdr 28, name \"ADS\"\n"),
           std::string("  messages 3, highest 3, skip 0, high water 0, next UMSGID 4\n"),
           std::string("  max_msg 500, keep_days 30\n"),
           std::string("\nMessage 3 (index record 2), frame at "),
           std::string(", UMSGID 3, hash 0x0000682C\n"),
           std::string("  Attributes: 0x00000100 (local)\n"),
           std::string("  From:       \"Voceral Sysop\" 2:100/7.0\n"),
           std::string("  To:         \"All\" 2:100/0.0\n"),
           std::string("  Subject:    \"Visit our board\"\n"),
           std::string("  Written:    2026-03-14 09:30:14   Arrived: 2026-03-14 09:30:14   UTC "
                       "offset: -180\n"),
           std::string("  FTS date:   \"14 Mar 26  09:30:15\"\n"),
           std::string("    ^AMSGID: 2:100/7 "),
           std::string("    ^APID: Kavrix 4.1\n    ^ACHRS: CP437 2\n    ^ATZUTC: -0300\n"),
           std::string("    | Call us today\n    | 24 hours\n    | --- Voceral v2.0\n"),
           std::string("\nConsistent: 3 message(s)\n"),
       }) {
    EXPECT_TRUE(Has(out, part)) << part << "\n---\n" << out;
  }
}

// One damage may give several faults, so a case passes when at least one of them contains its
// text.
TEST(SquishDump, DamagedAreasGiveTheirFaults) {
  struct Case {
    const char* name;
    std::function<void(AreaBytes&)> damage;
    const char* fault;
  };
  // Offset of the last frame, read from offset 108 of the base header. The sample area has two
  // messages, so this is the frame of message 2.
  const auto last = [](const AreaBytes& a) { return U32(a.sqd, 108); };
  // The offsets follow the layout: the first frame starts at 256, and within a frame the forward
  // link is at +4, the back link at +8 and the type at +24. Index records are 12 bytes, with the
  // frame offset at 0, the UMSGID at 4 and the hash at 8, so 12 and 16 in the index fall in the
  // record of message 2, while 8 is the hash of message 1.
  const std::vector<Case> cases = {
      {"len", [](AreaBytes& a) { Put16(a.sqd, 0, 1); }, "the base header's len is 1"},
      {"sz_sqhdr", [](AreaBytes& a) { Put16(a.sqd, 130, 2); }, "the base header's sz_sqhdr is 2"},
      {"end_frame", [](AreaBytes& a) { Put32(a.sqd, 120, 99999); }, "end_frame 99999 is outside"},
      {"num_msg", [](AreaBytes& a) { Put32(a.sqd, 4, 3); }, "counts 3 message(s), the index has 2"},
      {"partial record", [](AreaBytes& a) { a.sqi += "x"; }, "not a whole number"},
      {"frame id", [&](AreaBytes& a) { a.sqd[last(a)] = 0; }, "message 2: no frame id"},
      {"hash", [](AreaBytes& a) { Put32(a.sqi, 8, 7); }, "message 1: the index keys it by hash"},
      {"umsgid", [](AreaBytes& a) { Put32(a.sqi, 16, 9); }, "message 2: the index says UMSGID 9"},
      {"back link", [&](AreaBytes& a) { Put32(a.sqd, last(a) + 8, 0); },
       "message 2: its frame links back to 0"},
      {"forward link", [](AreaBytes& a) { Put32(a.sqd, 256 + 4, 0); },
       "message 1: its frame links on to 0"},
      {"begin_frame", [](AreaBytes& a) { Put32(a.sqd, 104, 0); }, "begin_frame 0 is not"},
      {"index outside", [](AreaBytes& a) { Put32(a.sqi, 12, 5); },
       "message 2: the index points at offset 5"},
      {"free frame", [&](AreaBytes& a) { Put16(a.sqd, last(a) + 24, 1); }, "of type 1"},
      {"uid", [](AreaBytes& a) { Put32(a.sqd, 20, 2); }, "UMSGID 2 is not below the next UMSGID 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_doubles::MemEnv env;
    // Built anew for each case, so damage never carries over from one to the next. It must be
    // applied before WriteArea puts the bytes on the MemEnv.
    AreaBytes area = test_reader::BuildArea(test_reader::SampleMessages());
    c.damage(area);
    test_support::WriteArea(env, area);
    const Faults faults = CheckBase(env, kDataName);
    EXPECT_TRUE(std::any_of(faults.begin(), faults.end(), [&](const std::string& f) {
      return Has(f, c.fault);
    })) << ::testing::PrintToString(faults);
  }
}

// A file that cannot be read ends the check with a ListingError instead of adding a fault to the
// list.
TEST(SquishDump, AMissingIndexIsReportedByName) {
  test_doubles::MemEnv env;
  env.AddFile(test_support::kSqdPath, test_reader::BuildArea({}).sqd);
  try {
    CheckBase(env, kDataName);
    ADD_FAILURE() << "no error";
  } catch (const posting::ListingError& e) {
    EXPECT_TRUE(Has(e.what(), "ads.sqi") || Has(e.what(), "ADS.SQI")) << e.what();
  }
}

TEST(SquishDump, SaysWhatTheNextRunDoesWithTheJournalBesideIt) {
  SquishPosting p;
  posting::Journal journal;
  // An append of one byte: the old size and the write offset are both the index's present length,
  // so nothing is overwritten and the old bytes must be empty.
  journal.entries.push_back({"ads.sqi", p.before_.sqi.size(), p.before_.sqi.size(), {}, {'x'}});
  const std::vector<std::uint8_t> bytes = posting::EncodeJournal(journal);
  p.env_.AddFile(test_support::kJournalPath, std::string(bytes.begin(), bytes.end()));
  std::string out;
  // The journal is reported but is no fault: the area itself is unchanged, so the result stays
  // true.
  EXPECT_TRUE(DumpBase(p.env_, kDataName, &out));
  EXPECT_TRUE(Has(out,
                  "Journal: ADS.VSJ beside it: an update was interrupted; the next posting "
                  "run rolls it back\n"))
      << out;
}

TEST(SquishDump, AWriterIsWaitedForAndNoLockReadsPastIt) {
  SquishPosting p;
  // Given no release time, the lock outlasts the wait and is still held for the second check
  // below.
  p.env_.HoldForeignLock(test_support::kSqdPath, 0, 1);
  EXPECT_THROW(CheckBase(p.env_, kDataName), posting::ListingError);
  EXPECT_GE(p.env_.SleptMilliseconds(), kLockWaitMilliseconds);
  // With locking off, the same held lock neither delays nor refuses the reading.
  EXPECT_EQ(CheckBase(p.env_, kDataName, DumpOptions{.lock = false}), Faults{});
}

}  // namespace
}  // namespace squish
