// The common part of the formats' posting fixtures: the message every
// posting test sends, the pinned clock, a trace that keeps its lines, and
// a posting into an area of files on a MemEnv with what every way out of
// it must leave behind. A format's fixture names its files and its call.
#ifndef VOCERAL_TESTS_FORMATS_POSTING_FIXTURE_H_
#define VOCERAL_TESTS_FORMATS_POSTING_FIXTURE_H_

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dos_names.h"
#include "platform/failure.h"
#include "posting/message.h"
#include "posting/message_base.h"
#include "testing/host_call_sweep.h"
#include "testing/mem_env.h"
#include "tests/formats/line_trace.h"

namespace format_test {

using Regions = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// 2026-03-14 09:30:15 at UTC-3.
inline constexpr platform::DateTime kClock{2026, 3, 14, 9, 30, 15, 0, -180};
inline constexpr std::uint32_t kClockSeconds = 1773480615;

// The MSGID serial of Outgoing().
inline constexpr std::uint32_t kSerial = 0x9b52aa74;

// The message as the program fills it for a posting.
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

// A MemEnv at the pinned clock, a trace, Outgoing() and the result of the
// last posting.
class PostingCore {
 public:
  PostingCore() : message_(Outgoing()) { env_.SetNow(kClock); }

  bool Traced(const std::string& line) const {
    return std::find(trace_.lines.begin(), trace_.lines.end(), line) != trace_.lines.end();
  }
  // A failed posting gives its reason to the caller and ends its trace
  // with the status.
  void ExpectFailureTraced() const {
    EXPECT_FALSE(result_.reason.ok() && result_.reason.detail.empty()) << "no reason";
    ASSERT_FALSE(trace_.lines.empty());
    EXPECT_EQ(trace_.lines.back(), "Posting failed: status " + std::to_string(result_.status));
  }

  test_doubles::MemEnv env_;
  LineTrace trace_;
  posting::Message message_;
  posting::PostResult result_;
};

// A posting into the sample area of a format whose area is a set of files.
// `Format` gives:
//   Bytes                        the area's files as bytes (with ==)
//   Bytes Sample()               the sample area
//   void Write(MemEnv&, const Bytes&), Bytes Read(const MemEnv&)
//   PostResult Post(MemEnv&, TraceSink&, const Message&)
//   kJournalPath                 the journal of a posting
//   kLockedPath                  the file whose lock guards the area
//   kLastReadPath, kLastReadBytes  a file of the area a posting leaves alone
// Usable outside a test fixture too (a clean posting to compare with).
template <class Format>
class AreaPosting : public PostingCore {
 public:
  using Bytes = typename Format::Bytes;

  AreaPosting() {
    UseArea(Format::Sample());
    env_.AddFile(Format::kLastReadPath, Format::kLastReadBytes);
  }

  // Puts `area` in place of the sample as what the posting starts from.
  void UseArea(const Bytes& area) {
    before_ = area;
    Format::Write(env_, area);
  }
  std::uint16_t Post() {
    trace_.lines.clear();
    result_ = Format::Post(env_, trace_, message_);
    return result_.status;
  }
  Bytes Current() const { return Format::Read(env_); }

  // What every way out of a posting leaves behind.
  void ExpectCleanExit() {
    EXPECT_FALSE(env_.FileExistsAt(Format::kJournalPath));
    EXPECT_EQ(env_.OpenFileCount(), 0);
    EXPECT_EQ(env_.HeldLocks(Format::kLockedPath), Regions{});
    EXPECT_EQ(env_.FileContents(Format::kLastReadPath), Format::kLastReadBytes);
  }
  // A failed posting: the status, the reason, the trace's last line, and
  // nothing written.
  void ExpectRefused(std::uint16_t status) {
    EXPECT_EQ(result_.status, status);
    ExpectFailureTraced();
    EXPECT_EQ(Current(), before_);
    ExpectCleanExit();
  }

