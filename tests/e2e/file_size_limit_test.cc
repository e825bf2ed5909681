// Disk full on the real host, made with a file-size limit: each append of the
// locked update, the rewrite of MSGINFO.BBS and the configuration store fail
// in turn. The limit lies just past the end of every file written before the
// failing one and inside the record the failing write appends, so the trace
// log shows which step failed. Afterwards the base is byte-identical (or, when
// only the store failed, holds the one new message), the configuration is the
// previous one or the stored new schedule, and no stray file is left.
#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <string>

#include "tests/e2e/program_run.h"

namespace e2e {
namespace {

using hudson::test_support::BaseBytes;

// A base of `records` records of `size` zero bytes added to `file`.
void Pad(std::string& file, std::size_t size, std::size_t records) {
  file += std::string(size * records, '\0');
}

const char kShortAd[] = "Visite nuestro BBS!\r\n";

// Eight lines of 79 characters: with the identification, tear and origin
// lines the text fills three blocks.
std::string LongAd() {
  std::string ad;
  for (char c = 'a'; c < 'a' + 8; ++c) ad += std::string(79, c) + "\r\n";
  return ad;
}

enum class ConfigAfter { kPostedToday, kUnchanged };
enum class BaseAfter { kUnchanged, kOneMessageMore };

struct LimitCase {
  const char* name;
  rlim_t limit;
  std::function<BaseBytes()> base;
  std::string ad;
  bool tracing;
  int exit_code;
  const char* status_line;
  const char* trace_error;  // the "Error " line expected in the trace log
  const char* error_output;
  BaseAfter base_after;
  ConfigAfter config_after;
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

BaseBytes Sample() {
  return hudson::test_support::BuildBase(hudson::test_support::SampleMessages());
}

// The limit is 64 KiB: above the trace log and the configuration, and just
// past a file padded to end near it.
constexpr rlim_t kLimit = 65536;

const LimitCase kCases[] = {
    {"AppendToMsgIdx", kLimit,
     [] {
       BaseBytes b = Sample();  // 9 bytes: pad to 65535, so 1 byte of the record fits
       const std::size_t records = (65535 - b.idx.size()) / 3;
       // The other parallel files hold as many records (written before the
       // limit; their appends come after the failing one).
       Pad(b.idx, 3, records);
       Pad(b.hdr, 187, records);
       Pad(b.toidx, 36, records);
       return b;
     },
     kShortAd, true, 0, kFailedLine, "Error 101 Writing MsgIdx", "", BaseAfter::kUnchanged,
     ConfigAfter::kPostedToday},
    {"AppendOfTheOnlyTextBlock", kLimit,
     [] {
       BaseBytes b = Sample();  // MSGTXT.BBS ends exactly at the limit
       Pad(b.txt, 256, 256 - b.txt.size() / 256);
       return b;
     },
     kShortAd, true, 0, kFailedLine, "Error 101 Writing MsgTxt(1)", "", BaseAfter::kUnchanged,
     ConfigAfter::kPostedToday},
    {"SecondTextBlockAfterAFirstOneWritten", kLimit,
     [] {
       BaseBytes b = Sample();  // room for exactly one more block
       Pad(b.txt, 256, 255 - b.txt.size() / 256);
       return b;
     },
     LongAd(), true, 0, kFailedLine, "Error 101 Writing MsgTxt", "", BaseAfter::kUnchanged,
     ConfigAfter::kPostedToday},
    {"AppendToMsgHdr", kLimit,
     [] {
       BaseBytes b = Sample();  // 350 records end 86 bytes before the limit
       const std::size_t records = 350 - b.hdr.size() / 187;
       Pad(b.hdr, 187, records);
       Pad(b.idx, 3, records);
       Pad(b.toidx, 36, records);
       return b;
     },
     kShortAd, true, 0, kFailedLine, "Error 101 Writing MsgHdr", "", BaseAfter::kUnchanged,
     ConfigAfter::kPostedToday},
    // MSGTOIDX.BBS's records are smaller than MSGHDR.BBS's, so a limit that
    // a base of equal record counts reaches first in MSGTOIDX.BBS does not
    // exist (the MemEnv sweep covers that write); a MSGTOIDX.BBS that alone
    // reaches the limit is a base whose files disagree, refused before
    // anything is written.
    {"MsgToIdxAloneNearTheLimit", kLimit,
     [] {
       BaseBytes b = Sample();  // 1820 records end 16 bytes before the limit
       Pad(b.toidx, 36, 1820 - b.toidx.size() / 36);
       return b;
     },
     kShortAd, true, 0, kFailedLine,
     "Error 13 Record Counts Differ: MsgIdx 3, MsgHdr 3, MsgToIdx 1820", "", BaseAfter::kUnchanged,
     ConfigAfter::kPostedToday},
    // Below 406 bytes neither the journal nor the rewrite of MSGINFO.BBS could
    // be written, nor the configuration of 670 bytes, whose store is
    // prepared first: the run ends with 101 before it posts (no result line).
    {"RewriteOfMsgInfoAndTheStore", 300, Sample, kShortAd, false, 101, "", nullptr,
     "Runtime error 101\n", BaseAfter::kUnchanged, ConfigAfter::kUnchanged},
    // A one-message base fits under 600 bytes after the posting, the journal
    // (over 1 KiB) does not; the configuration does not either, and its store
    // is prepared first: nothing is posted. (A store that cannot be prepared
    // on its own: kill_recovery_test.cc.)
    {"JournalOfThePostingAndTheStore", 600,
     [] { return hudson::test_support::BuildBase({hudson::test_support::SampleMessages()[0]}); },
     kShortAd, false, 101, "", nullptr, "Runtime error 101\n", BaseAfter::kUnchanged,
     ConfigAfter::kUnchanged},
};

class FileSizeLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(FileSizeLimit, EndsWithItsStatusAndKeepsBaseAndConfiguration) {
  const LimitCase& c = GetParam();
  Scratch scratch;
  const BaseBytes base = c.base();
  scratch.WriteBase(base);
  const std::map<std::string, std::string> base_before = scratch.BaseFiles();
  const std::string config = ConfigBytes(PostingConfig(scratch.base().string() + "/"));
  WriteFile(scratch.work() / "VOCERAL.CFG", config);
  WriteFile(scratch.work() / "AD.TXT", c.ad);

