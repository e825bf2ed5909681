// The harness of the formats' lock tests on the real host (POSIX only): an
// area's files in a scratch directory, read back whole, and postings from
// several processes at once. A format's test names its files, the byte its
// lock guards and what a consistent area is.
#ifndef VOCERAL_TESTS_FORMATS_POSIX_LOCK_HARNESS_H_
#define VOCERAL_TESTS_FORMATS_POSIX_LOCK_HARNESS_H_

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/posix_env.h"
#include "posting/message_base.h"

namespace format_test {

inline std::string ReadHostFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteHostFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// An area's files by name, as bytes.
using AreaFiles = std::map<std::string, std::string>;

// A scratch directory for one test holding an area's files, and the real
// host the postings go through.
class PosixLockTest : public ::testing::Test {
 protected:
  // `program` names the host's user of the files (its trace and error
  // texts).
  explicit PosixLockTest(std::string program) : program_(std::move(program)) {}

  void SetUp() override {
    std::string templ = (std::filesystem::temp_directory_path() / "lock-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    dir_ = templ;
    env_ = platform::NewPosixEnv(program_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Writes `files` into the directory; ReadArea() reads the same names back.
  void WriteArea(const AreaFiles& files) {
    names_.clear();
    for (const auto& [name, bytes] : files) {
      WriteHostFile(dir_ / name, bytes);
      names_.push_back(name);
    }
  }
  AreaFiles ReadArea() const {
    AreaFiles files;
    for (const std::string& name : names_) files[name] = ReadHostFile(dir_ / name);
    return files;
  }

  // Runs `processes` processes side by side, child p calling `post` (with
  // its own host, p and the attempt's number) `posts_each` times; a child
  // fails the test when a posting fails other than by the lock (status 7).
  // Returns how many postings went through.
  int PostConcurrently(int processes, int posts_each,
                       const std::function<std::uint16_t(platform::Env&, int, int)>& post) const {
    std::vector<pid_t> children;
    for (int p = 0; p < processes; ++p) {
      const pid_t pid = ::fork();
      if (pid < 0) {
        ADD_FAILURE() << "fork failed";
        break;
      }
      if (pid == 0) {
        int posted = 0;
        try {
          const auto env = platform::NewPosixEnv(program_);
          for (int i = 0; i < posts_each; ++i) {
            const std::uint16_t status = post(*env, p, i);
            if (status == posting::kPosted) {
              ++posted;
            } else if (status != posting::kLockRefused) {
              ::_exit(200 + status);
            }
          }
        } catch (...) {
          ::_exit(255);
        }
        ::_exit(posted);
      }
      children.push_back(pid);
    }
    int posted = 0;
    for (pid_t pid : children) {
      int wstatus = 0;
      EXPECT_EQ(::waitpid(pid, &wstatus, 0), pid);
      EXPECT_TRUE(WIFEXITED(wstatus));
      EXPECT_LE(WEXITSTATUS(wstatus), posts_each) << "a posting failed other than by the lock";
      if (WIFEXITED(wstatus) && WEXITSTATUS(wstatus) <= posts_each) posted += WEXITSTATUS(wstatus);
    }
    return posted;
  }

  std::filesystem::path dir_;
  std::unique_ptr<platform::Env> env_;

 private:
  std::string program_;
  std::vector<std::string> names_;
};

}  // namespace format_test

#endif  // VOCERAL_TESTS_FORMATS_POSIX_LOCK_HARNESS_H_
