// The tests' own reader of a stored message (the 190-byte header at its
// offsets, then the text up to its NUL), written from the format's
// description and separate from msg/records.*, and the posting fixture: an
// area on a MemEnv, on the formats' common posting fixture.
#ifndef VOCERAL_TESTS_MSG_MSG_FIXTURE_H_
#define VOCERAL_TESTS_MSG_MSG_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "msg/post_msg.h"
#include "testing/mem_env.h"
#include "tests/formats/posting_fixture.h"

namespace msg::test_support {

inline constexpr char kAreaName[] = "\\BBS\\ECHO\\ADS\\*.MSG";
inline const std::string kAreaDir = "/bbs/echo/ads/";

using format_test::kClock;  // 2026-03-14 09:30:15 at UTC-3
using format_test::kClockSeconds;
using format_test::LineTrace;
using format_test::Outgoing;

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

// A posting into an area: the set-up, the call and what to check after it.
class MsgPosting : public format_test::PostingCore {
 public:
  MsgPosting() { env_.AddDirectory("/bbs/echo/ads"); }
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
  // What every way out leaves behind.
  void ExpectCleanExit() {
    for (const auto& [name, bytes] : Area()) {
      EXPECT_FALSE(name.ends_with(".mjn") || name.ends_with(".MJN")) << name << " left";
    }
    EXPECT_EQ(env_.OpenFileCount(), 0);
  }
};

class MsgPostTest : public ::testing::Test, public MsgPosting {};

}  // namespace msg::test_support

#endif  // VOCERAL_TESTS_MSG_MSG_FIXTURE_H_
