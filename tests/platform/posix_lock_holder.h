// A second process holding a classic POSIX lock (F_SETLK, as other
// programs sharing a base take it) on one byte of a file, for the tests of
// a posting against another writer. POSIX hosts only.
#ifndef VOCERAL_TESTS_PLATFORM_POSIX_LOCK_HOLDER_H_
#define VOCERAL_TESTS_PLATFORM_POSIX_LOCK_HOLDER_H_

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

namespace test_support {

// A child process that holds an F_SETLK write lock on one byte of a file
// until it is destroyed.
class LockHolder {
 public:
  LockHolder(const std::filesystem::path& file, off_t offset) {
    int ready[2];
    int release[2];
    // Close-on-exec: a program the test starts meanwhile must not keep the
    // release pipe open.
    if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(release, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      const int fd = ::open(file.c_str(), O_RDWR);
      struct flock region = {};
      region.l_type = F_WRLCK;
      region.l_whence = SEEK_SET;
      region.l_start = offset;
      region.l_len = 1;
      const char ok = fd >= 0 && ::fcntl(fd, F_SETLK, &region) == 0 ? 'y' : 'n';
      if (::write(ready[1], &ok, 1) != 1) ::_exit(1);
      char c;
      while (::read(release[0], &c, 1) > 0) {
      }
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    char ok = 'n';
    locked_ = ::read(ready[0], &ok, 1) == 1 && ok == 'y';
    ::close(ready[0]);
  }
  ~LockHolder() { Release(); }
  // Lets the lock go: the child ends.
  void Release() {
    if (release_ >= 0) ::close(release_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    release_ = -1;
    pid_ = -1;
  }
  bool locked() const { return locked_; }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool locked_ = false;
};

}  // namespace test_support

#endif  // VOCERAL_TESTS_PLATFORM_POSIX_LOCK_HOLDER_H_
