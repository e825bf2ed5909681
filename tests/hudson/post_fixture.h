// The fixture of the PostMsg tests: the sample base on a MemEnv, a tracing
// kit and a posting state ready to post.
#ifndef VOCERAL_TESTS_HUDSON_POST_FIXTURE_H_
#define VOCERAL_TESTS_HUDSON_POST_FIXTURE_H_

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "hudson/post_msg.h"
#include "testing/mem_env.h"
#include "tests/hudson/base_fixture.h"

namespace hudson::test_support {

using Lines = std::vector<std::string>;
using Regions = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

inline const std::string kInfoPath = std::string(kBaseDir) + "MSGINFO.BBS";
inline const std::string kJournalPath = std::string(kBaseDir) + "VOCERAL.JNL";
inline const std::string kProgramId(kProgramIdLine);

// The outgoing message as a caller fills it. The three fields the caller
// leaves alone hold junk to show that only the file's copy gets them.
inline MsgHdrRecord Outgoing() {
  MsgHdrRecord h;
  h.message_number = 999;
  h.first_block = 77;
  h.block_count = 88;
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

// A line of `length` bytes: `length` - 1 copies of `c` and a carriage return.
inline std::string Line(std::size_t length, char c) { return std::string(length - 1, c) + "\r"; }

// The sample base of three messages (four text blocks) in /bbs/msg/, a
// tracing kit whose open mode starts read-only, and a posting state with
// posting_switch_d on.
class PostMsgTest : public ::testing::Test {
 protected:
  PostMsgTest() : kit_(TracingKit(env_)) {
    kit_.file_mode = platform::kOpenReadOnly;
    UseBase(BuildBase(SampleMessages()));
    state_.outgoing = Outgoing();
    state_.switches.posting_switch_d = true;
  }

  void UseBase(const BaseBytes& base) {
    base_ = base;
    test_support::WriteBase(env_, kBaseDir, base_);
  }
  // Puts `lines` into entries 1..n; returns n.
  std::int16_t SetLines(const Lines& lines) {
    for (std::size_t i = 0; i < lines.size(); ++i) state_.lines[i + 1].Assign(lines[i]);
    return static_cast<std::int16_t>(lines.size());
  }
  PostStatus Post(std::int16_t line_count) { return PostMsg(kit_, state_, line_count, kBaseDir); }
  BaseBytes Current() const { return ReadBase(env_, kBaseDir); }

  // What every way out of PostMsg leaves behind. The journal stays only
  // when the base could not be put back entirely.
  void ExpectCleanExit(bool journal_kept = false) {
    EXPECT_EQ(env_.FileExistsAt(kJournalPath), journal_kept);
    EXPECT_EQ(env_.OpenFileCount(), 0);
    EXPECT_EQ(env_.HeldLocks(kInfoPath), Regions{});
    EXPECT_EQ(kit_.file_mode, platform::kOpenReadOnly);
    EXPECT_EQ(state_.lines[0].view(), kProgramId);
  }

  platform::MemEnv env_;
  doorkit::DoorKit kit_;
  PostingState state_;
  BaseBytes base_;
};

// 17 + 3 x 80 = 257 bytes: one full block and one of 2 bytes.
inline const Lines kThreeLines = {Line(80, 'a'), Line(80, 'b'), Line(80, 'c')};

}  // namespace hudson::test_support

#endif  // VOCERAL_TESTS_HUDSON_POST_FIXTURE_H_
