// Runs the real, built program as a child process in a scratch directory:
// with a file-size limit (RLIMIT_FSIZE, SIGXFSZ ignored, so writes past the
// limit fail with EFBIG), with tracing, or to be interrupted by a signal.
// Also the scratch layout the end-to-end tests share and file helpers.
#ifndef VOCERAL_TESTS_E2E_PROGRAM_RUN_H_
#define VOCERAL_TESTS_E2E_PROGRAM_RUN_H_

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/config_record.h"
#include "platform/file_claim.h"
#include "tests/app/reason_lines.h"
#include "tests/hudson/base_fixture.h"

namespace e2e {

namespace fs = std::filesystem;

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Names in a directory, sorted.
// Takes the claim of the configuration (platform/file_claim.h) on the file
// open as `fd` as a run would, waiting for it: the lock of the claimed byte,
// shared on a descriptor open for reading (which excludes every run, whose
// claim is exclusive). Held until the descriptor is closed.
inline bool HoldConfigurationClaim(int fd, bool writable = false) {
  struct flock region {};
  region.l_type = writable ? F_WRLCK : F_RDLCK;
  region.l_whence = SEEK_SET;
  region.l_start = platform::kClaimOffset;
  region.l_len = platform::kClaimLength;
  return ::fcntl(fd, F_OFD_SETLKW, &region) == 0;
}

inline std::set<std::string> ListDir(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

// How a child run ended and what it printed.
struct RunResult {
  int exit_code = -1;   // when it exited
  int term_signal = 0;  // when a signal ended it
  std::string out;      // standard output, raw code page 437 (C locale)
  std::string err;
};

struct Launch {
  std::string program;
  std::vector<std::string> args;
  fs::path cwd;
  fs::path out_path;  // where standard output and error go, outside cwd
  fs::path err_path;
  std::optional<rlim_t> file_size_limit;
  // With the file-size limit: leave SIGXFSZ as the program finds it by
  // default (the program must ignore it itself) instead of ignoring it here.
  bool keep_sigxfsz_default = false;
  // Standard output into this descriptor (a pipe) instead of out_path.
  int stdout_fd = -1;
  // Standard input from this descriptor (a terminal) instead of /dev/null.
  int stdin_fd = -1;
  // Run as this user and group (root only), after the output files are open.
  std::optional<uid_t> run_as;
  // The child's LC_ALL.
  std::string locale = "C.IBM437";
  // Run with these supplementary groups (root only).
  std::vector<gid_t> groups;
  // "NAME=value" entries added to the environment.
  std::vector<std::string> env;
};

// Starts the program; the child runs in a code page 437 locale (unless the
// launch names another) without the door kit's variables, with its output
// in the two files. Returns the child's pid.
inline pid_t Start(const Launch& launch) {
  std::vector<std::string> argv_text = {launch.program};
  argv_text.insert(argv_text.end(), launch.args.begin(), launch.args.end());
  std::vector<char*> argv;
  argv.reserve(argv_text.size() + 1);
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (entry.rfind("KV_DEBUG=", 0) == 0 || entry.rfind("RASEM=", 0) == 0 ||
        entry.rfind("LC_", 0) == 0 || entry.rfind("LANG=", 0) == 0 ||
        entry.rfind("VOCERAL_STATE_DIR=", 0) == 0 || entry.rfind("VOCERAL_CHRS=", 0) == 0) {
      continue;
    }
    env_text.push_back(entry);
  }
  // A locale whose character set is code page 437: the console lines come
  // out as the raw bytes the checks compare.
  env_text.push_back("LC_ALL=" + launch.locale);
  env_text.insert(env_text.end(), launch.env.begin(), launch.env.end());
  std::vector<char*> envp;
  envp.reserve(env_text.size() + 1);
  for (std::string& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string cwd = launch.cwd.string();
  const std::string out = launch.out_path.string();
  const std::string err = launch.err_path.string();

  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // Only async-signal-safe calls from here to exec.
    const int out_fd = launch.stdout_fd >= 0
                           ? launch.stdout_fd
                           : ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int null_fd = launch.stdin_fd >= 0 ? launch.stdin_fd : ::open("/dev/null", O_RDONLY);
    if (!launch.groups.empty() && ::setgroups(launch.groups.size(), launch.groups.data()) != 0) {
      ::_exit(126);
    }
    if (launch.run_as && (::setgid(*launch.run_as) != 0 || ::setuid(*launch.run_as) != 0)) {
      ::_exit(126);
    }
    if (out_fd < 0 || err_fd < 0 || null_fd < 0 || ::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::dup2(null_fd, 0);
    ::dup2(out_fd, 1);
    ::dup2(err_fd, 2);
    // Signals the test process blocks or ignores must reach the program as usual.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGHUP, SIG_DFL);
    ::signal(SIGXFSZ, SIG_DFL);
    if (launch.file_size_limit) {
      // Ignored, so that a write past the limit fails with EFBIG instead of
      // killing the program; the setting survives exec.
      if (!launch.keep_sigxfsz_default) ::signal(SIGXFSZ, SIG_IGN);
      const struct rlimit limit = {*launch.file_size_limit, *launch.file_size_limit};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
    }
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  return pid;
}

inline RunResult Wait(pid_t pid, const Launch& launch) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("waitpid failed");
  }
  RunResult result;
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.term_signal = WTERMSIG(status);
  result.out = ReadFile(launch.out_path);
  result.err = ReadFile(launch.err_path);
  return result;
}

inline RunResult RunToEnd(const Launch& launch) { return Wait(Start(launch), launch); }

// A scratch directory laid out for posting runs:
//   bin/voceral  a copy of the sealed program (its trace log goes beside it)
//   work/        the current directory: VOCERAL.CFG and AD.TXT
//   msg/         the message base
//   io/          standard output and error of the runs
//   state/       the MSGID serial's state (VOCERAL_STATE_DIR of the runs)
class Scratch {
 public:
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "voceral-e2e-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    for (const char* dir : {"bin", "work", "msg", "io", "state"}) {
      fs::create_directories(root_ / dir);
    }
    fs::copy_file(VOCERAL_PROGRAM_PATH, program());
    fs::permissions(program(), fs::perms::owner_all);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  const fs::path& root() const { return root_; }
  fs::path program() const { return root_ / "bin" / "voceral"; }
  fs::path work() const { return root_ / "work"; }
  fs::path base() const { return root_ / "msg"; }
  fs::path trace_log() const { return root_ / "bin" / "DEBUG001.KVD"; }
  // The MSGID serial's state directory of the runs (VOCERAL_STATE_DIR).
  fs::path state() const { return root_ / "state"; }

