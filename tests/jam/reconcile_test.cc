// A JAM area that another program wrote to after a posting was killed
// with its journal in place: the next posting run keeps a whole posting,
// marks what the area holds of a partial one deleted (uncounted), leaves
// the other program's messages as they are, and posts; the area is
// consistent and never blocked.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "jam/records.h"
#include "testing/mem_env.h"
#include "tests/jam/jam_fixture.h"
#include "tests/jam/post_fixture.h"

namespace jam {
namespace {

using test_doubles::FileOp;
using test_support::AppendAsAnotherProgram;
using test_support::JamBytes;
using test_support::kJournalPath;
using test_support::PostJamTest;
using test_support::StoredMessage;

const std::vector<StoredMessage> kTossed = {{"All", "Tossed in first\r"},
                                            {"Sysop", "Tossed in second\r"}};

// The update's writes in order (jam/post_msg.h): the text, the header, the
// index record, the fixed header.
enum Landed { kNothing, kText, kHeader, kIndex, kEverything };

// The area as a posting killed after `landed` left it.
JamBytes KilledAfter(Landed landed, const JamBytes& before, const JamBytes& posted) {
  const std::size_t fixed = BaseHeader::kSize;
  JamBytes area;
  area.jdt = landed >= kText ? posted.jdt : before.jdt;
  area.jhr = (landed >= kEverything ? posted.jhr.substr(0, fixed) : before.jhr.substr(0, fixed)) +
             before.jhr.substr(fixed) +
             (landed >= kHeader ? posted.jhr.substr(before.jhr.size()) : std::string());
  area.jdx = landed >= kIndex ? posted.jdx : before.jdx;
  return area;
}

// The messages not deleted that `from` sent (by their sender subfield).
int LivePostingsFrom(const test_support::ReadBase& read, const std::string& from) {
  int n = 0;
  for (const test_support::ReadMessage& m : read.messages) {
    if ((m.header.attribute & kMsgDeleted) == 0 && test_support::SubfieldOf(m, kSenderName) == from)
      ++n;
  }
  return n;
}

bool HoldsLive(const test_support::ReadBase& read, const StoredMessage& tossed) {
  for (const test_support::ReadMessage& m : read.messages) {
    if ((m.header.attribute & kMsgDeleted) == 0 && m.text == tossed.text &&
        test_support::SubfieldOf(m, kReceiverName) == tossed.to) {
      return true;
    }
  }
  return false;
}

struct Case {
  const char* name;
  Landed landed;
  const char* verdict;  // the recovery's last trace line
  int postings;         // ours, live, after the next run posted
  friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
};

class ReconcileTest : public ::testing::TestWithParam<Case>, public test_support::JamPosting {};

TEST_P(ReconcileTest, TheNextRunLeavesAConsistentAreaWithTheOtherProgramsMessages) {
  const Case& c = GetParam();
  const std::string journal = test_support::JournalOfAPosting();
  test_support::JamPosting clean;
  ASSERT_EQ(clean.Post(), posting::kPosted);
  for (std::size_t tossed = 1; tossed <= kTossed.size(); ++tossed) {
    SCOPED_TRACE(std::to_string(tossed) + " message(s) tossed in");
    JamBytes area = KilledAfter(c.landed, before_, clean.Current());
    for (std::size_t i = 0; i < tossed; ++i) AppendAsAnotherProgram(area, kTossed[i]);
    test_support::WriteJam(env_, area);
    env_.AddFile(kJournalPath, journal);

    ASSERT_EQ(Post(), posting::kPosted) << platform::DescribeFailure(result_.reason);
    EXPECT_TRUE(Traced(c.verdict));
    ExpectCleanExit();
    const test_support::ReadBase read = test_support::ReadJamBase(Current());
    EXPECT_EQ(read.problems, std::vector<std::string>{});
    for (std::size_t i = 0; i < tossed; ++i) EXPECT_TRUE(HoldsLive(read, kTossed[i])) << i;
    EXPECT_EQ(LivePostingsFrom(read, message_.from), c.postings);
    // The other program's bytes are where it wrote them.
    EXPECT_EQ(Current().jdt.substr(0, area.jdt.size()), area.jdt);
    EXPECT_EQ(Current().jdx.substr(0, area.jdx.size()), area.jdx);
  }
}

INSTANTIATE_TEST_SUITE_P(
    KilledAfter, ReconcileTest,
    ::testing::Values(Case{"Nothing", kNothing, "Interrupted update left nothing", 1},
                      Case{"Text", kText, "Interrupted update left nothing", 1},
                      // An orphan header before the other program's: marked deleted.
                      Case{"Header", kHeader, "Interrupted posting neutralised", 1},
                      // Indexed but not counted in ActiveMsgs: marked deleted.
                      Case{"Index", kIndex, "Interrupted posting neutralised", 1},
                      // Whole: kept; the schedule was not stored, so the run posts again.
                      Case{"Everything", kEverything, "Interrupted posting kept", 2}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

// The reconciliation fails at one of its own steps: the journal stays and
// the posting fails; the run after it finishes the job, counting nothing
// twice.
TEST(ReconcileFailure, AFailedStepIsFinishedByTheNextRun) {
  const std::string journal = test_support::JournalOfAPosting();
  test_support::JamPosting clean;
  ASSERT_EQ(clean.Post(), posting::kPosted);
  struct Step {
    const char* name;
    FileOp op;
    int occurrence;  // of that operation on GENERAL.JHR in the run
  };
  for (const Step& step :
       {Step{"marking the header", FileOp::kWrite, 1}, Step{"syncing the mark", FileOp::kSync, 1},
        Step{"writing ActiveMsgs", FileOp::kWrite, 2},
        Step{"syncing ActiveMsgs", FileOp::kSync, 2}}) {
    SCOPED_TRACE(step.name);
    for (const Landed landed : {kHeader, kIndex}) {
      test_support::JamPosting p;
      JamBytes area = KilledAfter(landed, p.before_, clean.Current());
      AppendAsAnotherProgram(area, kTossed[0]);
      test_support::WriteJam(p.env_, area);
      p.env_.AddFile(kJournalPath, journal);
      p.env_.InjectFault({step.op, "general.jhr", step.occurrence, platform::kWriteFault, {}});
      EXPECT_EQ(p.Post(), posting::kInfoFailed);
      EXPECT_TRUE(p.env_.FileExistsAt(kJournalPath));

      ASSERT_EQ(p.Post(), posting::kPosted) << platform::DescribeFailure(p.result_.reason);
      p.ExpectCleanExit();
      const test_support::ReadBase read = test_support::ReadJamBase(p.Current());
      EXPECT_EQ(read.problems, std::vector<std::string>{});
      EXPECT_TRUE(HoldsLive(read, kTossed[0]));
      EXPECT_EQ(LivePostingsFrom(read, p.message_.from), 1);
    }
  }
}

// Changes that leave nothing of the posting where it wrote: the area is
// left as the other program made it, and the run posts.
TEST_F(PostJamTest, AnAreaRewrittenSinceIsLeftAsItIsAndPostedTo) {
  const std::string journal = test_support::JournalOfAPosting();
  JamBytes grown = before_;
  grown.jdt += std::string(300, 'z');  // beyond anything the update writes
  for (const JamBytes& area : {grown, test_support::BuildJamBase({{"All", "x\r"}})}) {
    test_support::WriteJam(env_, area);
    env_.AddFile(kJournalPath, journal);
    ASSERT_EQ(Post(), posting::kPosted) << platform::DescribeFailure(result_.reason);
    EXPECT_TRUE(Traced("Interrupted update left nothing"));
    EXPECT_EQ(Current().jdt.substr(0, area.jdt.size()), area.jdt);
    EXPECT_EQ(test_support::ReadJamBase(Current()).problems, std::vector<std::string>{});
    ExpectCleanExit();
  }
}

// A journal of the shape no posting writes (its index record pointing at
// another header than its own) is kept, and nothing written.
TEST_F(PostJamTest, AJournalNoPostingWritesIsKeptBesideAnotherProgramsWrites) {
  posting::Journal planted;
  const std::string good = test_support::JournalOfAPosting();
  ASSERT_EQ(posting::DecodeJournal(
                {reinterpret_cast<const std::uint8_t*>(good.data()), good.size()}, &planted),
            posting::JournalForm::kValid);
  for (posting::JournalEntry& entry : planted.entries) {
    if (entry.new_bytes.size() == IndexRecord::kSize) entry.new_bytes[4] ^= 1;
  }
  JamBytes area = before_;
  AppendAsAnotherProgram(area, kTossed[0]);
  test_support::WriteJam(env_, area);
  const std::string bytes = test_support::AsString(posting::EncodeJournal(planted));
  env_.AddFile(kJournalPath, bytes);
  Post();
  EXPECT_EQ(result_.status, posting::kInfoFailed);
  EXPECT_TRUE(Traced("Journal kept, message base left as it is"));
  EXPECT_EQ(Current(), area);
  EXPECT_EQ(env_.FileContents(kJournalPath), bytes);
}

}  // namespace
}  // namespace jam
