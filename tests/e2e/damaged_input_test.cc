// Damaged message bases and configurations on the real host: each run ends
// with the status line or fatal error the program defines for it, and leaves every file
// as it was (a posting run that reached the posting stores its schedule).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>

#include "tests/e2e/program_run.h"

namespace e2e {
namespace {

using hudson::test_support::BaseBytes;

const char kAd[] = "Visite nuestro BBS!\r\n";

// A scratch directory with the sample base, AD.TXT and a posting
// configuration.
struct PostingSetup {
  PostingSetup() {
    scratch.WriteBase(hudson::test_support::BuildBase(hudson::test_support::SampleMessages()));
    record = PostingConfig(scratch.base().string() + "/");
    config = ConfigBytes(record);
    WriteFile(scratch.work() / "VOCERAL.CFG", config);
    WriteFile(scratch.work() / "AD.TXT", kAd);
  }
  Scratch scratch;
  app::ConfigRecord record;
  std::string config;
};

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// --- Damaged bases ------------------------------------------------------------

struct DamagedBase {
  std::string name;
  std::function<void(const Scratch&)> damage;
  bool tracing;
  int exit_code;
  const char* status_line;  // last console line, or nullptr when none is expected
  const char* error_output;
  std::vector<const char*> trace_lines;  // consecutive lines of the trace log
  bool config_stored;
};

void PrintTo(const DamagedBase& c, std::ostream* os) { *os << c.name; }

void ReplaceByDirectory(const Scratch& s, const char* name) {
  std::filesystem::remove(s.base() / name);
  std::filesystem::create_directory(s.base() / name);
}

std::vector<DamagedBase> DamagedBases() {
  std::vector<DamagedBase> cases = {
      {"MsgInfoShorterThanItsRecord",
       [](const Scratch& s) {
         const std::string info = ReadFile(s.base() / "MSGINFO.BBS");
         WriteFile(s.base() / "MSGINFO.BBS", info.substr(0, 405));
       },
       true,
       0,
       kFailedLine,
       "",
       {"Error 100 Reading MsgInfo.BBS"},
       true},
      {"MsgHdrShorterThanTotalMessages",
       [](const Scratch& s) {
         const std::string hdr = ReadFile(s.base() / "MSGHDR.BBS");
         WriteFile(s.base() / "MSGHDR.BBS", hdr.substr(0, hdr.size() - 187));
       },
       true,
       0,
       kFailedLine,
       "",
       {"Seek(Msg_Hdr_Z,2);", "Error 100 Reading MsgHdr.BBS Board #1"},
       true},
  };
  // A missing file: the status of its position; a directory in its place
  // passes the existence test and fails to open: access denied, fatal.
  for (const char* name : hudson::test_support::BaseFileNames()) {
    const std::string file = std::string(name).substr(0, std::string(name).find('.'));
    cases.push_back({file + "Missing",
                     [name](const Scratch& s) { std::filesystem::remove(s.base() / name); },
                     false,
                     0,
                     kFailedLine,
                     "",
                     {},
                     true});
    cases.push_back({file + "IsADirectory",
                     [name](const Scratch& s) { ReplaceByDirectory(s, name); },
                     false,
                     5,
                     nullptr,
                     "Runtime error 5\n",
                     {},
                     false});
  }
  return cases;
}

class DamagedBaseRun : public ::testing::TestWithParam<DamagedBase> {};

TEST_P(DamagedBaseRun, EndsWithItsStatusAndLeavesTheBase) {
  const DamagedBase& c = GetParam();
  PostingSetup setup;
  c.damage(setup.scratch);
  const std::map<std::string, std::string> before = setup.scratch.BaseFiles();

  const std::time_t started = std::time(nullptr);
  const RunResult run = RunToEnd(setup.scratch.Posting(
      c.tracing ? std::vector<std::string>{"/DEBUG"} : std::vector<std::string>{}));

  EXPECT_EQ(run.exit_code, c.exit_code) << run.out << run.err;
  EXPECT_TRUE(ContractThenReasons(run.err, c.error_output));
  if (c.status_line != nullptr) {
    EXPECT_TRUE(EndsWith(run.out, c.status_line)) << run.out;
  } else {
    EXPECT_EQ(run.out.find("\xFE Publicidad"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("\xFE Error al agregar"), std::string::npos) << run.out;
  }
  if (!c.trace_lines.empty()) {
    std::string expected;
    for (const char* line : c.trace_lines) expected += std::string("   ") + line + "\r\n";
    // Each line follows the time stamp of the next.
    std::string trace = ReadFile(setup.scratch.trace_log());
    std::string messages;
    for (std::size_t at = 0; at < trace.size();) {
      const std::size_t end = trace.find("\r\n", at);
      const std::string line = trace.substr(at, end - at);
      messages += "   " + line.substr(line.find("   ") + 3) + "\r\n";
      at = end + 2;
    }
    EXPECT_NE(messages.find(expected), std::string::npos) << trace;
  }
  EXPECT_EQ(setup.scratch.BaseFiles(), before);
  const std::string stored = ReadFile(setup.scratch.work() / "VOCERAL.CFG");
  if (c.config_stored) {
    EXPECT_TRUE(PostedBetween(stored, setup.config, started));
  } else {
    EXPECT_EQ(stored, setup.config);
  }
  EXPECT_EQ(ListDir(setup.scratch.work()), (std::set<std::string>{"AD.TXT", "VOCERAL.CFG"}));
}

INSTANTIATE_TEST_SUITE_P(Each, DamagedBaseRun, ::testing::ValuesIn(DamagedBases()),
                         [](const ::testing::TestParamInfo<DamagedBase>& info) {
                           return std::string(info.param.name);
                         });

// A base file that cannot be written: immutable (as root, who may write any
// file otherwise) or without write permission. Opening it for the update
// fails: access denied, fatal, nothing changed.
class ReadOnlyBaseFile : public ::testing::TestWithParam<const char*> {};

TEST_P(ReadOnlyBaseFile, IsAccessDeniedAndNothingChanges) {
  PostingSetup setup;
  const std::filesystem::path file = setup.scratch.base() / GetParam();
  const bool root = ::geteuid() == 0;
  std::string quoted = "'";
  quoted += file.string();
  quoted += '\'';
  if (root) {
    if (std::system(("chattr +i " + quoted + " 2>/dev/null").c_str()) != 0) {
      GTEST_SKIP() << "running as root and this file system does not take chattr +i, so no file "
                      "here is read-only for the program";
    }
  } else {
    std::filesystem::permissions(file, std::filesystem::perms::owner_read |
                                           std::filesystem::perms::group_read |
                                           std::filesystem::perms::others_read);
  }
  struct Undo {
    std::string command;
    ~Undo() {
      if (!command.empty()) [[maybe_unused]]
        int ignored = std::system(command.c_str());
    }
  } undo{root ? "chattr -i " + quoted : ""};

  const std::map<std::string, std::string> before = setup.scratch.BaseFiles();
  const RunResult run = RunToEnd(setup.scratch.Posting());
  EXPECT_EQ(run.exit_code, 5) << run.out << run.err;
  EXPECT_TRUE(ContractThenReasons(run.err, "Runtime error 5\n"));
  EXPECT_EQ(setup.scratch.BaseFiles(), before);
  EXPECT_EQ(ReadFile(setup.scratch.work() / "VOCERAL.CFG"), setup.config);
}

INSTANTIATE_TEST_SUITE_P(Each, ReadOnlyBaseFile,
                         ::testing::ValuesIn(hudson::test_support::BaseFileNames()),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           return name.substr(0, name.find('.'));
                         });

// --- Damaged configurations ----------------------------------------------------

// The fields follow the order a case reads in; a handful of table rows gain
// nothing from packing.
// NOLINTNEXTLINE(clang-analyzer-optin.performance.Padding)
struct DamagedConfig {
  const char* name;
  // Changes the setup; returns the configuration bytes to write.
  std::function<std::string(PostingSetup&)> damage;
  int exit_code;
  std::string output_tail;
  const char* error_output;
  // The stored configuration expected from the written bytes, or nullopt when
  // it must stay as written.
  std::function<std::optional<std::string>(const std::string& written)> stored;
  bool posted;
};

void PrintTo(const DamagedConfig& c, std::ostream* os) { *os << c.name; }

std::optional<std::string> Unchanged(const std::string&) { return std::nullopt; }

// Length bytes above the fields' maxima (35, 35, 72); the text bytes behind
// them are filled so that the clamped texts are known.
std::string OverlongLengths(PostingSetup& s) {
  std::string bytes = s.config;
  const struct {
    std::size_t offset;
    std::size_t max;
    unsigned char length;
    char fill;
  } fields[] = {{app::ConfigRecord::kFromNameOffset, 35, 200, 'F'},
                {app::ConfigRecord::kToNameOffset, 35, 255, 'T'},
                {app::ConfigRecord::kSubjectOffset, 72, 73, 'S'}};
  for (const auto& f : fields) {
    bytes[f.offset] = static_cast<char>(f.length);
    bytes.replace(f.offset + 1, f.max, std::string(f.max, f.fill));
  }
  return bytes;
}

const DamagedConfig kConfigs[] = {
    {"Empty", [](PostingSetup&) { return std::string(); }, 100, "", "Runtime error 100\n",
     Unchanged, false},
    {"OneByteShort", [](PostingSetup& s) { return s.config.substr(0, 669); }, 100, "",
     "Runtime error 100\n", Unchanged, false},
    {"OneByteLong", [](PostingSetup& s) { return s.config + "\x7F"; }, 0, kPostedLine, "",
     [](const std::string& written) { return std::optional(written.substr(0, 670)); }, true},
    {"LengthBytesAboveTheirMaxima", OverlongLengths, 0, kPostedLine, "",
     [](const std::string& written) { return std::optional(written); }, true},
    {"DirectoryNamedLikeTheConfiguration",
     [](PostingSetup& s) {
       std::filesystem::remove(s.scratch.work() / "VOCERAL.CFG");
       std::filesystem::create_directory(s.scratch.work() / "VOCERAL.CFG");
       return std::string();
     },
     1,
     " Falta archivo de configuracion VOCERAL.CFG!\n\n"
     " Para crearlo:             VOCERAL.EXE SETUP\n\n",
     "", Unchanged, false},
    {"AdvertisementNameIsADirectory",
     [](PostingSetup& s) {
       std::filesystem::create_directory(s.scratch.work() / "ADS");
       app::ConfigRecord record = s.record;
       record.AdFile.Assign("ADS");
       return ConfigBytes(record);
     },
     1, " El archivo ADS NO EXISTE!\n", "", Unchanged, false},
};

class DamagedConfigRun : public ::testing::TestWithParam<DamagedConfig> {};

TEST_P(DamagedConfigRun, EndsWithItsExitCodeAndLine) {
  const DamagedConfig& c = GetParam();
  PostingSetup setup;
  const std::string written = c.damage(setup);
  const std::filesystem::path config_path = setup.scratch.work() / "VOCERAL.CFG";
  if (!std::filesystem::is_directory(config_path)) WriteFile(config_path, written);
  const std::map<std::string, std::string> base_before = setup.scratch.BaseFiles();

  const std::time_t started = std::time(nullptr);
  const RunResult run = RunToEnd(setup.scratch.Posting());
  EXPECT_EQ(run.exit_code, c.exit_code) << run.out << run.err;
  EXPECT_TRUE(EndsWith(run.out, c.output_tail)) << run.out;
  EXPECT_TRUE(ContractThenReasons(run.err, c.error_output));

  if (std::filesystem::is_directory(config_path)) {
    EXPECT_TRUE(std::filesystem::is_empty(config_path));
  } else {
    const std::string stored = ReadFile(config_path);
    if (const std::optional<std::string> expected = c.stored(written)) {
      EXPECT_TRUE(PostedBetween(stored, *expected, started));
    } else {
      EXPECT_EQ(stored, written);
    }
  }

  if (!c.posted) {
    EXPECT_EQ(setup.scratch.BaseFiles(), base_before);
    return;
  }
  const std::map<std::string, std::string> base_now = setup.scratch.BaseFiles();
  EXPECT_TRUE(OneMessageMore(base_before, base_now));
  // The header carries the texts cut to their fields' maxima.
  const std::string& hdr = base_now.at("MSGHDR.BBS");
  const hudson::MsgHdrRecord header =
      hudson::test_support::DecodeRecord<hudson::MsgHdrRecord>(hdr, hdr.size() / 187 - 1);
  const app::ConfigRecord loaded = [&] {
    std::array<std::uint8_t, 670> raw{};
    std::copy_n(written.begin(), raw.size(), raw.begin());
    return app::ConfigRecord::Decode(raw);
  }();
  EXPECT_EQ(header.from_name.view(), loaded.FromName.view());
  EXPECT_EQ(header.to_name.view(), loaded.ToName.view());
  EXPECT_EQ(header.subject.view(), loaded.Subject.view());
}

INSTANTIATE_TEST_SUITE_P(Each, DamagedConfigRun, ::testing::ValuesIn(kConfigs),
                         [](const ::testing::TestParamInfo<DamagedConfig>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace e2e
