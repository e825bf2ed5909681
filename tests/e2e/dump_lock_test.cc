// hudson-dump beside a posting loop on the real host: holding its shared
// lock on the writers' byte while it reads, it never reports a writer's
// half-done update (nor a journal, which only lives under the lock). Reads
// with --no-lock are made in between for comparison; what they catch is
// printed, not asserted (it depends on the timing).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "tests/e2e/program_run.h"

namespace e2e {
namespace {

constexpr int kPostings = 100;

TEST(DumpBesidePostings, UnderItsLockNeverSeesAHalfDoneUpdate) {
  Scratch scratch;
  scratch.WriteBase(hudson::test_support::BuildBase(hudson::test_support::SampleMessages()));
  WriteFile(scratch.work() / "VOCERAL.CFG",
            ConfigBytes(PostingConfig(scratch.base().string() + "/")));
  WriteFile(scratch.work() / "AD.TXT", "Visite nuestro BBS!\r\n");
  const std::size_t before = ReadFile(scratch.base() / "MSGHDR.BBS").size() / 187;

  std::atomic<bool> done{false};
  int posted = 0;
  std::thread writer([&] {
    for (int i = 0; i < kPostings; ++i) {
      const RunResult run = RunToEnd(scratch.Posting());
      if (run.exit_code == 0 && run.out.ends_with(kPostedLine)) ++posted;
    }
    done = true;
  });

  Launch dump = scratch.Posting({scratch.base().string()});
  dump.program = HUDSON_DUMP_PATH;
  dump.out_path = scratch.root() / "io" / "dump.out";
  dump.err_path = scratch.root() / "io" / "dump.err";
  Launch unlocked = dump;
  unlocked.args = {"--no-lock", scratch.base().string()};
  unlocked.out_path = scratch.root() / "io" / "unlocked.out";
  unlocked.err_path = scratch.root() / "io" / "unlocked.err";
  int reads = 0;
  int inconsistent = 0;
  int journals = 0;
  int unlocked_reads = 0;
  int unlocked_inconsistent = 0;
  std::string first_fault;
  while (!done) {
    const RunResult run = RunToEnd(dump);
    ++reads;
    if (run.exit_code != 0) {
      ++inconsistent;
      if (first_fault.empty()) first_fault = run.out + run.err;
    }
    if (run.out.find("Journal:") != std::string::npos) ++journals;
    ++unlocked_reads;
    if (RunToEnd(unlocked).exit_code != 0) ++unlocked_inconsistent;
  }
  writer.join();
  std::printf(
      "hudson-dump reads beside %d posting runs (%d posted): %d under the lock (%d inconsistent, "
      "%d with a journal); %d with --no-lock (%d inconsistent)\n",
      kPostings, posted, reads, inconsistent, journals, unlocked_reads, unlocked_inconsistent);

  // A posting that finds a dump holding the byte is refused (one attempt,
  // no wait), as beside any other holder: the base holds exactly the
  // messages the runs reported posted.
  EXPECT_GT(posted, 0);
  EXPECT_GT(reads, 0);
  EXPECT_EQ(inconsistent, 0) << first_fault;
  EXPECT_EQ(journals, 0);
  const RunResult last = RunToEnd(dump);
  EXPECT_EQ(last.exit_code, 0) << last.out;
  EXPECT_EQ(ReadFile(scratch.base() / "MSGHDR.BBS").size() / 187,
            before + static_cast<std::size_t>(posted));
}

}  // namespace
}  // namespace e2e
