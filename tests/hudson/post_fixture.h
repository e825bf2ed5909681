// The fixture of the PostMsg tests: the sample base on a MemEnv, a tracing
// kit and a message ready to post.
#ifndef VOCERAL_TESTS_HUDSON_POST_FIXTURE_H_
#define VOCERAL_TESTS_HUDSON_POST_FIXTURE_H_

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "hudson/post_msg.h"
#include "platform/failure.h"
#include "testing/mem_env.h"
#include "tests/formats/posting_fixture.h"
#include "tests/hudson/base_fixture.h"

namespace hudson::test_support {

using Lines = std::vector<std::string>;
using Regions = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

inline const std::string kInfoPath = std::string(kBaseDir) + "MSGINFO.BBS";
inline const std::string kJournalPath = std::string(kBaseDir) + "VOCERAL.JNL";
// The identification line as the base stores it.
inline const std::string kProgramId = "\x01PID: Kavrix 4.1\r";

// The message as a caller fills it: the formats' test message without the
// MSGID serial and the text, tear and origin lines, which each test gives.
inline posting::Message Outgoing() {
  posting::Message m = format_test::Outgoing();
  m.msgid_serial = 0;
  m.text.clear();
  m.tear_line.clear();
  m.origin_line.clear();
  return m;
}

// The header the base gets for Outgoing() with number `number`, text at
// `first_block`, `blocks` long.
inline MsgHdrRecord OutgoingHeader(std::uint16_t number, std::uint16_t first_block,
                                   std::uint16_t blocks) {
  MsgHdrRecord h;
  h.message_number = number;
  h.first_block = first_block;
  h.block_count = blocks;
  h.dest_zone = 2;
  h.dest_net = 100;
  h.dest_node = 0;
  h.orig_zone = 2;
  h.orig_net = 100;
  h.orig_node = 7;
  h.message_attributes = 0x60;
  h.board = 5;
  h.post_time.Assign("09:30");
  h.post_date.Assign("03-14-26");
  h.to_name.Assign("All");
  h.from_name.Assign("Voceral Sysop");
  h.subject.Assign("Visit our board");
  return h;
}

// The last `n` trace lines.
inline Lines Tail(const Lines& lines, std::size_t n) {
  return Lines(lines.end() - static_cast<std::ptrdiff_t>(std::min(n, lines.size())), lines.end());
}

// A line the base stores in `length` bytes: `length` - 1 copies of `c`
// (the carriage return is the base's).
inline std::string Line(std::size_t length, char c) { return std::string(length - 1, c); }

// The sample base of three messages (four text blocks) in /bbs/msg/, a
// tracing kit and the message Outgoing().
class PostMsgTest : public ::testing::Test {
 public:
  // What a record committed with a posting sees of the base.
  bool JournalThere() const { return env_.FileExistsAt(kJournalPath); }
  std::size_t Messages() const { return Current().hdr.size() / MsgHdrRecord::kSize; }

 protected:
  PostMsgTest() : kit_(TracingKit(env_)), trace_(kit_) {
    UseBase(BuildBase(SampleMessages()));
    message_ = Outgoing();
  }

  void UseBase(const BaseBytes& base) {
    base_ = base;
    test_support::WriteBase(env_, kBaseDir, base_);
  }
  // Posts message_ with `lines` as its text (and `record`), through kit_.env.
  PostStatus Post(const Lines& lines = {}, posting::PostingRecord* record = nullptr) {
    message_.text = lines;
    result_ = PostMsg(*kit_.env, trace_, message_, kBaseDir, record);
    return static_cast<PostStatus>(result_.status);
  }
  BaseBytes Current() const { return ReadBase(env_, kBaseDir); }

  // The trace log. A failed posting's last line names its status (the
  // reason is the caller's to report, once); it is checked and left out.
  Lines Trace() const {
    Lines lines = TraceMessages(env_);
    if (result_.status != kPosted) {
      EXPECT_FALSE(result_.reason.detail.empty() && result_.reason.code == platform::kOk)
          << "a failure without its reason";
      if (lines.empty()) return lines;
      EXPECT_EQ(lines.back(), "Posting failed: status " + std::to_string(result_.status));
      lines.pop_back();
    }
    return lines;
  }

  // What every way out of PostMsg leaves behind. The journal stays only
  // when the base could not be put back entirely.
  void ExpectCleanExit(bool journal_kept = false) {
    EXPECT_EQ(env_.FileExistsAt(kJournalPath), journal_kept);
    EXPECT_EQ(env_.OpenFileCount(), 0);
    EXPECT_EQ(env_.HeldLocks(kInfoPath), Regions{});
  }

  test_doubles::MemEnv env_;
  doorkit::DoorKit kit_;
  doorkit::KitTrace trace_;
  posting::Message message_;
  posting::PostResult result_;
  BaseBytes base_;
};

// 17 + 3 x 80 = 257 bytes: one full block and one of 2 bytes.
inline const Lines kThreeLines = {Line(80, 'a'), Line(80, 'b'), Line(80, 'c')};

}  // namespace hudson::test_support

#endif  // VOCERAL_TESTS_HUDSON_POST_FIXTURE_H_
