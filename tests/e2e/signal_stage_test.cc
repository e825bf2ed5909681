// Termination signals at each stage of a real posting run, with the run
// held at that stage by the host: a FIFO without a writer as configuration
// or advertisement, an advertisement that never ends (/dev/zero), a standard
// output pipe that nobody reads, another run holding the configuration, and
// the result line blocked in a full pipe after the update; and traced runs
// signalled as a chosen line reaches the trace log. A signal before
// the lock ends the run at once with its exit code, nothing posted and
// nothing stored; one after the update lets the run store the schedule
// first. Each run must end within a few seconds (a run that does not is
// killed and reported).
#include <fcntl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "tests/e2e/program_run.h"

namespace e2e {
namespace {

using std::chrono::milliseconds;

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
const char kAd[] = "Visite nuestro BBS!\r\n";

int ExitCodeOf(int signal_number) { return signal_number == SIGINT ? 255 : 128 + signal_number; }

// Whether the child has ended, without reaping it.
bool Ended(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid;
}

// Waits for the child up to `limit`; kills it (and reports a hang) after.
RunResult WaitAtMost(pid_t pid, const Launch& launch, milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!Ended(pid)) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ADD_FAILURE() << "the run did not end after the signal";
      break;
    }
    std::this_thread::sleep_for(milliseconds(5));
  }
  return Wait(pid, launch);
}

// A pipe whose buffer is one page and already holds `filled` bytes; the
// test keeps the read end and reads nothing.
struct FullPipe {
  explicit FullPipe(std::size_t filled) {
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    ::fcntl(fds[1], F_SETPIPE_SZ, 4096);
    const int capacity = ::fcntl(fds[1], F_GETPIPE_SZ);
    if (capacity != 4096) throw std::runtime_error("pipe size not settable");
    const std::string fill(filled, 'x');
    if (::write(fds[1], fill.data(), fill.size()) != static_cast<ssize_t>(fill.size())) {
      throw std::runtime_error("pipe fill failed");
    }
  }
  ~FullPipe() {
    ::close(fds[0]);
    ::close(fds[1]);
  }
  std::string Drain() {
    ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
    return text;
  }
  int fds[2];
};

// A stage where the run waits or loops before the lock, arranged in the
// scratch directory; `stdout_fd` is set when the stage is the console.
struct BlockedStage {
  const char* name;
  std::function<void(Scratch&, app::ConfigRecord&, Launch&, std::unique_ptr<FullPipe>&, int*)>
      arrange;
};

void PrintTo(const BlockedStage& stage, std::ostream* os) { *os << stage.name; }

void MakeFifo(const fs::path& path) {
  if (::mkfifo(path.c_str(), 0644) != 0) throw std::runtime_error("mkfifo failed");
}

const BlockedStage kBlockedStages[] = {
    {"ConfigurationIsAFifoWithoutWriter",
     [](Scratch& s, app::ConfigRecord&, Launch&, std::unique_ptr<FullPipe>&, int*) {
       fs::remove(s.work() / "VOCERAL.CFG");
       MakeFifo(s.work() / "VOCERAL.CFG");
     }},
    {"AdvertisementIsAFifoWithoutWriter",
     [](Scratch& s, app::ConfigRecord&, Launch&, std::unique_ptr<FullPipe>&, int*) {
       fs::remove(s.work() / "AD.TXT");
       MakeFifo(s.work() / "AD.TXT");
     }},
    {"AdvertisementNeverEnds",
     [](Scratch&, app::ConfigRecord& config, Launch&, std::unique_ptr<FullPipe>&, int*) {
       config.AdFile.Assign("/dev/zero");
     }},
    {"StandardOutputNobodyReads",
     [](Scratch&, app::ConfigRecord&, Launch& launch, std::unique_ptr<FullPipe>& pipe, int*) {
       pipe = std::make_unique<FullPipe>(4096);
       launch.stdout_fd = pipe->fds[1];
     }},
    {"AnotherRunHoldsTheConfiguration",
     [](Scratch& s, app::ConfigRecord&, Launch&, std::unique_ptr<FullPipe>&, int* holder) {
       *holder = ::open((s.work() / "VOCERAL.CFG").c_str(), O_RDONLY | O_CLOEXEC);
       if (*holder < 0 || !HoldConfigurationClaim(*holder)) {
         throw std::runtime_error("claim failed");
       }
     }},
};

class BlockedBeforeTheLock : public ::testing::TestWithParam<BlockedStage> {};

