// The fixture of the PostJam tests: the sample JAM base on a MemEnv, a
// trace that keeps its lines, a pinned clock and a message ready to post.
#ifndef VOCERAL_TESTS_JAM_POST_FIXTURE_H_
#define VOCERAL_TESTS_JAM_POST_FIXTURE_H_

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "jam/post_msg.h"
#include "platform/dos_names.h"
#include "platform/failure.h"
#include "testing/mem_env.h"
#include "tests/jam/jam_fixture.h"

namespace jam::test_support {

using Regions = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// The base as the configuration names it, and where its files are.
inline constexpr char kHeaderName[] = "\\BBS\\JAM\\GENERAL.JHR";
inline const std::string kJhrPath = "/bbs/jam/general.jhr";
inline const std::string kJdtPath = "/bbs/jam/general.jdt";
inline const std::string kJdxPath = "/bbs/jam/general.jdx";
inline const std::string kJlrPath = "/bbs/jam/general.jlr";
inline const std::string kJournalPath = "/bbs/jam/GENERAL.VJN";
// The journal name an older version gave every area of a directory.

// 2026-03-14 09:30:15 at UTC-3.
inline constexpr platform::DateTime kClock{2026, 3, 14, 9, 30, 15, 0, -180};
inline constexpr std::uint32_t kClockSeconds = 1773480615;

// The MSGID serial of Outgoing().
inline constexpr std::uint32_t kSerial = 0x9b52aa74;

inline posting::Message Outgoing() {
  posting::Message m;
  m.msgid_serial = kSerial;
  m.dest = {2, 100, 0};
  m.orig = {2, 100, 7};
  m.attributes = 0x60;
  m.board = 5;
  m.time = "09:30";
  m.date = "03-14-26";
  m.to = "All";
  m.from = "Voceral Sysop";
  m.subject = "Visit our board";
  m.program_id = "Kavrix 4.1";
  m.text = {"Call us today", "24 hours"};
  m.tear_line = "--- Voceral v2.0";
  m.origin_line = " * Origin: >>> Voceral v2.0 By Zarko Velun <<< (2:100/7)";
  return m;
}

inline void WriteJam(test_doubles::MemEnv& env, const JamBytes& base) {
  env.AddFile(kJhrPath, base.jhr);
  env.AddFile(kJdtPath, base.jdt);
  env.AddFile(kJdxPath, base.jdx);
}

inline JamBytes ReadJam(const test_doubles::MemEnv& env) {
  return {env.FileContents(kJhrPath).value_or("<missing>"),
          env.FileContents(kJdtPath).value_or("<missing>"),
          env.FileContents(kJdxPath).value_or("<missing>")};
}

// A posting into the sample base: the set-up, the call and what to check
// after it. Usable outside a test fixture too (a clean posting to compare
// with).
class JamPosting {
 public:
  JamPosting() {
    env_.SetNow(kClock);
    UseBase(BuildJamBase(SampleJamMessages()));
    env_.AddFile(kJlrPath, std::string(16, '\x11'));
    message_ = Outgoing();
  }

  void UseBase(const JamBytes& base) {
    before_ = base;
    WriteJam(env_, base);
  }
  std::uint16_t Post() {
    trace_.lines.clear();
    result_ = PostJam(env_, trace_, message_, kHeaderName);
    return result_.status;
  }
  JamBytes Current() const { return ReadJam(env_); }

  bool Traced(const std::string& line) const {
    return std::find(trace_.lines.begin(), trace_.lines.end(), line) != trace_.lines.end();
  }

  // What every way out of PostJam leaves behind.
  void ExpectCleanExit() {
    EXPECT_FALSE(env_.FileExistsAt(kJournalPath));
    EXPECT_EQ(env_.OpenFileCount(), 0);
    EXPECT_EQ(env_.HeldLocks(kJhrPath), Regions{});
    EXPECT_EQ(env_.FileContents(kJlrPath), std::string(16, '\x11'));
  }
  // A failed posting: the status, the reason's last line in the trace,
  // and nothing written.
  void ExpectRefused(std::uint16_t status) {
    EXPECT_EQ(result_.status, status);
    EXPECT_FALSE(result_.reason.ok() && result_.reason.detail.empty()) << "no reason";
    ASSERT_FALSE(trace_.lines.empty());
    EXPECT_EQ(trace_.lines.back(), "Posting failed: status " + std::to_string(result_.status));
    EXPECT_EQ(Current(), before_);
    ExpectCleanExit();
  }

  // The echomail list named in the environment.
  void NameEchomailList(const std::string& path) { env_.SetEnv(kEchomailListVariable, path); }

  test_doubles::MemEnv env_;
  LineTrace trace_;
  posting::Message message_;
  posting::PostResult result_;
  JamBytes before_;
};

class PostJamTest : public ::testing::Test, public JamPosting {};

// The journal a writer leaves when it dies right after making it durable:
// a posting whose journal cannot be removed (neither at the end nor in its
// rollback) leaves the base as it was and the journal in place.
inline std::string JournalOfAPosting() {
  JamPosting p;
  const std::string name(platform::HostBaseName(kJournalPath));
  p.env_.InjectFault({test_doubles::FileOp::kRemove, name, 1, platform::kAccessDenied, {}});
  p.env_.InjectFault({test_doubles::FileOp::kRemove, name, 1, platform::kAccessDenied, {}});
  EXPECT_EQ(p.Post(), posting::kInfoFailed);
  EXPECT_EQ(p.Current(), p.before_);
  return p.env_.FileContents(kJournalPath).value_or("");
}

}  // namespace jam::test_support

#endif  // VOCERAL_TESTS_JAM_POST_FIXTURE_H_
