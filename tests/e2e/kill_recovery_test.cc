// kill -9 at every write and sync of a posting run on the real host, and
// the recovery by the next run, for a Hudson base, a JAM area, a Squish area and a *.MSG area.
// strace kills the program at the Nth call of one system call (its fault injection; the program has
// no switch for it): each call of each kind that a posting run makes is tried in turn. After each
// kill, hudson-dump (holding its shared lock) shows the base; then a normal run must roll back
// whatever the killed one left half done (its journal) and post, after which hudson-dump must find
// the base consistent (Hudson: equal record counts in the parallel files, counters matching the
// headers; JAM: every index record at a header of its number, texts within the text file, the
// active count right; Squish: num_msg index records, each at a frame linked in index order,
// end_frame the file's end), no journal, exactly one message more than the base held before the
// killed run (a posting the killed run made is never made again: the configuration posts at most
// once a day) and the schedule of one posting today in VOCERAL.CFG.
//
// The figures (kills tried, bases torn after the kill, bases left torn after the next run,
// duplicate or missing postings after it, schedules that disagree with the posting) are printed;
// the target of the last three is 0.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/program_run.h"
#include "tests/jam/jam_fixture.h"
#include "tests/squish/squish_reader.h"

namespace e2e {
namespace {

constexpr char kStrace[] = "/usr/bin/strace";

// The calls that change files: data writes (the journal and the base are
// written with pwrite64, the console and the configuration with write),
// syncs of files and directories, truncation, removal and renaming.
const std::vector<std::string> kWriteCalls = {"write",     "pwrite64", "fsync",    "fdatasync",
                                              "ftruncate", "unlink",   "unlinkat", "rename",
                                              "renameat",  "renameat2"};

// Eight lines of 79 characters: with the identification, tear and origin
// lines the text fills three blocks (two full ones written at once).
std::string Ad() {
  std::string ad;
  for (char c = 'a'; c < 'a' + 8; ++c) ad += std::string(79, c) + "\r\n";
  return ad;
}

enum class Format { kHudson, kJam, kSquish, kMsg };

std::string FormatName(Format format) {
  switch (format) {
    case Format::kJam:
      return "JAM";
    case Format::kSquish:
      return "Squish";
    case Format::kMsg:
      return "MSG";
    default:
      return "Hudson";
  }
}

// A base of the given format in msg/ (the sample messages), the
// advertisement and a configuration that posts into it on every run.
struct PostingBase {
  explicit PostingBase(Format f = Format::kHudson) : format(f) {
    std::string base_dir = scratch.base().string() + "/";
    if (format == Format::kJam) {
      const jam::test_support::JamBytes jam =
          jam::test_support::BuildJamBase(jam::test_support::SampleJamMessages());
      WriteFile(scratch.base() / "general.jhr", jam.jhr);
      WriteFile(scratch.base() / "general.jdt", jam.jdt);
      WriteFile(scratch.base() / "general.jdx", jam.jdx);
      WriteFile(scratch.base() / "general.jlr", "");
      base_dir += "GENERAL.JHR";
    } else if (format == Format::kSquish) {
      const squish::test_reader::AreaBytes area =
          squish::test_reader::BuildArea(squish::test_reader::SampleMessages());
      WriteFile(scratch.base() / "ads.sqd", area.sqd);
      WriteFile(scratch.base() / "ads.sqi", area.sqi);
      WriteFile(scratch.base() / "ads.sql", "");
      base_dir += "ADS.SQD";
    } else if (format == Format::kMsg) {
      // The high-water mark and two messages a tosser wrote.
      WriteFile(scratch.base() / "1.msg", std::string(190, '\0') + '\0');
      for (const char* name : {"2.msg", "3.msg"}) {
        std::string stored(190, '\0');
        stored.replace(0, 6, "Tosser");
        WriteFile(scratch.base() / name, stored + "Hola\r" + '\0');
      }
      base_dir += "*.MSG";
    } else {
      scratch.WriteBase(hudson::test_support::BuildBase(hudson::test_support::SampleMessages()));
    }
    app::ConfigRecord config = PostingConfig(base_dir);
    config.IntervalDays = 1;  // once a day: a second posting today is a duplicate
    config_bytes = ConfigBytes(config);
    WriteFile(scratch.work() / "VOCERAL.CFG", config_bytes);
    WriteFile(scratch.work() / "AD.TXT", Ad());
  }
  std::size_t Messages() const {
    if (format == Format::kMsg) {
      // The files that hold a message (an empty one is a claim left).
      std::size_t n = 0;
      for (const auto& entry : fs::directory_iterator(scratch.base())) {
        if (entry.path().extension() == ".msg" && entry.file_size() > 0) ++n;
      }
      return n;
    }
    if (format == Format::kJam) {
      return ReadFile(scratch.base() / "general.jdx").size() / jam::IndexRecord::kSize;
    }
    if (format == Format::kSquish) return ReadFile(scratch.base() / "ads.sqi").size() / 12;
    return ReadFile(scratch.base() / "MSGHDR.BBS").size() / hudson::MsgHdrRecord::kSize;
  }
  // A JAM or Squish area's journal is its own (named as the configuration
  // names the area), a Hudson base's VOCERAL.JNL.
  bool JournalPresent() const {
    if (format == Format::kMsg) {  // N.MJN beside the message N.MSG
      for (const auto& entry : fs::directory_iterator(scratch.base())) {
        if (entry.path().extension() == ".mjn") return true;
      }
      return false;
    }
    const char* name = format == Format::kJam      ? "GENERAL.VJN"
                       : format == Format::kSquish ? "ADS.VSJ"
                                                   : "VOCERAL.JNL";
    return fs::exists(scratch.base() / name);
  }
  RunResult Dump() const {
    const fs::path base = format == Format::kJam      ? scratch.base() / "general.jhr"
                          : format == Format::kSquish ? scratch.base() / "ads.sqd"
                          : format == Format::kMsg    ? scratch.base() / "*.MSG"
                                                      : scratch.base();
    Launch launch = scratch.Posting({base.string()});
    launch.program = HUDSON_DUMP_PATH;
    return RunToEnd(launch);
  }
  Format format;
  std::string config_bytes;  // VOCERAL.CFG before any run
  Scratch scratch;
};

// A posting run under strace: every call of kWriteCalls logged to
// `log`, and with `inject` ("pwrite64:signal=KILL:when=3") a kill.
Launch UnderStrace(const Scratch& scratch, const fs::path& log, const std::string& inject) {
  Launch launch = scratch.Posting();
  std::string calls;
  for (const std::string& call : kWriteCalls) calls += (calls.empty() ? "" : ",") + call;
  // LeakSanitizer cannot run under ptrace: a sanitizer build's leak check
  // is left to the runs without strace.
  launch.args = {"-f", "-qq",        "-E", "ASAN_OPTIONS=detect_leaks=0",
                 "-o", log.string(), "-e", "trace=" + calls};
  if (!inject.empty()) {
    launch.args.push_back("-e");
    launch.args.push_back("inject=" + inject);
  }
  launch.args.push_back(scratch.program().string());
  launch.program = kStrace;
  return launch;
}

// How many times a posting run in `setup` makes each call (the run is made).
std::map<std::string, int> CountCalls(const PostingBase& setup) {
  const fs::path log = setup.scratch.root() / "io" / "calls";
  const RunResult run = RunToEnd(UnderStrace(setup.scratch, log, ""));
  EXPECT_EQ(run.exit_code, 0) << run.err;
  std::map<std::string, int> counts;
  std::ifstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    // "123 pwrite64(3, ...": the process id (-f writing to a file), the call.
    const std::size_t start = line.find_first_not_of("0123456789 ");
    const std::size_t paren = line.find('(', start);
    if (start == std::string::npos || paren == std::string::npos) continue;
    ++counts[line.substr(start, paren - start)];
  }
  return counts;
}

struct Figures {
  int kills = 0;
  int torn_after_kill = 0;
  int journals_left = 0;
  int torn_after_recovery = 0;
  int completed_journals_left = 0;  // by the next run, completed by a due run
  int duplicates = 0;               // more than one posting after the next run
  int missing = 0;                  // none
  int wrong_schedule = 0;           // VOCERAL.CFG not the schedule of today's posting
  int empty_files_left = 0;         // *.MSG: a claim left empty (no message, tossers skip it)
};

// Kills a posting run in `setup` at the `n`th `call`, then checks the base
// as hudson-dump sees it, lets a normal run recover (and post, unless the
// killed run posted), and checks the result. `before` is the number of
// messages the base held before the killed run.
void KillThenRecover(const PostingBase& setup, std::size_t before, const std::string& call, int n,
                     Figures& figures) {
  const std::string where = call + " #" + std::to_string(n);
  const RunResult killed =
      RunToEnd(UnderStrace(setup.scratch, setup.scratch.root() / "io" / "calls",
                           call + ":signal=KILL:when=" + std::to_string(n)));
  ++figures.kills;
  EXPECT_EQ(killed.term_signal, SIGKILL) << where << ": exit " << killed.exit_code;

  const bool journal = setup.JournalPresent();
  figures.journals_left += journal ? 1 : 0;
  const RunResult dumped = setup.Dump();
  EXPECT_NE(dumped.exit_code, 2) << where << ": " << dumped.err;
  if (dumped.exit_code != 0) ++figures.torn_after_kill;
  EXPECT_EQ(dumped.out.find("Journal:") != std::string::npos, journal) << where;
  // Without a journal the killed run either left the base as it was before
  // the update a journal described, or finished its own update.
  const std::size_t left = setup.Messages();
  if (!journal) {
    EXPECT_EQ(dumped.exit_code, 0) << where << ": torn without a journal\n" << dumped.out;
    EXPECT_TRUE(left == before || left == before + 1) << where;
  }

  const RunResult next = RunToEnd(setup.scratch.Posting());
  EXPECT_EQ(next.exit_code, 0) << where << ": " << next.err;
  const RunResult after = setup.Dump();
  // A run killed after its schedule was stored and before its journal was
  // removed leaves the journal of a committed posting; the next run is not
  // due and leaves the base alone. A run that is due (the schedule put back
  // as the killed run found it) finds the configuration without the
  // journal's schedule: the posting was not committed, so it is rolled back
  // and the run posts once.
  RunResult checked = after;
  if (setup.JournalPresent()) {
    ++figures.completed_journals_left;
    WriteFile(setup.scratch.work() / "VOCERAL.CFG", setup.config_bytes);
    const RunResult due = RunToEnd(setup.scratch.Posting());
    EXPECT_EQ(due.exit_code, 0) << where << ": " << due.err;
    checked = setup.Dump();
  }
  const bool torn = checked.exit_code != 0 || setup.JournalPresent();
  if (torn) ++figures.torn_after_recovery;
  EXPECT_FALSE(torn) << where << "\n" << checked.out;
  const std::size_t messages = setup.Messages();
  figures.duplicates += messages > before + 1 ? 1 : 0;
  figures.missing += messages < before + 1 ? 1 : 0;
  EXPECT_EQ(messages, before + 1) << where << ": the killed run left " << left << "\n" << next.out;
  const bool schedule_agrees = ReadFile(setup.scratch.work() / "VOCERAL.CFG") ==
                               ConfigPostedOn(setup.config_bytes, std::time(nullptr));
  figures.wrong_schedule += schedule_agrees ? 0 : 1;
  EXPECT_TRUE(schedule_agrees) << where << ": VOCERAL.CFG is not the schedule of today's posting";
  if (setup.format == Format::kMsg) {
    for (const auto& entry : fs::directory_iterator(setup.scratch.base())) {
      if (entry.path().extension() == ".msg" && entry.file_size() == 0) ++figures.empty_files_left;
    }
  }
}

void Report(const char* what, const Figures& f) {
  std::printf(
      "%s: kill -9 runs: %d; bases torn right after the kill: %d (journals left: %d); "
      "bases torn after the next run: %d (journals of a completed posting left: %d); "
      "duplicate postings: %d; missing postings: %d; schedules that disagree: %d; empty *.MSG "
      "files left: %d\n",
      what, f.kills, f.torn_after_kill, f.journals_left, f.torn_after_recovery,
      f.completed_journals_left, f.duplicates, f.missing, f.wrong_schedule, f.empty_files_left);
}

class FormatKillRecovery : public ::testing::TestWithParam<Format> {};

TEST_P(FormatKillRecovery, AKillAtAnyWriteOrSyncIsRolledBackOrCompleteAndTheNextRunPostsOnce) {
  if (::access(kStrace, X_OK) != 0) GTEST_SKIP() << "strace is not installed";
  const Format format = GetParam();
  const std::map<std::string, int> counts = CountCalls(PostingBase(format));
  ASSERT_GE(counts.count("pwrite64"), 1u) << "the posting writes the base with pwrite64";
  // The journal and every file of the base (five Hudson files, three JAM,
  // two Squish, one *.MSG).
  ASSERT_GE(counts.at("fsync"), format == Format::kJam      ? 4
                                : format == Format::kSquish ? 3
                                : format == Format::kMsg    ? 2
                                                            : 6);

  Figures figures;
  for (const auto& [call, count] : counts) {
    std::printf("%s: %d call(s)\n", call.c_str(), count);
    for (int n = 1; n <= count; ++n) {
      PostingBase setup(format);
      KillThenRecover(setup, setup.Messages(), call, n, figures);
    }
  }
  Report((FormatName(format) + " posting run").c_str(), figures);
  // Every kill between the journal and its removal: each write and sync
  // of the base.
  EXPECT_GE(figures.journals_left, format == Format::kHudson ? 8 : format == Format::kMsg ? 2 : 7);
  EXPECT_EQ(figures.torn_after_recovery, 0);
  EXPECT_EQ(figures.duplicates, 0);
  EXPECT_EQ(figures.missing, 0);
  EXPECT_EQ(figures.wrong_schedule, 0);
}

// The run that rolls an interrupted update back is killed in turn, at each
// of its writes and syncs; the run after it must finish the job.
TEST_P(FormatKillRecovery, AKillDuringTheRollbackIsFinishedByTheRunAfter) {
  if (::access(kStrace, X_OK) != 0) GTEST_SKIP() << "strace is not installed";
  const Format format = GetParam();
  // The state to recover from: killed at the last write of the base (the
  // recipient index; the fixed header of a JAM area), with everything else
  // written.
  const auto interrupted = [format] {
    auto setup = std::make_unique<PostingBase>(format);
    const std::map<std::string, int> counts = CountCalls(*setup);
    setup = std::make_unique<PostingBase>(format);
    // The store's new configuration is written first (prepared before the
    // posting), so the last pwrite64 is the base's.
    const std::string inject = "pwrite64:signal=KILL:when=" + std::to_string(counts.at("pwrite64"));
    RunToEnd(UnderStrace(setup->scratch, setup->scratch.root() / "io" / "calls", inject));
    EXPECT_TRUE(setup->JournalPresent());
    return setup;
  };
  std::map<std::string, int> counts;
  std::size_t before = 0;
  {
    const auto setup = interrupted();
    before = PostingBase(format).Messages();
    counts = CountCalls(*setup);  // the recovering run, with its own posting
  }
  Figures figures;
  for (const auto& [call, count] : counts) {
    for (int n = 1; n <= count; ++n) {
      const auto setup = interrupted();
      KillThenRecover(*setup, before, call, n, figures);
    }
  }
  Report((FormatName(format) + " recovering run").c_str(), figures);
  EXPECT_EQ(figures.torn_after_recovery, 0);
  EXPECT_EQ(figures.duplicates, 0);
  EXPECT_EQ(figures.missing, 0);
  EXPECT_EQ(figures.wrong_schedule, 0);
}

// Two boards share one base: board A's run is killed at each of its writes
// and syncs, then board B (another directory, another configuration) posts
// into the base, recovering whatever A left, then A runs again. B writes
// only its own VOCERAL.CFG, A's is only ever A's, and each board's
// advertisement is posted exactly once.
TEST_P(FormatKillRecovery, ASecondBoardRecoversTheBaseAndWritesOnlyItsOwnConfiguration) {
  if (::access(kStrace, X_OK) != 0) GTEST_SKIP() << "strace is not installed";
  const Format format = GetParam();
  const std::map<std::string, int> counts = CountCalls(PostingBase(format));
  int kills = 0;
  int foreign_writes = 0;
  int wrong_counts = 0;
  for (const auto& [call, count] : counts) {
    for (int n = 1; n <= count; ++n) {
      const std::string where = call + " #" + std::to_string(n);
      PostingBase a(format);
      const fs::path b_dir = a.scratch.root() / "work-b";
      fs::create_directories(b_dir);
      app::ConfigRecord b_config =
          app::ConfigRecord::Decode(std::span<const std::uint8_t, app::ConfigRecord::kSize>(
              reinterpret_cast<const std::uint8_t*>(a.config_bytes.data()),
              app::ConfigRecord::kSize));
      b_config.FromName.Assign("Board B");
      const std::string b_bytes = ConfigBytes(b_config);
      WriteFile(b_dir / "VOCERAL.CFG", b_bytes);
      WriteFile(b_dir / "AD.TXT", "Anuncio del BBS B\r\n");
      const std::size_t before = a.Messages();

      const RunResult killed =
          RunToEnd(UnderStrace(a.scratch, a.scratch.root() / "io" / "calls",
                               call + ":signal=KILL:when=" + std::to_string(n)));
      ++kills;
      EXPECT_EQ(killed.term_signal, SIGKILL) << where;
      const std::string a_after_kill = ReadFile(a.scratch.work() / "VOCERAL.CFG");

      Launch b = a.scratch.Posting();
      b.cwd = b_dir;
      const RunResult b_run = RunToEnd(b);
      EXPECT_EQ(b_run.exit_code, 0) << where << ": " << b_run.err;
      EXPECT_TRUE(b_run.out.ends_with(kPostedLine)) << where << ": " << b_run.out;
      const bool a_untouched_by_b = ReadFile(a.scratch.work() / "VOCERAL.CFG") == a_after_kill;
      const bool b_own =
          ReadFile(b_dir / "VOCERAL.CFG") == ConfigPostedOn(b_bytes, std::time(nullptr));
      foreign_writes += a_untouched_by_b && b_own ? 0 : 1;
      EXPECT_TRUE(a_untouched_by_b) << where << ": B wrote A's configuration";
      EXPECT_TRUE(b_own) << where << ": B's configuration is not B's posted schedule";

      const RunResult a_run = RunToEnd(a.scratch.Posting());
      EXPECT_EQ(a_run.exit_code, 0) << where << ": " << a_run.err;
      EXPECT_EQ(ReadFile(a.scratch.work() / "VOCERAL.CFG"),
                ConfigPostedOn(a.config_bytes, std::time(nullptr)))
          << where;
      EXPECT_EQ(a.Dump().exit_code, 0) << where;
      EXPECT_FALSE(a.JournalPresent()) << where;
      const bool counted = a.Messages() == before + 2;
      wrong_counts += counted ? 0 : 1;
      EXPECT_TRUE(counted) << where << ": " << a.Messages() - before << " postings";
    }
  }
  std::printf(
      "%s, two boards: kill -9 runs of board A: %d; configurations written by the other "
      "board or wrong: %d; postings other than one per board: %d\n",
      FormatName(format).c_str(), kills, foreign_writes, wrong_counts);
  EXPECT_EQ(foreign_writes, 0);
  EXPECT_EQ(wrong_counts, 0);
}

// --- A kill followed by another program's write --------------------------

// Another program (a tosser that knows nothing of our journal) writes one
// message into the base after the kill, the way tests/jam/jam_fixture.h
// and tests/hudson/base_fixture.h model it.
const char kTossedText[] = "Tossed in after the kill\r";

hudson::test_support::BaseBytes ReadHudsonBase(const fs::path& dir) {
  return {ReadFile(dir / "MSGINFO.BBS"), ReadFile(dir / "MSGIDX.BBS"), ReadFile(dir / "MSGHDR.BBS"),
          ReadFile(dir / "MSGTXT.BBS"), ReadFile(dir / "MSGTOIDX.BBS")};
}

void WriteAsAnotherProgram(const PostingBase& setup) {
  const fs::path dir = setup.scratch.base();
  if (setup.format == Format::kJam) {
    jam::test_support::JamBytes area{ReadFile(dir / "general.jhr"), ReadFile(dir / "general.jdt"),
                                     ReadFile(dir / "general.jdx")};
    jam::test_support::AppendAsAnotherProgram(area, {"All", kTossedText});
    WriteFile(dir / "general.jhr", area.jhr);
    WriteFile(dir / "general.jdt", area.jdt);
    WriteFile(dir / "general.jdx", area.jdx);
  } else if (setup.format == Format::kHudson) {
    hudson::test_support::BaseBytes base = ReadHudsonBase(dir);
    hudson::test_support::AppendAsAnotherProgram(base,
                                                 {0, 1, "Tosser", "All", "Tossed", kTossedText});
    setup.scratch.WriteBase(base);
  }
}

// How many messages not deleted hold `text` in the base.
int LiveMessagesHolding(const PostingBase& setup, const std::string& text) {
  const fs::path dir = setup.scratch.base();
  int n = 0;
  if (setup.format == Format::kJam) {
    const jam::test_support::ReadBase read = jam::test_support::ReadJamBase(
        {ReadFile(dir / "general.jhr"), ReadFile(dir / "general.jdt"),
         ReadFile(dir / "general.jdx")});
    for (const jam::test_support::ReadMessage& m : read.messages) {
      if ((m.header.attribute & jam::kMsgDeleted) == 0 && m.text.find(text) != std::string::npos) {
        ++n;
      }
    }
  } else if (setup.format == Format::kHudson) {
    using hudson::test_support::DecodeRecord;
    const hudson::test_support::BaseBytes base = ReadHudsonBase(dir);
    const std::size_t blocks = base.txt.size() / hudson::MsgTxtBlock::kSize;
    for (std::size_t r = 0; r < base.hdr.size() / hudson::MsgHdrRecord::kSize; ++r) {
      const auto h = DecodeRecord<hudson::MsgHdrRecord>(base.hdr, r);
      if (h.deleted()) continue;
      std::string held;
      for (std::size_t b = h.first_block;
           b < std::size_t{h.first_block} + h.block_count && b < blocks; ++b) {
        held += DecodeRecord<hudson::MsgTxtBlock>(base.txt, b).text.view();
      }
      if (held.find(text) != std::string::npos) ++n;
    }
  }
  return n;
}

// Board A's run is killed at each of its writes and syncs, another program
// writes a message into the base, then A runs again (and, when the killed
// run had stored its schedule, once more when it is due). The base is
// never left torn or blocked (every run posts or is not due, no journal
// stays), the other program's message stays, and our advertisement stands
// once, or twice when the killed run's posting was whole but its schedule
// not stored (at most one extra posting).
TEST_P(FormatKillRecovery, AKillFollowedByAnotherProgramsWriteLeavesNoBaseTornOrBlocked) {
  if (::access(kStrace, X_OK) != 0) GTEST_SKIP() << "strace is not installed";
  const Format format = GetParam();
  if (format == Format::kSquish || format == Format::kMsg) {
    GTEST_SKIP() << "Squish and *.MSG areas keep the journal (reconciled: JAM and Hudson)";
  }
  const std::map<std::string, int> counts = CountCalls(PostingBase(format));
  const std::string ad_line(79, 'a');
  int kills = 0;
  int torn = 0;
  int blocked = 0;
  int extra = 0;  // our advertisement once more than the runs made it
  int missing = 0;
  int foreign_lost = 0;
  for (const auto& [call, count] : counts) {
    for (int n = 1; n <= count; ++n) {
      const std::string where = call + " #" + std::to_string(n);
      PostingBase setup(format);
      RunToEnd(UnderStrace(setup.scratch, setup.scratch.root() / "io" / "calls",
                           call + ":signal=KILL:when=" + std::to_string(n)));
      ++kills;
      WriteAsAnotherProgram(setup);

      RunResult next = RunToEnd(setup.scratch.Posting());
      // A killed run that had stored its schedule made a posting that
      // stands: the next run is not due and leaves its journal for the
      // next due one. That run (the schedule put back to make it due
      // today) keeps the posting and makes the day's own: two.
      const bool committed = next.exit_code == 0 && setup.JournalPresent();
      int expected = 1;
      if (committed) {
        EXPECT_EQ(LiveMessagesHolding(setup, ad_line), 1) << where;
        WriteFile(setup.scratch.work() / "VOCERAL.CFG", setup.config_bytes);
        next = RunToEnd(setup.scratch.Posting());
        expected = 2;
      }
      const bool is_blocked = next.exit_code != 0 || setup.JournalPresent();
      blocked += is_blocked ? 1 : 0;
      EXPECT_FALSE(is_blocked) << where << ": exit " << next.exit_code << "\n"
                               << next.out << next.err;
      const RunResult dumped = setup.Dump();
      torn += dumped.exit_code != 0 ? 1 : 0;
      EXPECT_EQ(dumped.exit_code, 0) << where << "\n" << dumped.out;
      const int ours = LiveMessagesHolding(setup, ad_line);
      extra += ours > expected ? ours - expected : 0;
      missing += ours < expected ? 1 : 0;
      EXPECT_TRUE(ours == expected || ours == expected + 1) << where << ": " << ours << " postings";
      const bool foreign_kept = LiveMessagesHolding(setup, kTossedText) == 1;
      foreign_lost += foreign_kept ? 0 : 1;
      EXPECT_TRUE(foreign_kept) << where << ": the other program's message is gone";
    }
  }
  std::printf(
      "%s, kill then another program's write: kill -9 runs: %d; bases torn after the next run: "
      "%d; blocked: %d; extra postings: %d; missing postings: %d; other program's messages "
      "lost: %d\n",
      FormatName(format).c_str(), kills, torn, blocked, extra, missing, foreign_lost);
  EXPECT_EQ(torn, 0);
  EXPECT_EQ(blocked, 0);
  EXPECT_EQ(missing, 0);
  EXPECT_EQ(foreign_lost, 0);
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatKillRecovery,
                         ::testing::Values(Format::kHudson, Format::kJam, Format::kSquish,
                                           Format::kMsg),
                         [](const ::testing::TestParamInfo<Format>& info) {
                           return FormatName(info.param);
                         });

// The store of the configuration is prepared before the posting: a store
// that fails (disk full when its new file is synced, the run's first sync,
// forced by strace) ends the run with "Runtime error 101" before anything
// is posted, leaving the base and the configuration as they were, so the
// next run posts once.
TEST(KillRecovery, AStoreThatCannotBePreparedPostsNothing) {
  if (::access(kStrace, X_OK) != 0) GTEST_SKIP() << "strace is not installed";
  PostingBase setup;
  const std::string config = ReadFile(setup.scratch.work() / "VOCERAL.CFG");
  const std::size_t before = setup.Messages();
  const RunResult run = RunToEnd(UnderStrace(setup.scratch, setup.scratch.root() / "io" / "calls",
                                             "fsync:error=ENOSPC:when=1"));
  EXPECT_EQ(run.exit_code, 101);
  EXPECT_EQ(run.out.find("Publicidad"), std::string::npos) << run.out;
  EXPECT_TRUE(ContractThenReasons(run.err, "Runtime error 101\n")) << run.err;
  EXPECT_EQ(setup.Messages(), before);
  EXPECT_EQ(setup.Dump().exit_code, 0);
  EXPECT_FALSE(setup.JournalPresent());
  EXPECT_EQ(ReadFile(setup.scratch.work() / "VOCERAL.CFG"), config);
  EXPECT_EQ(ListDir(setup.scratch.work()), (std::set<std::string>{"AD.TXT", "VOCERAL.CFG"}));
}

}  // namespace
}  // namespace e2e
