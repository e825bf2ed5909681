// run-measure: runs a program once and appends one line to a result file:
//
//   <wall time in microseconds> <maximum resident set size in KiB> <exit code>
//
//   run-measure RESULT_FILE PROGRAM [ARG...]
//
// The wall time spans fork to reap, so it includes loading the program. The
// child inherits the standard descriptors and the environment. The peak
// memory is the child's own (wait4's resource usage), not this wrapper's.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

namespace {

long long MonotonicMicroseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1'000;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: run-measure RESULT_FILE PROGRAM [ARG...]\n");
    return 2;
  }
  const long long start = MonotonicMicroseconds();
  const pid_t pid = ::fork();
  if (pid < 0) {
    std::perror("run-measure: fork");
    return 2;
  }
  if (pid == 0) {
    ::execvp(argv[2], argv + 2);
    std::perror("run-measure: exec");
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  pid_t reaped;
  do {
    reaped = ::wait4(pid, &status, 0, &usage);
  } while (reaped < 0 && errno == EINTR);
  const long long wall = MonotonicMicroseconds() - start;
  if (reaped < 0) {
    std::perror("run-measure: wait4");
    return 2;
  }
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);

  std::FILE* out = std::fopen(argv[1], "a");
  if (out == nullptr) {
    std::perror("run-measure: result file");
    return 2;
  }
  std::fprintf(out, "%lld %ld %d\n", wall, usage.ru_maxrss, code);
  return std::fclose(out) == 0 ? 0 : 2;
}
