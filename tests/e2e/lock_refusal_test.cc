// How the real program reads the host's answer to its lock on a base (byte
// 407 of MSGINFO.BBS; byte 0 of a JAM area's .JHR file), with the answer forced by strace's fault
// injection on fcntl(2) (the program has no switch for it): ENOLCK (an NFS mount whose lock service
// is down, a full lock table) is a refused lock, DOS error 36, and nothing is posted; only a file
// system that has no byte-range locks at all (EOPNOTSUPP, EINVAL) makes the update run unlocked.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <string>

#include "tests/e2e/program_run.h"
#include "tests/jam/jam_fixture.h"

namespace e2e {
namespace {

constexpr char kStrace[] = "/usr/bin/strace";

struct LockAnswer {
  bool jam;  // a JAM area instead of a Hudson base
  const char* errno_name;
  bool posted;
  const char* trace_lines;  // consecutive lines of the trace log, "\n" between
};

void PrintTo(const LockAnswer& c, std::ostream* os) {
  *os << (c.jam ? "JAM " : "Hudson ") << c.errno_name;
}

// The files of the JAM area in msg/.
std::map<std::string, std::string> JamFiles(const Scratch& scratch) {
  std::map<std::string, std::string> files;
  for (const char* name : {"general.jhr", "general.jdt", "general.jdx"}) {
    files[name] = ReadFile(scratch.base() / name);
  }
  return files;
}

class LockRefusal : public ::testing::TestWithParam<LockAnswer> {};

// The messages of a trace log, without their time stamps, one per line.
std::string TraceMessages(const std::string& log) {
  std::string messages;
  std::size_t at = 0;
  while (at < log.size()) {
    std::size_t end = log.find("\r\n", at);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(at, end - at);
    messages += (line.size() >= 27 ? line.substr(27) : line) + "\n";
    at = end + 2;
  }
  return messages;
}

TEST_P(LockRefusal, IsReadAsTheHostMeantIt) {
  if (::access(kStrace, X_OK) != 0) GTEST_SKIP() << "strace is not installed";
  const LockAnswer& c = GetParam();
  Scratch scratch;
  std::string base_dir = scratch.base().string() + "/";
  if (c.jam) {
    const jam::test_support::JamBytes jam =
        jam::test_support::BuildJamBase(jam::test_support::SampleJamMessages());
    WriteFile(scratch.base() / "general.jhr", jam.jhr);
    WriteFile(scratch.base() / "general.jdt", jam.jdt);
    WriteFile(scratch.base() / "general.jdx", jam.jdx);
    base_dir += "GENERAL.JHR";
  } else {
    scratch.WriteBase(hudson::test_support::BuildBase(hudson::test_support::SampleMessages()));
  }
  WriteFile(scratch.work() / "VOCERAL.CFG", ConfigBytes(PostingConfig(base_dir)));
  WriteFile(scratch.work() / "AD.TXT", "Visite nuestro BBS!\r\n");
  const auto files = [&] { return c.jam ? JamFiles(scratch) : scratch.BaseFiles(); };
  const auto before = files();

  Launch launch = scratch.Posting();
  launch.program = kStrace;
  // LeakSanitizer cannot run under ptrace (a sanitizer build).
  launch.args = {"-qq", "-E", "ASAN_OPTIONS=detect_leaks=0", "-o", "/dev/null", "-e",
                 // From the second fcntl: the first is the claim of
                 // VOCERAL.CFG, the lock of the base comes next.
                 std::string("inject=fcntl:error=") + c.errno_name + ":when=2+",
                 scratch.program().string(), "/DEBUG"};
  const RunResult run = RunToEnd(launch);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(run.out.ends_with(c.posted ? kPostedLine : kFailedLine)) << run.out;
  const std::string trace = TraceMessages(ReadFile(scratch.trace_log()));
  EXPECT_NE(trace.find(c.trace_lines), std::string::npos) << trace;
  if (c.posted && c.jam) {
    EXPECT_EQ(JamFiles(scratch).at("general.jdx").size(),
              before.at("general.jdx").size() + jam::IndexRecord::kSize);
  } else if (c.posted) {
    EXPECT_TRUE(OneMessageMore(before, scratch.BaseFiles()));
  } else {
    EXPECT_EQ(files(), before);
  }
  EXPECT_FALSE(fs::exists(scratch.base() / (c.jam ? "GENERAL.VJN" : "VOCERAL.JNL")));
}

INSTANTIATE_TEST_SUITE_P(
    Fcntl, LockRefusal,
    ::testing::Values(
        LockAnswer{false, "ENOLCK", false, "Locking File\nReturned 36\n"},
        LockAnswer{false, "EOPNOTSUPP", true, "Lock - Share Not Detected!\nReturned 0\n"},
        LockAnswer{true, "ENOLCK", false, "Locking File\nReturned 36\n"},
        LockAnswer{true, "EOPNOTSUPP", true, "Lock - Share Not Detected!\nReturned 0\n"}),
    [](const ::testing::TestParamInfo<LockAnswer>& info) {
      return std::string(info.param.jam ? "Jam" : "") + info.param.errno_name;
    });

}  // namespace
}  // namespace e2e
