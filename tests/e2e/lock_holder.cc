// soak-lock-holder: a second writer of a message base for the soak test. It
// takes the base's lock (byte 407 of MSGINFO.BBS, a classic POSIX write lock
// through F_SETLK, as other programs sharing the base do) for short random
// moments, again and again, until SIGTERM or SIGINT; then prints how often it
// held the lock.
//
//   soak-lock-holder MSGINFO_PATH [MAX_MICROSECONDS]
//
// Each hold lasts a random 0 to MAX_MICROSECONDS (default 1000), each pause
// between holds up to four times as long.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string_view>

namespace {

volatile std::sig_atomic_t g_stop = 0;

extern "C" void Stop(int) { g_stop = 1; }

bool SetLock(int fd, short type) {
  struct flock region;
  std::memset(&region, 0, sizeof region);
  region.l_type = type;
  region.l_whence = SEEK_SET;
  region.l_start = 407;
  region.l_len = 1;
  return ::fcntl(fd, F_SETLK, &region) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: soak-lock-holder MSGINFO_PATH [MAX_MICROSECONDS]\n");
    return 2;
  }
  int max_us = 1000;
  if (argc == 3) {
    const std::string_view text = argv[2];
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), max_us);
    if (error != std::errc() || end != text.data() + text.size() || max_us < 0) {
      std::fprintf(stderr, "soak-lock-holder: not a number of microseconds: %s\n", argv[2]);
      return 2;
    }
  }
  const int fd = ::open(argv[1], O_RDWR);
  if (fd < 0) {
    std::perror(argv[1]);
    return 1;
  }
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = Stop;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);

  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> moment(0, max_us);
  std::uniform_int_distribution<int> pause(0, 4 * max_us);
  long holds = 0;
  long refused = 0;
  while (g_stop == 0) {
    if (SetLock(fd, F_WRLCK)) {
      ++holds;
      ::usleep(static_cast<useconds_t>(moment(random)));
      if (!SetLock(fd, F_UNLCK)) {
        std::perror("unlock");
        return 1;
      }
    } else if (errno == EAGAIN || errno == EACCES) {
      ++refused;  // a posting holds it now
    } else {
      std::perror("lock");
      return 1;
    }
    ::usleep(static_cast<useconds_t>(pause(random)));
  }
  std::printf("%ld %ld\n", holds, refused);
  return 0;
}
