// hudson-dump on hostile bases on the real host: a sparse MSGTXT.BBS of
// 64 GiB is shown by reading only the blocks its headers point at; a
// records file too large to read and a FIFO among the base's files are
// refused at once, saying why (exit 2).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <thread>

#include "tests/e2e/program_run.h"

namespace e2e {
namespace {

struct HostileCase {
  const char* name;
  // Changes the base in `dir`; false when the host cannot make it.
  std::function<bool(const fs::path& dir)> make;
  int exit_code;
  const char* says;  // on standard output (exit 0 or 1) or standard error (exit 2)
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class DumpHostile : public ::testing::TestWithParam<HostileCase> {};

TEST_P(DumpHostile, EndsPromptlySayingWhat) {
  const HostileCase& c = GetParam();
  Scratch scratch;
  scratch.WriteBase(hudson::test_support::BuildBase(hudson::test_support::SampleMessages()));
  if (!c.make(scratch.base())) GTEST_SKIP() << "this file system cannot make that file";
  Launch launch = scratch.Posting({scratch.base().string()});
  launch.program = HUDSON_DUMP_PATH;
  const pid_t pid = Start(launch);
  int status = 0;
  bool ended = false;
  for (int waited = 0; waited < 20000 && !ended; waited += 20) {
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      ended = true;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  if (!ended) {
    ::kill(pid, SIGKILL);
    static_cast<void>(Wait(pid, launch));
    FAIL() << "hudson-dump did not end";
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), c.exit_code) << ReadFile(launch.err_path);
  const std::string said = ReadFile(c.exit_code == 2 ? launch.err_path : launch.out_path);
  EXPECT_NE(said.find(c.says), std::string::npos) << said;
}

bool Grow(const fs::path& file, std::uintmax_t size) {
  std::error_code error;
  fs::resize_file(file, size, error);
  return !error;
}

INSTANTIATE_TEST_SUITE_P(
    Bases, DumpHostile,
    ::testing::Values(
        // The headers' blocks are shown; the hole is not read.
        HostileCase{
            "SparseMsgTxtOf64GiB",
            [](const fs::path& dir) { return Grow(dir / "MSGTXT.BBS", std::uintmax_t{64} << 30); },
            0, "Consistent: 3 message(s), 268435456 text block(s)"},
        HostileCase{
            "SparseMsgHdrOf1TiB",
            [](const fs::path& dir) { return Grow(dir / "MSGHDR.BBS", std::uintmax_t{1} << 40); },
            2, "MSGHDR.BBS: 1099511627776 bytes, more than hudson-dump reads"},
        HostileCase{"FifoAsMsgIdx",
                    [](const fs::path& dir) {
                      fs::remove(dir / "MSGIDX.BBS");
                      return ::mkfifo((dir / "MSGIDX.BBS").c_str(), 0644) == 0;
                    },
                    2, "MSGIDX.BBS: not a regular file"}),
    [](const ::testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