TEST_P(BlockedBeforeTheLock, EverySignalEndsTheRunPromptlyWithNothingPosted) {
  for (const int signal_number : kSignals) {
    SCOPED_TRACE(::strsignal(signal_number));
    Scratch scratch;
    scratch.WriteBase(hudson::test_support::BuildBase(hudson::test_support::SampleMessages()));
    const std::map<std::string, std::string> base_before = scratch.BaseFiles();
    app::ConfigRecord config = PostingConfig(scratch.base().string() + "/");
    WriteFile(scratch.work() / "VOCERAL.CFG", ConfigBytes(config));
    WriteFile(scratch.work() / "AD.TXT", kAd);
    Launch launch = scratch.Posting();
    std::unique_ptr<FullPipe> pipe;
    int holder = -1;
    GetParam().arrange(scratch, config, launch, pipe, &holder);
    if (fs::is_regular_file(scratch.work() / "VOCERAL.CFG")) {
      // The advertisement's name may have changed; the file keeps its inode
      // (a held claim stays on it).
      std::fstream out(scratch.work() / "VOCERAL.CFG",
                       std::ios::binary | std::ios::in | std::ios::out);
      const std::string bytes = ConfigBytes(config);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    const std::string config_before = fs::is_regular_file(scratch.work() / "VOCERAL.CFG")
                                          ? ReadFile(scratch.work() / "VOCERAL.CFG")
                                          : "";

    const pid_t pid = Start(launch);
    // The banner comes just before the integrity check and the stage; a
    // banner that cannot be written is the stage itself.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (pipe == nullptr && ReadFile(launch.out_path).empty() && !Ended(pid) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(milliseconds(2));
    }
    std::this_thread::sleep_for(milliseconds(300));  // there by now: it waits or loops
    EXPECT_FALSE(Ended(pid)) << "the run did not wait at its stage";
    ::kill(pid, signal_number);
    const RunResult run = WaitAtMost(pid, launch, milliseconds(5000));

    EXPECT_EQ(run.exit_code, ExitCodeOf(signal_number)) << run.out << run.err;
    EXPECT_EQ(scratch.BaseFiles(), base_before);
    if (!config_before.empty()) {
      EXPECT_EQ(ReadFile(scratch.work() / "VOCERAL.CFG"), config_before);
    }
    if (signal_number == SIGINT && pipe == nullptr) {
      EXPECT_EQ(run.out.substr(run.out.size() - 3), "^C\n") << run.out;
    }
    if (holder >= 0) ::close(holder);
  }
}

INSTANTIATE_TEST_SUITE_P(Stages, BlockedBeforeTheLock, ::testing::ValuesIn(kBlockedStages),
                         [](const ::testing::TestParamInfo<BlockedStage>& info) {
                           return std::string(info.param.name);
                         });

// The update is done and the result line waits in a full pipe: a signal now
// loses the line, but the schedule was stored with the posting and the run
// ends with the signal's exit code, so the next run does not post again.
TEST(SignalAfterTheUpdate, TheScheduleIsStoredBeforeTheRunEnds) {
  // The length of the banner, which must still fit into the pipe.
  std::size_t banner_size = 0;
  {
    Scratch scratch;
    scratch.WriteBase(hudson::test_support::BuildBase(hudson::test_support::SampleMessages()));
    WriteFile(scratch.work() / "VOCERAL.CFG",
              ConfigBytes(PostingConfig(scratch.base().string() + "/")));
    WriteFile(scratch.work() / "AD.TXT", kAd);
    const RunResult run = RunToEnd(scratch.Posting());
    ASSERT_EQ(run.exit_code, 0);
    ASSERT_GT(run.out.size(), std::string(kPostedLine).size());
    banner_size = run.out.size() - std::string(kPostedLine).size();
  }
  for (const int signal_number : kSignals) {
    SCOPED_TRACE(::strsignal(signal_number));
    Scratch scratch;
    scratch.WriteBase(hudson::test_support::BuildBase(hudson::test_support::SampleMessages()));
    const std::map<std::string, std::string> base_before = scratch.BaseFiles();
    const std::string config = ConfigBytes(PostingConfig(scratch.base().string() + "/"));
    WriteFile(scratch.work() / "VOCERAL.CFG", config);
    WriteFile(scratch.work() / "AD.TXT", kAd);
    FullPipe pipe(4096 - banner_size);
    Launch launch = scratch.Posting();
    launch.stdout_fd = pipe.fds[1];
    const std::time_t started = std::time(nullptr);
    const pid_t pid = Start(launch);

    // Posted, then held by the result line.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!OneMessageMore(base_before, scratch.BaseFiles()) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(milliseconds(5));
    }
    std::this_thread::sleep_for(milliseconds(200));
    ASSERT_TRUE(OneMessageMore(base_before, scratch.BaseFiles()));
    EXPECT_TRUE(PostedBetween(ReadFile(scratch.work() / "VOCERAL.CFG"), config, started))
        << "the schedule is stored with the posting, before the result line";
    ::kill(pid, signal_number);
    const RunResult run = WaitAtMost(pid, launch, milliseconds(5000));

    EXPECT_EQ(run.exit_code, ExitCodeOf(signal_number)) << run.err;
    EXPECT_TRUE(PostedBetween(ReadFile(scratch.work() / "VOCERAL.CFG"), config, started));
    EXPECT_TRUE(OneMessageMore(base_before, scratch.BaseFiles()));
    EXPECT_EQ(pipe.Drain().size(), 4096u) << "the banner, and the result line lost";
    EXPECT_EQ(ListDir(scratch.work()), (std::set<std::string>{"AD.TXT", "VOCERAL.CFG"}));
  }
}

