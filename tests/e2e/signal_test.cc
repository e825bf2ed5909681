// Termination signals at random moments of real posting runs. Several
// workers post into one shared base, each run with tracing on (which also
// slows a run down: the door kit waits 2 seconds after its notice). Each run
// gets SIGTERM, SIGINT or SIGHUP either right after a chosen line of its
// trace log has been written (so every step of the locked update is hit) or
// after a random delay.
//
// A run's update completed exactly when its trace log holds "Finished
// PostMsg Function": that line follows the closing of the files, and a
// signal that arrives under the lock takes effect only after them. So
// afterwards hudson-dump must find the base consistent, holding the sample
// messages plus one per run whose log has that line; every run that printed
// the posted line has it; every run ended with 0 or the exit code of its
// signal; and every configuration is the previous one or the posted one.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <mutex>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/program_run.h"

namespace e2e {
namespace {

// A run mostly waits (the notice's 2 seconds, the delay before its signal), so
// fifty at once take little longer than one, and the lock is contended: some
// runs find it held by another and end without posting. Nodes are 10..59, so
// each run's node text and trace log name stay three digits long.
constexpr int kWorkers = 50;
constexpr int kDefaultRuns = 100;
// A full traced run writes 27 lines; choosing up to 28 also sends signals
// after the last one.
constexpr int kMaxLine = 28;

int RunCount() {
  const char* text = std::getenv("VOCERAL_SIGNAL_RUNS");
  if (text == nullptr) return kDefaultRuns;
  const std::string_view digits = text;
  int runs = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), runs);
  return error == std::errc() && end == digits.data() + digits.size() && runs > 0 ? runs
                                                                                  : kDefaultRuns;
}

struct RunRecord {
  int signal_number = 0;
  int after_line = 0;  // 0: after a delay instead
  RunResult result;
  std::string trace;
  std::string config_before;
  std::string config_after;
  std::time_t started = 0;
};