  Launch launch =
      scratch.Posting(c.tracing ? std::vector<std::string>{"/DEBUG"} : std::vector<std::string>{});
  launch.file_size_limit = c.limit;
  const std::time_t started = std::time(nullptr);
  const RunResult run = RunToEnd(launch);

  EXPECT_EQ(run.exit_code, c.exit_code) << run.out << run.err;
  ASSERT_GE(run.out.size(), std::string(c.status_line).size());
  EXPECT_EQ(run.out.substr(run.out.size() - std::string(c.status_line).size()), c.status_line)
      << run.out;
  EXPECT_TRUE(ContractThenReasons(run.err, c.error_output));

  if (c.trace_error != nullptr) {
    const std::string trace = ReadFile(scratch.trace_log());
    EXPECT_NE(trace.find(std::string("   ") + c.trace_error + "\r\n"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("Rollback failed"), std::string::npos) << trace;
  }

  if (c.base_after == BaseAfter::kUnchanged) {
    EXPECT_EQ(scratch.BaseFiles(), base_before);
  } else {
    const std::map<std::string, std::string> now = scratch.BaseFiles();
    EXPECT_EQ(now.at("MSGIDX.BBS").size(), base.idx.size() + 3);
    EXPECT_EQ(now.at("MSGHDR.BBS").size(), base.hdr.size() + 187);
    EXPECT_EQ(now.at("MSGTXT.BBS").size(), base.txt.size() + 256);
    EXPECT_EQ(now.at("MSGTOIDX.BBS").size(), base.toidx.size() + 36);
    EXPECT_EQ(now.at("MSGINFO.BBS")[4], base.info[4] + 1) << "total_messages";
  }

  const std::string stored = ReadFile(scratch.work() / "VOCERAL.CFG");
  if (c.config_after == ConfigAfter::kUnchanged) {
    EXPECT_EQ(stored, config);
  } else {
    EXPECT_TRUE(PostedBetween(stored, config, started));
  }
  EXPECT_EQ(ListDir(scratch.work()), (std::set<std::string>{"AD.TXT", "VOCERAL.CFG"}))
      << "no temporary file left behind";
}

INSTANTIATE_TEST_SUITE_P(EveryWrite, FileSizeLimit, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<LimitCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace e2e
