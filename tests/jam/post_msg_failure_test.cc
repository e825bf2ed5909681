// PostJam failures: every host call of a posting failing in turn (and,
// for reads and writes, moving a single byte), and the journal a killed
// writer leaves. A posting either completes (the base exactly as a clean
// posting leaves it) or leaves the base byte-identical to before, and in
// every case no journal, no open file and no lock.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "jam/post_msg.h"
#include "jam/records.h"
#include "platform/dos_names.h"
#include "posting/journal.h"
#include "testing/host_call_sweep.h"
#include "testing/mem_env.h"
#include "tests/jam/jam_fixture.h"
#include "tests/jam/post_fixture.h"

namespace jam {
namespace {

using test_doubles::FileOp;
using test_doubles::SweepCase;
using test_support::BuildJamBase;
using test_support::JamBytes;
using test_support::kHeaderName;
using test_support::kJdtPath;
using test_support::kJournalPath;
using test_support::PostJamTest;
using test_support::SampleJamMessages;

constexpr char kEchomailList[] = "/bbs/echomail.jam";

// The posting every case starts from: the sample base, the echomail list
// named (so that its calls are swept too).
class SweptPosting : public test_support::JamPosting {
 public:
  SweptPosting() { NameEchomailList(kEchomailList); }
};

class PostJamSweepTest : public ::testing::TestWithParam<SweepCase>, public SweptPosting {};

TEST_P(PostJamSweepTest, EndsPostedOrUntouched) {
  format_test::ExpectPostedOrUntouched<SweptPosting>(*this, GetParam());
}

INSTANTIATE_TEST_SUITE_P(EveryHostCall, PostJamSweepTest,
                         ::testing::ValuesIn(format_test::SweepCasesOf<SweptPosting>()));

// --- The journal of a writer that is gone --------------------------------

TEST_F(PostJamTest, AJournalOverAnUntouchedBaseIsRemovedAndThePostingGoesOn) {
  const std::string journal = test_support::JournalOfAPosting();
  ASSERT_FALSE(journal.empty());
  env_.AddFile(kJournalPath, journal);
  ASSERT_EQ(Post(), posting::kPosted) << platform::DescribeFailure(result_.reason);
  EXPECT_TRUE(Traced("Interrupted update rolled back"));
  EXPECT_EQ(result_.number, 4u);
  ExpectCleanExit();
}

TEST_F(PostJamTest, AnUpdateCutShortAtAnyPointIsRolledBackBeforeTheNextPosting) {
  const std::string journal = test_support::JournalOfAPosting();
  test_support::JamPosting clean;
  ASSERT_EQ(clean.Post(), posting::kPosted);
  const JamBytes posted = clean.Current();
  // The base as the killed writer left it after each of its writes (text,
  // header, index, fixed header), each write also cut short half way.
  struct Torn {
    const char* name;
    JamBytes base;
  };
  const auto half = [](const std::string& before, const std::string& after) {
    return after.substr(0, before.size() + (after.size() - before.size()) / 2);
  };
  const JamBytes& b = before_;
  std::string fixed_half = b.jhr.substr(0, 8) + posted.jhr.substr(8, 4) + b.jhr.substr(12);
  const std::vector<Torn> torn = {
      {"half the text", {b.jhr, half(b.jdt, posted.jdt), b.jdx}},
      {"the text", {b.jhr, posted.jdt, b.jdx}},
      {"half the header",
       {half(b.jhr, posted.jhr.substr(0, b.jhr.size()) + posted.jhr.substr(b.jhr.size())),
        posted.jdt, b.jdx}},
      {"the header", {b.jhr + posted.jhr.substr(b.jhr.size()), posted.jdt, b.jdx}},
      {"the index", {b.jhr + posted.jhr.substr(b.jhr.size()), posted.jdt, posted.jdx}},
      {"half the fixed header",
       {fixed_half + posted.jhr.substr(b.jhr.size()), posted.jdt, posted.jdx}},
      {"everything", posted},
  };
  for (const Torn& t : torn) {
    SCOPED_TRACE(t.name);
    test_support::WriteJam(env_, t.base);
    env_.AddFile(kJournalPath, journal);
    ASSERT_EQ(Post(), posting::kPosted) << platform::DescribeFailure(result_.reason);
    EXPECT_TRUE(Traced("Interrupted update rolled back"));
    EXPECT_EQ(Current(), posted);
    ExpectCleanExit();
  }
}

// A journal that is not this area's (a Hudson base's in the same
// directory names none of its files) is never applied.
TEST_F(PostJamTest, AJournalOfAnotherBaseIsKeptAndNothingWritten) {
  posting::Journal hudson;
  hudson.entries.push_back({"MSGINFO.BBS", 406, 0, std::vector<std::uint8_t>(406, 1),
                            std::vector<std::uint8_t>(406, 2)});
  const std::string journal = test_support::AsString(posting::EncodeJournal(hudson));
  env_.AddFile(kJournalPath, journal);
  Post();
  EXPECT_EQ(result_.status, posting::kInfoFailed);
  EXPECT_TRUE(Traced("Journal kept: it names MSGINFO.BBS, not a file of this base"));
  EXPECT_EQ(Current(), before_);
  EXPECT_EQ(env_.FileContents(kJournalPath), journal);
  EXPECT_EQ(env_.OpenFileCount(), 0);
}

// --- Two areas of one directory ------------------------------------------

// A second area beside the fixture's GENERAL, locked by its own .JHR file.
constexpr char kOtherHeaderName[] = "\\BBS\\JAM\\OTHER.JHR";
const std::string kOtherJournalPath = "/bbs/jam/OTHER.VJN";

class TwoAreasTest : public PostJamTest {
 public:
  TwoAreasTest() : other_before_(BuildJamBase({{"All", "first\r"}})) {}
  // Posts into OTHER as it was at first; it must go through, one message
  // more, leaving no journal of its own and no open file or lock.
  void PostOther() {
    env_.AddFile("/bbs/jam/other.jhr", other_before_.jhr);
    env_.AddFile("/bbs/jam/other.jdt", other_before_.jdt);
    env_.AddFile("/bbs/jam/other.jdx", other_before_.jdx);
    test_support::LineTrace trace;
    const posting::PostResult result =
        PostJam(env_, trace, test_support::Outgoing(), kOtherHeaderName);
    other_lines_ = trace.lines;
    ASSERT_EQ(result.status, posting::kPosted) << platform::DescribeFailure(result.reason);
    EXPECT_EQ(result.number, 2u);
    EXPECT_EQ(env_.FileContents("/bbs/jam/other.jdx").value_or("").size(),
              other_before_.jdx.size() + IndexRecord::kSize);
    EXPECT_FALSE(env_.FileExistsAt(kOtherJournalPath));
    EXPECT_EQ(env_.OpenFileCount(), 0);
    EXPECT_EQ(env_.HeldLocks("/bbs/jam/other.jhr"), test_support::Regions{});
  }
  bool OtherTraced(std::string_view prefix) const {
    return std::any_of(other_lines_.begin(), other_lines_.end(),
                       [&](const std::string& line) { return line.starts_with(prefix); });
  }