  Launch Posting(std::vector<std::string> args = {}) const {
    Launch launch;
    launch.program = program().string();
    launch.args = std::move(args);
    launch.cwd = work();
    launch.out_path = root_ / "io" / "stdout";
    launch.err_path = root_ / "io" / "stderr";
    launch.env = {"VOCERAL_STATE_DIR=" + state().string()};
    return launch;
  }

  void WriteBase(const hudson::test_support::BaseBytes& base) const {
    const std::array<const std::string*, 5> files = {&base.info, &base.idx, &base.hdr, &base.txt,
                                                     &base.toidx};
    for (std::size_t i = 0; i < files.size(); ++i) {
      WriteFile(this->base() / hudson::test_support::BaseFileNames()[i], *files[i]);
    }
  }
  // The base's files as bytes; a name that is not a regular file reads as
  // "<missing>" or "<directory>".
  std::map<std::string, std::string> BaseFiles() const {
    std::map<std::string, std::string> files;
    for (const char* name : hudson::test_support::BaseFileNames()) {
      const fs::path path = base() / name;
      files[name] = fs::is_directory(path) ? "<directory>"
                    : fs::exists(path)     ? ReadFile(path)
                                           : "<missing>";
    }
    return files;
  }

 private:
  fs::path root_;
};

// A configuration that posts on every run (interval 0) the advertisement
// AD.TXT into board 1 of the base at `base_dir` (ending in "/").
inline app::ConfigRecord PostingConfig(const std::string& base_dir) {
  app::ConfigRecord config;
  config.FromName.Assign("Sysop");
  config.ToName.Assign("All");
  config.Subject.Assign("Publicidad");
  config.AdFile.Assign("AD.TXT");
  config.BaseDir.Assign(base_dir);
  config.Board = 1;
  config.IntervalDays = 0;
  config.LastYear = 2000;
  config.LastDay = 1;
  config.Zone = 4;
  config.Net = 900;
  config.Node = 1;
  return config;
}

