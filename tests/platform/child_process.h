// Runs a piece of a test in a forked child process and hands back what it
// reports: for behaviour that belongs to a second process (a lock holder) or
// that must not touch the test process (resource limits).
#ifndef VOCERAL_TESTS_PLATFORM_CHILD_PROCESS_H_
#define VOCERAL_TESTS_PLATFORM_CHILD_PROCESS_H_

#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>

namespace platform {

// Runs `body` in a child; returns the text it returned, or "child failed"
// when the child did not end normally.
inline std::string RunInChild(const std::function<std::string()>& body) {
  int report[2];
  if (::pipe(report) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::close(report[0]);
    const std::string text = body();
    [[maybe_unused]] ssize_t ignored = ::write(report[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(report[1]);
  std::string text;
  char buf[256];
  ssize_t n;
  while ((n = ::read(report[0], buf, sizeof buf)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(report[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? text : "child failed";
}

// The pid of a process that has ended (and been reaped): a pid that no
// process has, unless the host reuses it meanwhile.
inline pid_t GonePid() {
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) ::_exit(0);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return pid;
}

// Sets a classic POSIX write lock (F_SETLK) on a region of `path` through a
// new descriptor: "locked", "refused" (another holder) or "error <errno>".
// The caller's process must be the one meant to hold or probe the lock.
inline std::string TryClassicLock(const std::string& path, off_t offset, off_t length, int* fd) {
  *fd = ::open(path.c_str(), O_RDWR);
  if (*fd < 0) return "error open " + std::to_string(errno);
  struct flock region;
  std::memset(&region, 0, sizeof region);
  region.l_type = F_WRLCK;
  region.l_whence = SEEK_SET;
  region.l_start = offset;
  region.l_len = length;
  if (::fcntl(*fd, F_SETLK, &region) == 0) return "locked";
  if (errno == EAGAIN || errno == EACCES) return "refused";
  return "error " + std::to_string(errno);
}

// What a separate process gets when it tries to lock the region now.
inline std::string ForeignLockAttempt(const std::string& path, off_t offset, off_t length) {
  return RunInChild([&] {
    int fd = -1;
    return TryClassicLock(path, offset, length, &fd);
  });
}

// A second process holding a classic POSIX lock on a region until Release().
class ForeignLockHolder {
 public:
  ForeignLockHolder(const std::string& path, off_t offset, off_t length) {
    int to_child[2];
    int from_child[2];
    if (::pipe(to_child) != 0 || ::pipe(from_child) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      ::close(to_child[1]);
      ::close(from_child[0]);
      int fd = -1;
      const std::string status = TryClassicLock(path, offset, length, &fd);
      Send(from_child[1], status == "locked" ? 'L' : 'E');
      char command = 0;
      // 'U': unlock and acknowledge; end of file: exit.
      while (::read(to_child[0], &command, 1) == 1) {
        struct flock region;
        std::memset(&region, 0, sizeof region);
        region.l_type = F_UNLCK;
        region.l_whence = SEEK_SET;
        region.l_start = offset;
        region.l_len = length;
        Send(from_child[1], ::fcntl(fd, F_SETLK, &region) == 0 ? 'U' : 'E');
      }
      ::_exit(0);
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    command_fd_ = to_child[1];
    reply_fd_ = from_child[0];
    locked_ = Receive() == 'L';
  }
  ForeignLockHolder(const ForeignLockHolder&) = delete;
  ForeignLockHolder& operator=(const ForeignLockHolder&) = delete;
  ~ForeignLockHolder() {
    ::close(command_fd_);
    ::close(reply_fd_);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }

  bool locked() const { return locked_; }
  // Unlocks the region in the child; true once the child confirmed it.
  bool Release() {
    Send(command_fd_, 'U');
    return Receive() == 'U';
  }

 private:
  static void Send(int fd, char c) { [[maybe_unused]] ssize_t ignored = ::write(fd, &c, 1); }
  char Receive() const {
    char c = 0;
    ssize_t n;
    while ((n = ::read(reply_fd_, &c, 1)) < 0 && errno == EINTR) {
    }
    return n == 1 ? c : 0;
  }

  pid_t pid_ = -1;
  int command_fd_ = -1;
  int reply_fd_ = -1;
  bool locked_ = false;
};

}  // namespace platform

#endif  // VOCERAL_TESTS_PLATFORM_CHILD_PROCESS_H_