// Traced runs get their signal as soon as a chosen line is in the trace log.
// A line written under the lock means the update has begun: the run must
// finish it, show the result and store the schedule, then end with the
// signal's exit code. A signal at the start of the posting (before the
// lock) may end the run with nothing posted; either way a posting is never
// left unrecorded. The three runs go side by side (each traced run waits
// 2 seconds after the door kit's notice).
TEST(SignalDuringTheUpdate, TheUpdateFinishesAndIsRecordedBeforeTheRunEnds) {
  struct Stage {
    const char* line;
    int signal_number;
    bool under_the_lock;
  };
  const Stage stages[] = {
      {"Message Base Location : ", SIGHUP, false},
      {"Returned 0", SIGTERM, true},
      {"Write HDR", SIGINT, true},
  };
  // All scratch copies of the program are written before the first run
  // starts: a copy still open for writing when another run forks could not
  // be executed (ETXTBSY).
  struct Run {
    std::unique_ptr<Scratch> scratch;
    std::map<std::string, std::string> base_before;
    std::string config;
    Launch launch;
    pid_t pid = -1;
    bool signalled = false;
  };
  std::vector<Run> runs;
  for (std::size_t i = 0; i < std::size(stages); ++i) {
    Run run;
    run.scratch = std::make_unique<Scratch>();
    run.scratch->WriteBase(hudson::test_support::BuildBase(hudson::test_support::SampleMessages()));
    run.base_before = run.scratch->BaseFiles();
    run.config = ConfigBytes(PostingConfig(run.scratch->base().string() + "/"));
    WriteFile(run.scratch->work() / "VOCERAL.CFG", run.config);
    WriteFile(run.scratch->work() / "AD.TXT", kAd);
    run.launch = run.scratch->Posting({"/DEBUG"});
    runs.push_back(std::move(run));
  }
  const std::time_t started = std::time(nullptr);
  for (Run& run : runs) run.pid = Start(run.launch);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (bool waiting = true; waiting && std::chrono::steady_clock::now() < deadline;) {
    waiting = false;
    for (std::size_t i = 0; i < runs.size(); ++i) {
      Run& run = runs[i];
      if (run.signalled) continue;
      const std::string wanted = std::string("   ") + stages[i].line;
      if (ReadFile(run.scratch->trace_log()).find(wanted) != std::string::npos || Ended(run.pid)) {
        ::kill(run.pid, stages[i].signal_number);
        run.signalled = true;
      } else {
        waiting = true;
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const Stage& stage = stages[i];
    Run& run = runs[i];
    SCOPED_TRACE(stage.line);
    if (!run.signalled) ::kill(run.pid, stage.signal_number);
    const RunResult result = WaitAtMost(run.pid, run.launch, milliseconds(20000));
    const std::string trace = ReadFile(run.scratch->trace_log());
    EXPECT_NE(trace.find(std::string("   ") + stage.line), std::string::npos) << trace;

    EXPECT_EQ(result.exit_code, ExitCodeOf(stage.signal_number)) << result.out << result.err;
    const bool finished = trace.find("Finished PostMsg Function") != std::string::npos;
    if (stage.under_the_lock) {
      EXPECT_TRUE(finished) << trace;
    }
    if (finished) {
      EXPECT_TRUE(OneMessageMore(run.base_before, run.scratch->BaseFiles()));
      EXPECT_NE(result.out.find(kPostedLine), std::string::npos) << result.out;
      EXPECT_TRUE(
          PostedBetween(ReadFile(run.scratch->work() / "VOCERAL.CFG"), run.config, started));
    } else {
      EXPECT_EQ(run.scratch->BaseFiles(), run.base_before);
      EXPECT_EQ(ReadFile(run.scratch->work() / "VOCERAL.CFG"), run.config);
    }
  }
}

// Under a file-size limit with SIGXFSZ as the default (which would kill the
// process): the append past the limit fails, the update is rolled back and
// the schedule stored.
TEST(FileSizeSignal, IsIgnoredSoTheUpdateRollsBack) {
  Scratch scratch;
  hudson::test_support::BaseBytes base =
      hudson::test_support::BuildBase(hudson::test_support::SampleMessages());
  base.idx += std::string((65535 - base.idx.size()) / 3 * 3, '\0');  // 1 byte of a record fits
  scratch.WriteBase(base);
  const std::map<std::string, std::string> base_before = scratch.BaseFiles();
  const std::string config = ConfigBytes(PostingConfig(scratch.base().string() + "/"));
  WriteFile(scratch.work() / "VOCERAL.CFG", config);
  WriteFile(scratch.work() / "AD.TXT", kAd);
  Launch launch = scratch.Posting();
  launch.file_size_limit = 65536;
  launch.keep_sigxfsz_default = true;
  const std::time_t started = std::time(nullptr);
  const RunResult run = RunToEnd(launch);

  EXPECT_EQ(run.term_signal, 0) << ::strsignal(run.term_signal);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_NE(run.out.find(kFailedLine), std::string::npos) << run.out;
  EXPECT_EQ(scratch.BaseFiles(), base_before);
  EXPECT_TRUE(PostedBetween(ReadFile(scratch.work() / "VOCERAL.CFG"), config, started));
}

}  // namespace
}  // namespace e2e
