#include "terminal/posix_terminal.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <span>
#include <utility>

#include "platform/dos_error.h"
#include "platform/dos_error_map.h"
#include "platform/posix_console.h"
#include "platform/posix_file.h"
#include "platform/termination.h"

namespace platform {
namespace {

constexpr int kTerminationSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kCtrlBreakExitCode = 255;

// What std::terminate or exit() must undo while a terminal is open: the saved
// mode and the reset sequence, kept where only async-signal-safe calls need
// them. Process-wide by nature: there is one controlling terminal.
struct EmergencyRestore {
  volatile std::sig_atomic_t armed = 0;
  int in_fd = -1;
  int out_fd = -1;
  termios mode{};
  char reset[256] = {};
  std::size_t reset_length = 0;
};
EmergencyRestore g_emergency;
std::terminate_handler g_previous_terminate = nullptr;

void RestoreInEmergency() {
  if (!g_emergency.armed) return;
  g_emergency.armed = 0;
  if (g_emergency.reset_length > 0) {
    [[maybe_unused]] const ssize_t ignored =
        ::write(g_emergency.out_fd, g_emergency.reset, g_emergency.reset_length);
  }
  ::tcsetattr(g_emergency.in_fd, TCSANOW, &g_emergency.mode);
}

extern "C" void RestoreAtExit() { RestoreInEmergency(); }

void RestoreAndTerminate() {
  RestoreInEmergency();
  if (g_previous_terminate != nullptr) g_previous_terminate();
  std::abort();
}

void InstallEmergencyHandlers() {
  static const bool installed = [] {
    std::atexit(RestoreAtExit);
    g_previous_terminate = std::set_terminate(RestoreAndTerminate);
    return true;
  }();
  (void)installed;
}

void Arm(int in_fd, int out_fd, const termios& mode, std::string_view reset) {
  g_emergency.armed = 0;
  g_emergency.in_fd = in_fd;
  g_emergency.out_fd = out_fd;
  g_emergency.mode = mode;
  g_emergency.reset_length = std::min(reset.size(), sizeof g_emergency.reset);
  std::memcpy(g_emergency.reset, reset.data(), g_emergency.reset_length);
  g_emergency.armed = 1;
}

// Blocks the termination signals for its lifetime; `during_wait` is the mask
// under which a wait lets them in.
class TerminationSignalsBlocked {
 public:
  TerminationSignalsBlocked() {
    sigset_t block;
    sigemptyset(&block);
    for (const int s : kTerminationSignals) sigaddset(&block, s);
    sigprocmask(SIG_BLOCK, &block, &previous_);
    during_wait_ = previous_;
    for (const int s : kTerminationSignals) sigdelset(&during_wait_, s);
  }
  TerminationSignalsBlocked(const TerminationSignalsBlocked&) = delete;
  TerminationSignalsBlocked& operator=(const TerminationSignalsBlocked&) = delete;
  ~TerminationSignalsBlocked() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  const sigset_t* during_wait() const { return &during_wait_; }