  JamBytes other_before_;
  std::vector<std::string> other_lines_;
};

// GENERAL's journal, whole or cut short in its writing (as its writer,
// still at work, may be writing it right now): a posting into OTHER
// neither reads it as its own nor removes it.
TEST_F(TwoAreasTest, AnotherAreasJournalIsLeftAloneAndThePostingGoesOn) {
  const std::string journal = test_support::JournalOfAPosting();
  ASSERT_FALSE(journal.empty());
  struct Case {
    const char* name;
    std::string path;
    std::string journal;
  };
  const std::vector<Case> cases = {
      {"whole", kJournalPath, journal},
      {"cut short", kJournalPath, journal.substr(0, journal.size() / 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    env_.AddFile(c.path, c.journal);
    PostOther();
    EXPECT_EQ(env_.FileContents(c.path), c.journal);
    EXPECT_EQ(Current(), before_);
    EXPECT_FALSE(OtherTraced("Journal found"));
    env_.Remove(c.path);
    test_support::WriteJam(env_, before_);
  }
}

// GENERAL's writer was killed half way through its update; OTHER is
// posted before GENERAL's next run, which rolls the update back and posts.
TEST_F(TwoAreasTest, AKilledPostingIsRolledBackByItsOwnAreaAfterAnotherAreaPosted) {
  const std::string journal = test_support::JournalOfAPosting();
  test_support::JamPosting clean;
  ASSERT_EQ(clean.Post(), posting::kPosted);
  const JamBytes posted = clean.Current();
  // The killed writer had appended the text and the header.
  const JamBytes torn{before_.jhr + posted.jhr.substr(before_.jhr.size()), posted.jdt, before_.jdx};
  test_support::WriteJam(env_, torn);
  env_.AddFile(kJournalPath, journal);
  PostOther();
  EXPECT_EQ(env_.FileContents(kJournalPath), journal);
  EXPECT_EQ(Current(), torn);
  ASSERT_EQ(Post(), posting::kPosted) << platform::DescribeFailure(result_.reason);
  EXPECT_TRUE(Traced("Interrupted update rolled back"));
  EXPECT_EQ(Current(), posted);
  EXPECT_FALSE(env_.FileExistsAt(kJournalPath));
  ExpectCleanExit();
}

}  // namespace
}  // namespace jam
