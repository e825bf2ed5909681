// A journal name that is not a regular file, on the real host: a symbolic
// link (pointing nowhere, or at a file elsewhere), a FIFO or a directory
// named VOCERAL.JNL, or that name in another letter case. The run must
// neither follow the link (no journal made or changed where it points) nor
// wait on the FIFO (it holds the base's lock), nor make a second journal
// beside an entry of another case: it keeps the entry, posts nothing and
// says why in the trace.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "posting/journal.h"
#include "tests/e2e/program_run.h"

namespace e2e {
namespace {

struct NameCase {
  const char* name;
  // The entry's name in the base directory: the journal's, or the same in
  // another letter case (found by the search that ignores case).
  const char* entry;
  // Makes `journal`, the entry; `outside` is a directory beside the base.
  std::function<void(const fs::path& journal, const fs::path& outside)> make;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class JournalName : public ::testing::TestWithParam<NameCase> {};

TEST_P(JournalName, IsKeptAndNothingIsPostedOrWrittenElsewhere) {
  Scratch scratch;
  const hudson::test_support::BaseBytes base =
      hudson::test_support::BuildBase(hudson::test_support::SampleMessages());
  scratch.WriteBase(base);
  WriteFile(scratch.work() / "VOCERAL.CFG",
            ConfigBytes(PostingConfig(scratch.base().string() + "/")));
  WriteFile(scratch.work() / "AD.TXT", "Visite nuestro BBS!\r\n");
  const fs::path outside = scratch.root() / "outside";
  fs::create_directories(outside);
  WriteFile(outside / "FILE", "not a journal");
  GetParam().make(scratch.base() / GetParam().entry, outside);
  const std::map<std::string, std::string> before = scratch.BaseFiles();

  const Launch launch = scratch.Posting({"/DEBUG"});
  const pid_t pid = Start(launch);
  // A run that waits on the FIFO never ends by itself.
  bool ended = false;
  for (int waited = 0; waited < 20000 && !ended; waited += 50) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      ended = true;
      // Reaped here: collect the output as Wait would.
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFile(launch.err_path);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  if (!ended) {
    ::kill(pid, SIGKILL);
    static_cast<void>(Wait(pid, launch));
    FAIL() << "the run did not end";
  }
  EXPECT_TRUE(ReadFile(launch.out_path).ends_with(kFailedLine)) << ReadFile(launch.out_path);
  EXPECT_NE(ReadFile(scratch.trace_log()).find("Journal kept: VOCERAL.JNL is not a regular file"),
            std::string::npos)
      << ReadFile(scratch.trace_log());
  EXPECT_EQ(scratch.BaseFiles(), before);
  EXPECT_EQ(ListDir(outside), (std::set<std::string>{"FILE"})) << "nothing made through a link";
  EXPECT_EQ(ReadFile(outside / "FILE"), "not a journal");
  struct stat st {};
  EXPECT_EQ(::lstat((scratch.base() / GetParam().entry).c_str(), &st), 0) << "the entry is kept";
  EXPECT_EQ(ListDir(scratch.base()).count("VOCERAL.JNL"),
            std::string_view(GetParam().entry) == "VOCERAL.JNL" ? 1u : 0u)
      << "no second journal beside it";
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, JournalName,
    ::testing::Values(
        NameCase{"LinkToNowhere", "VOCERAL.JNL",
                 [](const fs::path& journal, const fs::path& outside) {
                   fs::create_symlink(outside / "JOURNAL", journal);
                 }},
        NameCase{"LinkToNowhereInLowerCase", "voceral.jnl",
                 [](const fs::path& journal, const fs::path& outside) {
                   fs::create_symlink(outside / "JOURNAL", journal);
                 }},
        NameCase{"LinkToAFileElsewhere", "VOCERAL.JNL",
                 [](const fs::path& journal, const fs::path& outside) {
                   fs::create_symlink(outside / "FILE", journal);
                 }},
        NameCase{"Fifo", "VOCERAL.JNL",
                 [](const fs::path& journal, const fs::path&) {
                   ASSERT_EQ(::mkfifo(journal.c_str(), 0644), 0);
                 }},
        NameCase{"FifoInLowerCase", "voceral.jnl",
                 [](const fs::path& journal, const fs::path&) {
                   ASSERT_EQ(::mkfifo(journal.c_str(), 0644), 0);
                 }},
        NameCase{"Directory", "VOCERAL.JNL",
                 [](const fs::path& journal, const fs::path&) { fs::create_directory(journal); }},
        NameCase{"DirectoryInMixedCase", "Voceral.Jnl",
                 [](const fs::path& journal, const fs::path&) { fs::create_directory(journal); }}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.name); });

// A journal that belongs to another user (planted by anyone who can write
// the base directory) is never applied, however well it matches the base:
// this one says that the base's last header was the update's append, so
// that applying it would cut that message's header away.
constexpr uid_t kNobody = 65534;

TEST(PlantedJournal, OfAnotherUserIsKeptAndNeverApplied) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  Scratch scratch;
  scratch.WriteBase(hudson::test_support::BuildBase(hudson::test_support::SampleMessages()));
  WriteFile(scratch.work() / "VOCERAL.CFG",
            ConfigBytes(PostingConfig(scratch.base().string() + "/")));
  WriteFile(scratch.work() / "AD.TXT", "Visite nuestro BBS!\r\n");
  const std::string hdr = ReadFile(scratch.base() / "MSGHDR.BBS");
  const std::size_t last = hdr.size() - hudson::MsgHdrRecord::kSize;
  posting::Journal planted;
  planted.entries.push_back(
      {"MSGHDR.BBS",
       last,
       last,
       {},
       std::vector<std::uint8_t>(hdr.begin() + static_cast<std::ptrdiff_t>(last), hdr.end())});
  const std::vector<std::uint8_t> bytes = posting::EncodeJournal(planted);
  const fs::path journal = scratch.base() / "VOCERAL.JNL";
  WriteFile(journal, std::string(bytes.begin(), bytes.end()));
  ASSERT_EQ(::chown(journal.c_str(), kNobody, kNobody), 0);
  const std::map<std::string, std::string> before = scratch.BaseFiles();

  const RunResult run = RunToEnd(scratch.Posting({"/DEBUG"}));
  EXPECT_TRUE(run.out.ends_with(kFailedLine)) << run.out;
  EXPECT_NE(ReadFile(scratch.trace_log()).find("Journal kept: VOCERAL.JNL belongs to another user"),
            std::string::npos)
      << ReadFile(scratch.trace_log());
  EXPECT_NE(run.err.find("pertenece a otro usuario"), std::string::npos) << run.err;
  EXPECT_EQ(scratch.BaseFiles(), before);
}

}  // namespace
}  // namespace e2e