  Bytes before_;
};

// The discipline of an update, from the host calls `ops` of a posting in
// order: the lock on `locked` before the first read, the journal synced and
// its directory entry durable before the first write, every file of
// `written` synced after its last write and before the journal goes, the
// unlock after that, and `locked` opened once (a second open and close
// would drop a classic POSIX lock).
inline void ExpectJournalledUpdate(const std::vector<test_doubles::OpRecord>& ops,
                                   const std::string& locked, const std::string& journal,
                                   std::initializer_list<std::string> written) {
  using test_doubles::FileOp;
  const auto first = [&](FileOp op, const std::string& path) {
    for (std::size_t i = 0; i < ops.size(); ++i) {
      if (ops[i].op == op && (path.empty() || ops[i].path == path)) return i;
    }
    return ops.size();
  };
  const auto last = [&](FileOp op, const std::string& path) {
    for (std::size_t i = ops.size(); i-- > 0;) {
      if (ops[i].op == op && ops[i].path == path) return i;
    }
    return ops.size();
  };
  const std::size_t lock = first(FileOp::kLock, locked);
  ASSERT_LT(lock, ops.size());
  EXPECT_LT(lock, first(FileOp::kRead, ""));
  const std::size_t journal_durable = first(FileOp::kSyncEntry, journal);
  ASSERT_LT(journal_durable, ops.size());
  EXPECT_LT(first(FileOp::kSync, journal), journal_durable);
  const std::size_t removed = first(FileOp::kRemove, journal);
  ASSERT_LT(removed, ops.size());
  for (const std::string& path : written) {
    SCOPED_TRACE(path);
    EXPECT_LT(journal_durable, first(FileOp::kWrite, path));
    EXPECT_LT(last(FileOp::kWrite, path), last(FileOp::kSync, path));
    EXPECT_LT(last(FileOp::kSync, path), removed);
  }
  EXPECT_LT(removed, first(FileOp::kUnlock, locked));
  EXPECT_EQ(std::count_if(ops.begin(), ops.end(),
                          [&](const test_doubles::OpRecord& op) {
                            return op.op == FileOp::kOpen && op.path == locked;
                          }),
            1);
}

// Every host call of a clean `Posting`, as the fault that hits it.
template <class Posting>
std::vector<test_doubles::SweepCase> SweepCasesOf() {
  Posting clean;
  clean.env_.ClearOps();
  EXPECT_EQ(clean.Post(), posting::kPosted);
  return test_doubles::SweepCasesOf(clean.env_.Ops());
}

// Posts with the fault of `c` injected into `p`: the posting either goes
// through, leaving the area as a clean posting does, or leaves it
// byte-identical to before (a fatal error one of the two), and in every
// case ends cleanly.
template <class Posting>
void ExpectPostedOrUntouched(Posting& p, const test_doubles::SweepCase& c) {
  Posting clean;
  ASSERT_EQ(clean.Post(), posting::kPosted);
  const auto posted = clean.Current();
  p.env_.InjectFault(c.AsFault());
  bool fatal = false;
  try {
    p.Post();
  } catch (const platform::FatalIoError&) {
    fatal = true;
  }
  const auto now = p.Current();
  if (!fatal && p.result_.status == posting::kPosted) {
    EXPECT_EQ(now, posted);
  } else if (fatal) {
    EXPECT_TRUE(now == p.before_ || now == posted);
  } else {
    EXPECT_EQ(now, p.before_) << "status " << p.result_.status;
    ASSERT_FALSE(p.trace_.lines.empty());
    EXPECT_EQ(p.trace_.lines.back(), "Posting failed: status " + std::to_string(p.result_.status));
  }
  p.ExpectCleanExit();
}

// The journal a writer leaves when it dies right after making it durable:
// a posting whose journal cannot be removed (neither at the end nor in its
// rollback) leaves the area as it was and the journal in place.
template <class Posting>
std::string JournalOfAPosting(const std::string& journal_path) {
  Posting p;
  const std::string name(platform::HostBaseName(journal_path));
  p.env_.InjectFault({test_doubles::FileOp::kRemove, name, 1, platform::kAccessDenied, {}});
  p.env_.InjectFault({test_doubles::FileOp::kRemove, name, 1, platform::kAccessDenied, {}});
  EXPECT_EQ(p.Post(), posting::kInfoFailed);
  EXPECT_EQ(p.Current(), p.before_);
  return p.env_.FileContents(journal_path).value_or("");
}

}  // namespace format_test

#endif  // VOCERAL_TESTS_FORMATS_POSTING_FIXTURE_H_
