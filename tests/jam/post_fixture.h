// The fixture of the PostJam tests: the sample JAM base on a MemEnv, on
// the formats' common posting fixture.
#ifndef VOCERAL_TESTS_JAM_POST_FIXTURE_H_
#define VOCERAL_TESTS_JAM_POST_FIXTURE_H_

#include <gtest/gtest.h>

#include <string>

#include "jam/post_msg.h"
#include "testing/mem_env.h"
#include "tests/formats/posting_fixture.h"
#include "tests/jam/jam_fixture.h"

namespace jam::test_support {

// The base as the configuration names it, and where its files are.
inline constexpr char kHeaderName[] = "\\BBS\\JAM\\GENERAL.JHR";
inline const std::string kJhrPath = "/bbs/jam/general.jhr";
inline const std::string kJdtPath = "/bbs/jam/general.jdt";
inline const std::string kJdxPath = "/bbs/jam/general.jdx";
inline const std::string kJlrPath = "/bbs/jam/general.jlr";
inline const std::string kJournalPath = "/bbs/jam/GENERAL.VJN";
// The journal name an older version gave every area of a directory.

using format_test::kClock;  // 2026-03-14 09:30:15 at UTC-3
using format_test::kClockSeconds;
using format_test::kSerial;
using format_test::Outgoing;
using format_test::Regions;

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

// The sample base, posted into through its .JHR file and locked by it.
struct JamArea {
  using Bytes = JamBytes;
  static JamBytes Sample() { return BuildJamBase(SampleJamMessages()); }
  static void Write(test_doubles::MemEnv& env, const JamBytes& base) { WriteJam(env, base); }
  static JamBytes Read(const test_doubles::MemEnv& env) { return ReadJam(env); }
  static posting::PostResult Post(test_doubles::MemEnv& env, posting::TraceSink& trace,
                                  const posting::Message& message) {
    return PostJam(env, trace, message, kHeaderName);
  }
  static inline const std::string& kJournalPath = test_support::kJournalPath;
  static inline const std::string& kLockedPath = kJhrPath;
  static inline const std::string& kLastReadPath = kJlrPath;
  static inline const std::string kLastReadBytes = std::string(16, '\x11');
};

// A posting into the sample base: the set-up, the call and what to check
// after it.
class JamPosting : public format_test::AreaPosting<JamArea> {
 public:
  // The echomail list named in the environment.
  void NameEchomailList(const std::string& path) { env_.SetEnv(kEchomailListVariable, path); }
};

class PostJamTest : public ::testing::Test, public JamPosting {};

// The journal a killed writer leaves (format_test::JournalOfAPosting).
inline std::string JournalOfAPosting() {
  return format_test::JournalOfAPosting<JamPosting>(kJournalPath);
}

}  // namespace jam::test_support

#endif  // VOCERAL_TESTS_JAM_POST_FIXTURE_H_
