// PostSquish failures: every host call of a posting failing in turn (and,
// for reads and writes, moving a single byte), and the journal a killed
// writer leaves. A posting either completes (the area exactly as a clean
// posting leaves it) or leaves the area byte-identical to before, and in
// every case no journal, no open file and no lock.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos_names.h"
#include "squish/post_msg.h"
#include "testing/host_call_sweep.h"
#include "testing/mem_env.h"
#include "tests/squish/post_fixture.h"
#include "tests/squish/squish_reader.h"

namespace squish {
namespace {

using test_doubles::FileOp;
using test_doubles::SweepCase;
using test_reader::AreaBytes;
using test_support::kJournalPath;
using test_support::PostSquishTest;
using test_support::SquishPosting;

class PostSquishSweepTest : public ::testing::TestWithParam<SweepCase>, public SquishPosting {};

TEST_P(PostSquishSweepTest, EndsPostedOrUntouched) {
  format_test::ExpectPostedOrUntouched<SquishPosting>(*this, GetParam());
}

INSTANTIATE_TEST_SUITE_P(EveryHostCall, PostSquishSweepTest,
                         ::testing::ValuesIn(format_test::SweepCasesOf<SquishPosting>()));

// The area as the killed writer left it after each of its writes (frame
// header, text, index, the previous frame's link, the base header), each
// also cut short half way: the next posting rolls it back and posts.
TEST_F(PostSquishTest, AnUpdateCutShortAtAnyPointIsRolledBackBeforeTheNextPosting) {
  const std::string journal = test_support::JournalOfAPosting();
  ASSERT_FALSE(journal.empty());
  SquishPosting clean;
  ASSERT_EQ(clean.Post(), posting::kPosted);
  const AreaBytes posted = clean.Current();
  const AreaBytes& b = before_;
  const std::size_t end = b.sqd.size();
  const std::uint32_t last = test_reader::U32(b.sqd, 108);
  const auto frame_part = [&](std::size_t n) { return b.sqd + posted.sqd.substr(end, n); };
  const std::string frame = posted.sqd.substr(end);
  std::string linked = b.sqd + frame;
  linked.replace(last + 4, 4, posted.sqd.substr(last + 4, 4));
  std::string half_header = linked;
  half_header.replace(0, 128, posted.sqd.substr(0, 128));
  struct Torn {
    const char* name;
    AreaBytes area;
  };
  const std::vector<Torn> torn = {
      {"half the frame header", {frame_part(14), b.sqi}},
      {"the frame without its text", {frame_part(28 + 238 + 20), b.sqi}},
      {"the frame", {b.sqd + frame, b.sqi}},
      {"half the index record", {b.sqd + frame, posted.sqi.substr(0, b.sqi.size() + 6)}},
      {"the index record", {b.sqd + frame, posted.sqi}},
      {"the link", {linked, posted.sqi}},
      {"half the base header", {half_header, posted.sqi}},
      {"everything", posted},
  };
  for (const Torn& t : torn) {
    SCOPED_TRACE(t.name);
    test_support::WriteArea(env_, t.area);
    env_.AddFile(kJournalPath, journal);
    ASSERT_EQ(Post(), posting::kPosted) << platform::DescribeFailure(result_.reason);
    EXPECT_TRUE(Traced("Interrupted update rolled back"));
    EXPECT_EQ(Current(), posted);
    ExpectCleanExit();
  }
}

TEST_F(PostSquishTest, AJournalThatTheAreaDoesNotMatchIsKeptAndNothingWritten) {
  const std::string journal = test_support::JournalOfAPosting();
  AreaBytes grown = before_;
  grown.sqd += std::string(3000, 'z');
  test_support::WriteArea(env_, grown);
  env_.AddFile(kJournalPath, journal);
  before_ = grown;
  Post();
  EXPECT_EQ(result_.status, posting::kInfoFailed);
  EXPECT_TRUE(Traced("Journal kept, message base left as it is"));
  EXPECT_EQ(Current(), grown);
  EXPECT_EQ(env_.FileContents(kJournalPath), journal);
}

}  // namespace
}  // namespace squish
