#include "terminal/posix_terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "platform/dos_error.h"
#include "platform/posix_env.h"
#include "platform/termination.h"
#include "testing/mem_env.h"
#include "tests/terminal/pty.h"
#include "tests/terminal/vt_screen.h"

namespace platform {
namespace {

PosixTerminalOptions OptionsFor(const Pty& pty, bool utf8 = true) {
  PosixTerminalOptions options;
  options.in_fd = pty.slave();
  options.out_fd = pty.slave();
  options.caps = FallbackCaps("xterm", utf8);
  options.escape_timeout_ms = 30;
  return options;
}

int ExitCodeOf(const std::function<void()>& body) {
  try {
    body();
  } catch (const RunExit& end) {
    return end.exit_code();
  }
  return -1;
}

TEST(CheckHostTerminal, NeedsTwoTerminalsOfAtLeast80By25) {
  Pty pty;
  using Problem = HostTerminalStatus::Problem;
  EXPECT_EQ(CheckHostTerminal(pty.slave(), pty.slave()).problem, Problem::kNone);
  pty.Resize(132, 50);
  EXPECT_EQ(CheckHostTerminal(pty.slave(), pty.slave()).problem, Problem::kNone);
  pty.Resize(79, 25);
  const HostTerminalStatus narrow = CheckHostTerminal(pty.slave(), pty.slave());
  EXPECT_EQ(narrow.problem, Problem::kTooSmall);
  EXPECT_EQ(narrow.columns, 79);
  pty.Resize(80, 24);
  EXPECT_EQ(CheckHostTerminal(pty.slave(), pty.slave()).problem, Problem::kTooSmall);
  pty.Resize(0, 0);  // a terminal that does not tell its size
  EXPECT_EQ(CheckHostTerminal(pty.slave(), pty.slave()).problem, Problem::kNone);

  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  EXPECT_EQ(CheckHostTerminal(pipe_fds[0], pty.slave()).problem, Problem::kNotATerminal);
  EXPECT_EQ(CheckHostTerminal(pty.slave(), pipe_fds[1]).problem, Problem::kNotATerminal);
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
}

TEST(PosixTerminal, RawWhileOpenAndRestoredAfter) {
  Pty pty;
  const termios before = pty.Mode();
  {
    MemEnv env;
    PosixTerminal terminal(env, OptionsFor(pty));
    const termios raw = pty.Mode();
    EXPECT_FALSE(raw.c_lflag & ICANON);
    EXPECT_FALSE(raw.c_lflag & ECHO);
    EXPECT_FALSE(raw.c_lflag & ISIG);
    EXPECT_FALSE(raw.c_iflag & ICRNL);
    EXPECT_FALSE(raw.c_iflag & IXON);
  }
  EXPECT_TRUE(SameMode(pty.Mode(), before));
}

TEST(PosixTerminal, DecodesKeysTypedAtTheTerminal) {
  Pty pty;
  MemEnv env;
  PosixTerminal terminal(env, OptionsFor(pty));
  pty.Type("a\x1b[D\xc3\xb1\x7f\r");
  EXPECT_EQ(terminal.ReadKey(), 'a');
  EXPECT_EQ(terminal.ReadKey(), 0);
  EXPECT_EQ(terminal.ReadKey(), 75);
  EXPECT_EQ(terminal.ReadKey(), 164);
  EXPECT_EQ(terminal.ReadKey(), 8);
  EXPECT_EQ(terminal.ReadKey(), 13);
  pty.Type("\x1b");  // Esc alone: decided by the timeout
  EXPECT_EQ(terminal.ReadKey(), 27);
}

TEST(PosixTerminal, ScreenReachesTheTerminalWithoutAlternateScreen) {
  Pty pty;
  MemEnv env;
  VtScreen vt;
  {
    PosixTerminal terminal(env, OptionsFor(pty));
    terminal.ClearScreen();
    terminal.Write("\xD6" + std::string(78, '\xC4') + "\xB7");
    terminal.PutChar(7, 5, 0xB1);
    terminal.PlaceCursor(7, 5);
    terminal.SetCursorShape(6, 7);
    pty.Type("x");
    EXPECT_EQ(terminal.ReadKey(), 'x');
    vt.Feed(pty.Drain());
    EXPECT_EQ(
        vt.RowUtf8(1), "╓" + [] {
          std::string s;
          for (int i = 0; i < 78; ++i) s += "─";
          return s;
        }() + "╖");
    EXPECT_EQ(vt.At(7, 5).ch, U'▒');
    EXPECT_EQ(vt.cursor_column(), 7);
    EXPECT_EQ(vt.cursor_row(), 5);
    EXPECT_EQ(vt.cursor_style(), 3);
    EXPECT_FALSE(vt.autowrap());
    terminal.SetCursorShape(0, 7);
    terminal.Flush();
    vt.Feed(pty.Drain());
    EXPECT_EQ(vt.cursor_style(), 1);
  }
  vt.Feed(pty.Drain());
  EXPECT_TRUE(vt.unknown().empty()) << vt.unknown().front();  // no alternate screen or other modes
  EXPECT_EQ(vt.cursor_style(), 0);
  EXPECT_TRUE(vt.autowrap());
  EXPECT_EQ(vt.At(7, 5).ch, U'▒');  // still there after the end
}

TEST(PosixTerminal, CtrlCShowsCaretCRestoresAndEndsWith255) {
  Pty pty;
  const termios before = pty.Mode();
  MemEnv env;
  PosixTerminal terminal(env, OptionsFor(pty));
  terminal.ClearScreen();
  terminal.PlaceCursor(7, 5);
  terminal.SetCursorShape(0, 7);
  pty.Type("\x03");
  EXPECT_EQ(ExitCodeOf([&] { terminal.ReadKey(); }), 255);
  EXPECT_TRUE(SameMode(pty.Mode(), before));
  VtScreen vt;
  vt.Feed(pty.Drain());
  EXPECT_EQ(vt.RowUtf8(5).substr(6, 2), "^C");
  EXPECT_EQ(vt.cursor_row(), 6);
  EXPECT_EQ(vt.cursor_column(), 1);
  EXPECT_EQ(vt.cursor_style(), 0);
}

TEST(PosixTerminal, EndOfInputIsAHangUp) {
  Pty pty;
  MemEnv env;
  PosixTerminal terminal(env, OptionsFor(pty));
  terminal.Flush();
  pty.CloseMaster();
  EXPECT_EQ(ExitCodeOf([&] { terminal.ReadKey(); }), 128 + SIGHUP);
}

// A termination request that arrives while the key read waits ends the run
// through the host Env, with the terminal restored.
TEST(PosixTerminal, TerminationRequestWhileWaiting) {
  struct Case {
    int signal_number;
    int exit_code;
    const char* shown;
  };
  for (const Case& c : {Case{SIGTERM, 128 + SIGTERM, ""}, Case{SIGHUP, 128 + SIGHUP, ""},
                        Case{SIGINT, 255, "^C"}}) {
    Pty pty;
    const termios before = pty.Mode();
    const std::unique_ptr<Env> env = NewPosixEnv(std::string("terminal_tests"));
    PosixTerminal terminal(*env, OptionsFor(pty));
    terminal.ClearScreen();
    const pthread_t reader = ::pthread_self();
    std::thread sender([reader, &c] {
      // Deliver to the waiting thread itself, once it is waiting.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      ::pthread_kill(reader, c.signal_number);
    });
    const int code = ExitCodeOf([&] { terminal.ReadKey(); });
    sender.join();
    EXPECT_EQ(code, c.exit_code) << c.signal_number;
    EXPECT_TRUE(SameMode(pty.Mode(), before)) << c.signal_number;
    EXPECT_FALSE(TerminationPending());
    VtScreen vt;
    vt.Feed(pty.Drain());
    EXPECT_EQ(vt.RowUtf8(1).substr(0, 2), std::string(c.shown).empty() ? "  " : c.shown);
  }
}

}  // namespace
}  // namespace platform