std::size_t CountLines(const std::string& text) {
  std::size_t lines = 0;
  for (std::size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
  return lines;
}

// The 1-based number of the first trace line whose message is `message`; 0 if none.
std::size_t LineOf(const std::string& trace, const std::string& message) {
  const std::string ending = "   " + message;
  std::size_t number = 0;
  for (std::size_t at = 0; at < trace.size();) {
    const std::size_t end = std::min(trace.find("\r\n", at), trace.size());
    ++number;
    if (end - at >= ending.size() &&
        trace.compare(end - ending.size(), ending.size(), ending) == 0) {
      return number;
    }
    at = end + 2;
  }
  return 0;
}

bool Exited(pid_t pid, int* status) { return ::waitpid(pid, status, WNOHANG) == pid; }

// Runs one posting in `work` and interrupts it as `record` says.
void InterruptedRun(const Scratch& scratch, const fs::path& work, int node, RunRecord& record,
                    std::mt19937& random) {
  const fs::path trace_path = scratch.root() / "bin" / ("DEBUG0" + std::to_string(node) + ".KVD");
  std::error_code ignored;
  fs::remove(trace_path, ignored);
  record.config_before = ReadFile(work / "VOCERAL.CFG");

  Launch launch = scratch.Posting({"/DEBUG", "/N" + std::to_string(node)});
  launch.cwd = work;
  launch.out_path = scratch.root() / "io" / ("out" + std::to_string(node));
  launch.err_path = scratch.root() / "io" / ("err" + std::to_string(node));

  const int inotify = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  ASSERT_GE(inotify, 0);
  ASSERT_GE(::inotify_add_watch(inotify, (scratch.root() / "bin").c_str(), IN_CLOSE_WRITE), 0);

  record.started = std::time(nullptr);
  const pid_t pid = Start(launch);
  int status = 0;
  bool reaped = false;
  if (record.after_line > 0) {
    while (!(reaped = Exited(pid, &status))) {
      struct pollfd watch = {inotify, POLLIN, 0};
      ::poll(&watch, 1, 5);
      char events[4096];
      while (::read(inotify, events, sizeof events) > 0) {
      }
      if (CountLines(ReadFile(trace_path)) >= static_cast<std::size_t>(record.after_line)) break;
    }
  } else {
    const auto until =
        std::chrono::steady_clock::now() +
        std::chrono::microseconds(std::uniform_int_distribution<int>(0, 2'300'000)(random));
    while (!(reaped = Exited(pid, &status)) && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  ::close(inotify);
  if (!reaped) {
    ::kill(pid, record.signal_number);
    record.result = Wait(pid, launch);
  } else {
    if (WIFEXITED(status)) record.result.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) record.result.term_signal = WTERMSIG(status);
    record.result.out = ReadFile(launch.out_path);
    record.result.err = ReadFile(launch.err_path);
  }
  record.trace = ReadFile(trace_path);
  record.config_after = ReadFile(work / "VOCERAL.CFG");
}

TEST(Signals, BaseStaysConsistentAndHoldsExactlyTheCompletedUpdates) {
  Scratch scratch;
  scratch.WriteBase(hudson::test_support::BuildBase(hudson::test_support::SampleMessages()));
  const std::string config = ConfigBytes(PostingConfig(scratch.base().string() + "/"));
  std::vector<fs::path> works;
  for (int w = 0; w < kWorkers; ++w) {
    works.push_back(scratch.root() / ("work" + std::to_string(w)));
    fs::create_directories(works.back());
    WriteFile(works.back() / "VOCERAL.CFG", config);
    WriteFile(works.back() / "AD.TXT", "Visite nuestro BBS!\r\nMas de 100 areas.\r\n");
  }

  const int runs = RunCount();
  const unsigned seed = std::random_device()();
  std::vector<RunRecord> records(static_cast<std::size_t>(runs));
  std::vector<std::thread> workers;
  workers.reserve(kWorkers);
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&, w] {
      std::mt19937 random(seed + static_cast<unsigned>(w));
      for (int i = w; i < runs; i += kWorkers) {
        RunRecord& record = records[static_cast<std::size_t>(i)];
        const int signals[] = {SIGTERM, SIGINT, SIGHUP};
        record.signal_number = signals[std::uniform_int_distribution<int>(0, 2)(random)];
        // Three in four runs are interrupted after a trace line.
        if (std::uniform_int_distribution<int>(0, 3)(random) != 0) {
          record.after_line = std::uniform_int_distribution<int>(1, kMaxLine)(random);
        }
        InterruptedRun(scratch, works[static_cast<std::size_t>(w)], 10 + w, record, random);
      }
    });
  }
  for (std::thread& worker : workers) worker.join();

  int completed = 0, reported = 0, under_lock = 0, interrupted = 0, refused = 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const RunRecord& r = records[i];
    SCOPED_TRACE("run " + std::to_string(i) + " seed " + std::to_string(seed) + " signal " +
                 std::to_string(r.signal_number) + " after line " + std::to_string(r.after_line));
    const bool finished = r.trace.find("   Finished PostMsg Function\r\n") != std::string::npos;
    const bool posted = r.result.out.find(kPostedLine) != std::string::npos;
    completed += finished;
    reported += posted;
    if (posted) {
      EXPECT_TRUE(finished) << r.trace;
    }

    const int signal_exit = r.signal_number == SIGINT ? 255 : 128 + r.signal_number;
    if (r.result.term_signal != 0) {
      // Only before the handlers are in place, before any file is touched.
      EXPECT_EQ(r.result.term_signal, r.signal_number);
      EXPECT_TRUE(r.trace.empty()) << r.trace;
    } else {
      EXPECT_TRUE(r.result.exit_code == 0 || r.result.exit_code == signal_exit)
          << r.result.exit_code << "\n"
          << r.result.out << r.result.err;
    }
    if (r.result.exit_code == signal_exit) ++interrupted;
    if (r.result.exit_code == 255) {
      EXPECT_TRUE(r.result.out.size() >= 3 &&
                  r.result.out.compare(r.result.out.size() - 3, 3, "^C\n") == 0)
          << r.result.out;
    }
    EXPECT_TRUE(ContractThenReasons(r.result.err, ""));

    if (LineOf(r.trace, "Returned 33") > 0) ++refused;
    const std::size_t locked = LineOf(r.trace, "Returned 0");
    const std::size_t unlocking = LineOf(r.trace, "Unlocking Message Base");
    if (r.after_line > 0 && locked > 0 && static_cast<std::size_t>(r.after_line) >= locked &&
        (unlocking == 0 || static_cast<std::size_t>(r.after_line) < unlocking)) {
      ++under_lock;
    }

    // A run that went on to its normal end after the update stored the new
    // schedule; any other run left the configuration as it found it or stored it.
    if (finished && r.result.exit_code == 0) {
      EXPECT_TRUE(PostedBetween(r.config_after, config, r.started));
    } else {
      EXPECT_TRUE(r.config_after == r.config_before ||
                  PostedBetween(r.config_after, config, r.started));
    }
  }

  const fs::path dump_out = scratch.root() / "io" / "dump";
  const std::string command = std::string("'") + HUDSON_DUMP_PATH + "' '" +
                              scratch.base().string() + "' > '" + dump_out.string() + "' 2>&1";
  const int dump_status = std::system(command.c_str());
  const std::string dump = ReadFile(dump_out);
  ASSERT_TRUE(WIFEXITED(dump_status) && WEXITSTATUS(dump_status) == 0) << dump;
  std::smatch count;
  ASSERT_TRUE(std::regex_search(dump, count, std::regex("Consistent: (\\d+) message")));
  int messages = -1;
  const std::string digits = count[1];
  std::from_chars(digits.data(), digits.data() + digits.size(), messages);
  EXPECT_EQ(messages, 3 + completed);

  std::cout << "signal runs: " << runs
            << ", interrupted with the signal's exit code: " << interrupted
            << ", signalled while the lock was held: " << under_lock
            << ", lock held by another run: " << refused << ", posted line printed: " << reported
            << ", updates completed: " << completed << ", messages in the base: " << messages
            << " (seed " << seed << ")\n";
  RecordProperty("signal_runs", runs);
  RecordProperty("signalled_under_lock", under_lock);
  RecordProperty("lock_refused", refused);
  RecordProperty("updates_completed", completed);
}

}  // namespace
}  // namespace e2e
