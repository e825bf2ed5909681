// The tests' own reader of a stored message (the 190-byte header at its
// offsets, then the text up to its NUL), written from the format's
// description and separate from msg/records.*, and the posting fixture: an
// area on a MemEnv, a trace that keeps its lines, a pinned clock and a
// message ready to post.
#ifndef VOCERAL_TESTS_MSG_MSG_FIXTURE_H_
#define VOCERAL_TESTS_MSG_MSG_FIXTURE_H_

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "msg/post_msg.h"
#include "platform/dos_names.h"
#include "platform/failure.h"
#include "testing/mem_env.h"

namespace msg::test_support {

inline constexpr char kAreaName[] = "\\BBS\\ECHO\\ADS\\*.MSG";
inline const std::string kAreaDir = "/bbs/echo/ads/";

// 2026-03-14 09:30:15 at UTC-3.
inline constexpr platform::DateTime kClock{2026, 3, 14, 9, 30, 15, 0, -180};
inline constexpr std::uint32_t kClockSeconds = 1773480615;

inline posting::Message Outgoing() {
  posting::Message m;
  m.dest = {2, 100, 0};
  m.orig = {2, 100, 7};
  m.attributes = 0x60;
  m.board = 5;
  m.to = "All";
  m.from = "Voceral Sysop";
  m.subject = "Visit our board";
  m.program_id = "Kavrix 4.1";
  m.text = {"Call us today", "24 hours"};
  m.tear_line = "--- Voceral v2.0";
  m.origin_line = " * Origin: >>> Voceral v2.0 By Zarko Velun <<< (2:100/7)";
  return m;
}

// A stored message as the tests read it.
struct ReadMessage {
  std::string from, to, subject, date_time;
  // The u16 fields by offset: 164 timesRead ... 188 nextReply.
  std::map<int, std::uint16_t> numbers;
  std::string text;  // up to the NUL
  bool ends_in_nul = false;
};

inline std::string Field(const std::string& bytes, std::size_t at, std::size_t size) {
  const std::string field = bytes.substr(at, size);
  return field.substr(0, field.find('\0'));
}

inline ReadMessage ReadStored(const std::string& bytes) {
  ReadMessage m;
  if (bytes.size() < 190) return m;
  m.from = Field(bytes, 0, 36);
  m.to = Field(bytes, 36, 36);
  m.subject = Field(bytes, 72, 72);
  m.date_time = Field(bytes, 144, 20);
  for (int at = 164; at <= 188; at += 2) {
    m.numbers[at] = static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                               static_cast<unsigned char>(bytes[at + 1]) << 8);
  }
  const std::string rest = bytes.substr(190);
  const std::size_t nul = rest.find('\0');
  m.ends_in_nul = nul != std::string::npos && nul + 1 == rest.size();
  m.text = rest.substr(0, nul);
  return m;
}

class LineTrace : public posting::TraceSink {
 public:
  void Trace(std::string_view line) override { lines.emplace_back(line); }
  std::vector<std::string> lines;
};

// A posting into an area: the set-up, the call and what to check after it.
class MsgPosting {
 public:
  MsgPosting() {
    env_.SetNow(kClock);
    env_.AddDirectory("/bbs/echo/ads");
    message_ = Outgoing();
  }
  void AddMessage(const std::string& name, const std::string& bytes) {
    env_.AddFile(kAreaDir + name, bytes);
  }
  std::uint16_t Post(std::string_view area = kAreaName) {
    trace_.lines.clear();
    result_ = PostMsgArea(env_, trace_, message_, area);
    return result_.status;
  }
  // Every file of the area's directory and its bytes.
  std::map<std::string, std::string> Area() const {
    std::map<std::string, std::string> files;
    for (const std::string& path : env_.FilePaths()) {
      if (path.rfind(kAreaDir, 0) == 0)
        files[path.substr(kAreaDir.size())] = *env_.FileContents(path);
    }
    return files;
  }
  bool Traced(const std::string& line) const {
    return std::find(trace_.lines.begin(), trace_.lines.end(), line) != trace_.lines.end();
  }
  // What every way out leaves behind.
  void ExpectCleanExit() {
    for (const auto& [name, bytes] : Area()) {
      EXPECT_FALSE(name.ends_with(".mjn") || name.ends_with(".MJN")) << name << " left";
    }
    EXPECT_EQ(env_.OpenFileCount(), 0);
  }

  test_doubles::MemEnv env_;
  LineTrace trace_;
  posting::Message message_;
  posting::PostResult result_;
};

class MsgPostTest : public ::testing::Test, public MsgPosting {};

}  // namespace msg::test_support

#endif  // VOCERAL_TESTS_MSG_MSG_FIXTURE_H_
