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
#include <iterator>
#include <optional>
#include <span>
#include <utility>

#include "platform/dos_error.h"
#include "platform/dos_error_map.h"
#include "platform/posix_console.h"
#include "platform/posix_file.h"
#include "platform/termination.h"

namespace terminal {
using platform::DosError;
using platform::DosErrorFromErrno;
using platform::Env;
using platform::FatalIoError;
using platform::HostOp;
using platform::IsCtrlBreak;
using platform::kOk;
using platform::kWriteFault;
using platform::PendingSignal;
using platform::RunExit;
using platform::TakeTerminationRequest;
using platform::Terminal;
using platform::TerminationExitCode;
using platform::TerminationPending;
using platform::UserLocaleCodec;
using platform::WriteAll;

namespace {

constexpr int kTerminationSignals[] = {SIGINT, SIGTERM, SIGHUP};
// Job control and the window; the order of PosixTerminal::previous_actions_.
constexpr int kJobSignals[] = {SIGTSTP, SIGCONT, SIGWINCH};

// Set by the handlers of the job signals, taken at key reads. Process-wide by
// nature, like the signals.
volatile std::sig_atomic_t g_stop_requested = 0;
volatile std::sig_atomic_t g_continued = 0;
volatile std::sig_atomic_t g_window_changed = 0;

extern "C" void RecordJobSignal(int signal_number) {
  if (signal_number == SIGTSTP) g_stop_requested = 1;
  if (signal_number == SIGCONT) g_continued = 1;
  if (signal_number == SIGWINCH) g_window_changed = 1;
}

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

// Blocks the termination and job signals for its lifetime; `during_wait` is
// the mask under which a wait lets them in.
class WaitSignalsBlocked {
 public:
  WaitSignalsBlocked() {
    sigset_t block;
    sigemptyset(&block);
    for (const int s : kTerminationSignals) sigaddset(&block, s);
    for (const int s : kJobSignals) sigaddset(&block, s);
    sigprocmask(SIG_BLOCK, &block, &previous_);
    during_wait_ = previous_;
    for (const int s : kTerminationSignals) sigdelset(&during_wait_, s);
    for (const int s : kJobSignals) sigdelset(&during_wait_, s);
  }
  WaitSignalsBlocked(const WaitSignalsBlocked&) = delete;
  WaitSignalsBlocked& operator=(const WaitSignalsBlocked&) = delete;
  ~WaitSignalsBlocked() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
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

HostTerminalStatus CheckHostTerminal(const WindowNeeds& needs, int in_fd, int out_fd) {
  HostTerminalStatus status;
  if (::isatty(in_fd) != 1 || ::isatty(out_fd) != 1) {
    status.problem = HostTerminalStatus::Problem::kNotATerminal;
    return status;
  }
  if (WindowSize(out_fd, &status.columns, &status.rows) ||
      WindowSize(in_fd, &status.columns, &status.rows)) {
    if (status.columns < needs.columns || status.rows < needs.rows) {
      status.problem = HostTerminalStatus::Problem::kTooSmall;
    }
  }
  return status;
}

PosixTerminal::PosixTerminal(Env& env, PosixTerminalOptions options)
    : env_(env),
      options_(std::move(options)),
      renderer_(options_.caps),
      decoder_(options_.caps.codec, options_.caps.keys) {
  if (::tcgetattr(options_.in_fd, &saved_mode_) != 0) {
    throw FatalIoError(DosErrorFromErrno(errno, HostOp::kOther));
  }
  InstallEmergencyHandlers();
  ArmEmergencyRestore();
  raw_mode_ = RawMode(saved_mode_);
  if (::tcsetattr(options_.in_fd, TCSANOW, &raw_mode_) != 0) {
    const int error = errno;
    g_emergency.armed = 0;
    throw FatalIoError(DosErrorFromErrno(error, HostOp::kOther));
  }
  // Job signals are only recorded here and acted on at key reads. A stop
  // signal the process was started to ignore stays ignored.
  g_stop_requested = 0;
  g_continued = 0;
  g_window_changed = 0;
  for (std::size_t i = 0; i < std::size(kJobSignals); ++i) {
    sigaction(kJobSignals[i], nullptr, &previous_actions_[i]);
    if (kJobSignals[i] == SIGTSTP && previous_actions_[i].sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = RecordJobSignal;
    action.sa_flags = 0;  // no SA_RESTART: the wait returns with EINTR
    sigemptyset(&action.sa_mask);
    sigaction(kJobSignals[i], &action, nullptr);
  }
  try {
    Send(renderer_.Start());
    TakeWindowSize();
  } catch (...) {
    Restore();
    throw;
  }
}

PosixTerminal::~PosixTerminal() {
  FlushIfStillThere(*this);
  Restore();
}

void PosixTerminal::Flush() {
  if (restored_ || too_small_) return;
  Send(renderer_.Render(grid_, shape_));
}

KeyEvent PosixTerminal::NextKey() {
  while (keys_.empty()) WaitAndDecode();
  const KeyEvent key = keys_.front();
  keys_.erase(keys_.begin());
  // A window change that arrived with the key decides whether the key
  // reaches a form the user can see.
  const WaitSignalsBlocked blocked;
  ActOnJobSignals();
  return key;
}

void PosixTerminal::WaitAndDecode() {
  const WaitSignalsBlocked blocked;
  if (TerminationPending()) {
    if (IsCtrlBreak(PendingSignal())) {
      TakeTerminationRequest();
      BreakOut();
    }
    try {
      env_.PollTermination();  // throws RunExit for a request that is due
    } catch (const RunExit&) {
      EndLine();
      Restore();
      throw;
    }
  }
  ActOnJobSignals();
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

void PosixTerminal::ActOnJobSignals() {
  if (g_stop_requested) {
    g_stop_requested = 0;
    Suspend();
  }
  if (g_continued) {
    g_continued = 0;
    Resume();
  }
  if (g_window_changed) {
    g_window_changed = 0;
    Repaint();
    Flush();
  }
}

void PosixTerminal::Suspend() {
  // As Restore, but the terminal stays this program's to take back.
  g_emergency.armed = 0;
  GiveBackTerminal();

  // Stop as the default action does: SIGTSTP is blocked here, so it waits
  // until it is let in, and the process stops there until continued.
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  struct sigaction own {};
  sigaction(SIGTSTP, &default_action, &own);
  ::raise(SIGTSTP);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  sigprocmask(SIG_BLOCK, &stop, nullptr);
  sigaction(SIGTSTP, &own, nullptr);

  // The SIGCONT that woke the process is pending (blocked): taken here, so
  // the screen is repainted once.
  sigset_t cont;
  sigemptyset(&cont);
  sigaddset(&cont, SIGCONT);
  const timespec now{0, 0};
  while (::sigtimedwait(&cont, nullptr, &now) == SIGCONT) {
  }
  g_continued = 1;
}

void PosixTerminal::Resume() {
  // The shell may have changed the mode while the process was stopped.
  ::tcsetattr(options_.in_fd, TCSADRAIN, &raw_mode_);
  ArmEmergencyRestore();
  Send(renderer_.Start());
  Repaint();
  Flush();
}

void PosixTerminal::ArmEmergencyRestore() {
  TerminalRenderer finisher(options_.caps);
  std::string reset = finisher.Finish();
  reset += options_.caps.cursor_default;  // the shape may have changed by then
  Arm(options_.in_fd, options_.out_fd, saved_mode_, reset);
}

void PosixTerminal::Repaint() {
  // A notice shown leaves the renderer to repaint by itself.
  if (TakeWindowSize()) renderer_.Invalidate();
}

bool PosixTerminal::TakeWindowSize() {
  int columns = 0;
  int rows = 0;
  const bool known =
      WindowSize(options_.out_fd, &columns, &rows) || WindowSize(options_.in_fd, &columns, &rows);
  const WindowNeeds& needs = options_.needs;
  too_small_ = known && (columns < needs.columns || rows < needs.rows);
  if (too_small_) {
    const std::string notice =
        needs.too_small_notice ? needs.too_small_notice(columns, rows) : std::string();
    Send(renderer_.Notice(notice, columns));
    return false;
  }
  renderer_.SetVisibleRows(known ? rows : ScreenGrid::kRows);
  return true;
}

void PosixTerminal::EndLine() {
  grid_.Write("\n");
  FlushIfStillThere(*this);
}

void PosixTerminal::Restore() {
  if (restored_) return;
  restored_ = true;
  g_emergency.armed = 0;
  for (std::size_t i = 0; i < std::size(kJobSignals); ++i) {
    sigaction(kJobSignals[i], &previous_actions_[i], nullptr);
  }
  GiveBackTerminal();
}

void PosixTerminal::GiveBackTerminal() {
  const std::string reset = renderer_.Finish();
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

std::unique_ptr<PosixTerminal> NewHostTerminal(Env& env, WindowNeeds needs,
                                               HostTerminalStatus* status) {
  *status = CheckHostTerminal(needs);
  if (status->problem != HostTerminalStatus::Problem::kNone) return nullptr;
  PosixTerminalOptions options;
  const std::string term = env.GetEnvironmentVariable("TERM").value_or("");
  options.caps = LoadTerminalCaps(term, UserLocaleCodec());
  if (!options.caps.addressable) {
    status->problem = HostTerminalStatus::Problem::kNotAddressable;
    return nullptr;
  }
  options.needs = std::move(needs);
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

std::unique_ptr<Terminal> OpenStandardTerminal(Env& env, WindowNeeds needs,
                                               HostTerminalStatus* status) {
  return NewHostTerminal(env, std::move(needs), status);
}

}  // namespace terminal