 private:
  sigset_t previous_;
  sigset_t during_wait_;
};

termios RawMode(const termios& saved) {
  termios raw = saved;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF);
  // Output processing stays as it was, so text other parts of the program
  // write (an error line on standard error) still ends its lines properly.
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

bool WindowSize(int fd, int* columns, int* rows) {
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return false;
  *columns = size.ws_col;
  *rows = size.ws_row;
  return true;
}

}  // namespace

HostTerminalStatus CheckHostTerminal(int in_fd, int out_fd) {
  HostTerminalStatus status;
  if (::isatty(in_fd) != 1 || ::isatty(out_fd) != 1) {
    status.problem = HostTerminalStatus::Problem::kNotATerminal;
    return status;
  }
  if (WindowSize(out_fd, &status.columns, &status.rows) ||
      WindowSize(in_fd, &status.columns, &status.rows)) {
    if (status.columns < Terminal::kColumns || status.rows < Terminal::kRows) {
      status.problem = HostTerminalStatus::Problem::kTooSmall;
    }
  }
  return status;
}

PosixTerminal::PosixTerminal(Env& env, PosixTerminalOptions options)
    : env_(env),
      options_(std::move(options)),
      renderer_(options_.caps),
      decoder_(options_.caps.utf8, options_.caps.keys) {
  if (::tcgetattr(options_.in_fd, &saved_mode_) != 0) {
    throw FatalIoError(DosErrorFromErrno(errno, HostOp::kOther));
  }
  InstallEmergencyHandlers();
  TerminalRenderer finisher(options_.caps);
  std::string reset = finisher.Finish();
  reset += options_.caps.cursor_default;  // the shape may have changed by then
  Arm(options_.in_fd, options_.out_fd, saved_mode_, reset);
  const termios raw = RawMode(saved_mode_);
  if (::tcsetattr(options_.in_fd, TCSANOW, &raw) != 0) {
    const int error = errno;
    g_emergency.armed = 0;
    throw FatalIoError(DosErrorFromErrno(error, HostOp::kOther));
  }
  try {
    Send(renderer_.Start());
  } catch (...) {
    Restore();
    throw;
  }
}

PosixTerminal::~PosixTerminal() {
  try {
    Flush();
  } catch (const FatalIoError&) {
    // The terminal is gone; restoring below is all that is left to do.
  }
  Restore();
}

void PosixTerminal::SetCursorShape(std::uint8_t first_line, std::uint8_t /*last_line*/) {
  shape_ = first_line >= 4 ? CursorShapeKind::kUnderline : CursorShapeKind::kBlock;
}

void PosixTerminal::Flush() {
  if (restored_) return;
  Send(renderer_.Render(grid_, shape_));
}

std::uint8_t PosixTerminal::ReadKey() {
  if (!pending_scan_.empty()) {
    const std::uint8_t scan = pending_scan_.front();
    pending_scan_.clear();
    return scan;
  }
  Flush();
  while (keys_.empty()) WaitAndDecode();
  const KeyEvent key = keys_.front();
  keys_.erase(keys_.begin());
  switch (key.kind) {
    case KeyEvent::Kind::kBreak:
      BreakOut();
    case KeyEvent::Kind::kExtended:
      pending_scan_.push_back(key.value);
      return 0;
    case KeyEvent::Kind::kCode:
      break;
  }
  return key.value;
}

void PosixTerminal::WaitAndDecode() {
  const TerminationSignalsBlocked blocked;
  if (TerminationPending()) {
    if (IsCtrlBreak(PendingSignal())) {
      TakeTerminationRequest();
      BreakOut();
    }
    try {
      env_.PollTermination();  // throws RunExit for a request that is due
    } catch (const RunExit&) {
      Restore();
      throw;
    }
  }
  pollfd input{options_.in_fd, POLLIN, 0};
  timespec timeout{options_.escape_timeout_ms / 1000,
                   static_cast<long>(options_.escape_timeout_ms % 1000) * 1'000'000};
  const int ready =
      ::ppoll(&input, 1, decoder_.Pending() ? &timeout : nullptr, blocked.during_wait());
  if (ready < 0) {
    if (errno == EINTR || errno == EAGAIN) return;  // a signal: looked at on the next round
    throw FatalIoError(DosErrorFromErrno(errno, HostOp::kRead));
  }
  if (ready == 0) {
    decoder_.Timeout(&keys_);
    return;
  }
  char bytes[256];
  const ssize_t got = ::read(options_.in_fd, bytes, sizeof bytes);
  if (got > 0) {
    decoder_.Feed(std::string_view(bytes, static_cast<std::size_t>(got)), &keys_);
    return;
  }
  if (got < 0 && (errno == EINTR || errno == EAGAIN)) return;
  // End of input: the terminal hung up.
  Restore();
  throw RunExit(TerminationExitCode(SIGHUP));
}

void PosixTerminal::BreakOut() {
  grid_.Write("^C\n");
  try {
    Flush();
  } catch (const FatalIoError&) {
    // Nothing more can be shown; the run ends all the same.
  }
  Restore();
  throw RunExit(kCtrlBreakExitCode);
}

void PosixTerminal::Restore() {
  if (restored_) return;
  restored_ = true;
  g_emergency.armed = 0;
  std::string reset = renderer_.Finish();
  std::size_t put = 0;
  // Restoring runs on every way out, errors included: a terminal that no
  // longer takes output has nothing left to restore.
  static_cast<void>(WriteAll(options_.out_fd,
                             std::span<const std::uint8_t>(
                                 reinterpret_cast<const std::uint8_t*>(reset.data()), reset.size()),
                             &put));
  ::tcsetattr(options_.in_fd, TCSADRAIN, &saved_mode_);
}

void PosixTerminal::Send(const std::string& bytes) {
  if (bytes.empty()) return;
  std::size_t put = 0;
  const DosError error =
      WriteAll(options_.out_fd,
               std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                             bytes.size()),
               &put);
  if (error != kOk) throw FatalIoError(error);
  if (put < bytes.size()) throw FatalIoError(kWriteFault);
}

std::unique_ptr<PosixTerminal> NewHostTerminal(Env& env) {
  PosixTerminalOptions options;
  const std::string term = env.GetEnvironmentVariable("TERM").value_or("");
  options.caps = LoadTerminalCaps(term, UserLocaleIsUtf8());
  // ESCDELAY, as curses programs read it: the escape timeout in milliseconds,
  // for links that split escape sequences.
  if (const std::optional<std::string> delay = env.GetEnvironmentVariable("ESCDELAY")) {
    char* end = nullptr;
    const long ms = std::strtol(delay->c_str(), &end, 10);
    if (end != delay->c_str() && *end == '\0' && ms >= 1 && ms <= 5000) {
      options.escape_timeout_ms = static_cast<int>(ms);
    }
  }
  return std::make_unique<PosixTerminal>(env, std::move(options));
}

}  // namespace platform