inline std::string ConfigBytes(const app::ConfigRecord& config) {
  const auto bytes = config.Encoded();
  return std::string(bytes.begin(), bytes.end());
}

// `config` with the schedule state that a posting run on the local date at
// `when` stores.
inline std::string ConfigPostedOn(std::string config, std::time_t when) {
  std::tm local{};
  ::localtime_r(&when, &local);
  const unsigned year = static_cast<unsigned>(local.tm_year + 1900);
  const unsigned day = static_cast<unsigned>(local.tm_yday + 1);
  config[app::ConfigRecord::kLastYearOffset] = static_cast<char>(year & 0xFF);
  config[app::ConfigRecord::kLastYearOffset + 1] = static_cast<char>(year >> 8);
  config[app::ConfigRecord::kLastDayOffset] = static_cast<char>(day & 0xFF);
  config[app::ConfigRecord::kLastDayOffset + 1] = static_cast<char>(day >> 8);
  return config;
}

// Whether `stored` is `config` with the schedule state of a posting run that
// ran between `started` and now (a run may cross midnight).
inline bool PostedBetween(const std::string& stored, const std::string& config,
                          std::time_t started) {
  return stored == ConfigPostedOn(config, started) ||
         stored == ConfigPostedOn(config, std::time(nullptr));
}

// Whether `now` is `before` with one message appended: one record more in
// each parallel file, the text grown by whole blocks, total_messages raised.
inline ::testing::AssertionResult OneMessageMore(const std::map<std::string, std::string>& before,
                                                 const std::map<std::string, std::string>& now) {
  const auto grown = [&](const char* name, std::size_t record) {
    return now.at(name).size() == before.at(name).size() + record &&
           now.at(name).compare(0, before.at(name).size(), before.at(name)) == 0;
  };
  if (!grown("MSGIDX.BBS", 3) || !grown("MSGHDR.BBS", 187) || !grown("MSGTOIDX.BBS", 36)) {
    return ::testing::AssertionFailure() << "a parallel file did not grow by one record";
  }
  const std::string& txt_before = before.at("MSGTXT.BBS");
  const std::string& txt_now = now.at("MSGTXT.BBS");
  if (txt_now.size() <= txt_before.size() || (txt_now.size() - txt_before.size()) % 256 != 0 ||
      txt_now.compare(0, txt_before.size(), txt_before) != 0) {
    return ::testing::AssertionFailure() << "MSGTXT.BBS did not grow by whole blocks";
  }
  const auto total = [](const std::string& info) {
    return static_cast<unsigned>(static_cast<unsigned char>(info[4]) |
                                 static_cast<unsigned char>(info[5]) << 8);
  };
  if (total(now.at("MSGINFO.BBS")) != total(before.at("MSGINFO.BBS")) + 1) {
    return ::testing::AssertionFailure() << "total_messages not raised by one";
  }
  return ::testing::AssertionSuccess();
}

using app::testing_support::ContractThenReasons;

inline const char kPostedLine[] = "\xFE Publicidad agregada con Exito!\n";
inline const char kFailedLine[] = "\xFE Error al agregar la publicidad!\n";

}  // namespace e2e

#endif  // VOCERAL_TESTS_E2E_PROGRAM_RUN_H_
