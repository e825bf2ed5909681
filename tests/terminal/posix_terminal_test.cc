#include "terminal/posix_terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/dos_error.h"
#include "platform/posix_env.h"
#include "platform/termination.h"
#include "testing/mem_env.h"
#include "tests/terminal/pty.h"
#include "tests/terminal/vt_screen.h"

namespace terminal {
using platform::Env;
using platform::NewPosixEnv;
using platform::RunExit;
using platform::TerminationPending;
using platform::TextCodec;
using test_doubles::MemEnv;

namespace {

PosixTerminalOptions OptionsFor(const Pty& pty) {
  PosixTerminalOptions options;
  options.in_fd = pty.slave();
  options.out_fd = pty.slave();
  options.caps = FallbackCaps("xterm", TextCodec::Utf8());
  options.needs =
      WindowNeeds{80, 16, [](int columns, int rows) {
                    return "small " + std::to_string(columns) + "x" + std::to_string(rows);
                  }};
  options.escape_timeout_ms = 30;
  return options;
}

// A small form: the frame's top row, a label and field on row 5, the cursor
// in the field, the insert cursor.
void DrawForm(PosixTerminal& terminal) {
  terminal.ClearScreen();
  terminal.Write("\xD6" + std::string(78, '\xC4') + "\xB7");
  terminal.PlaceCursor(1, 5);
  terminal.Write("  De: ab\xB1\xB1\xB1");
  terminal.PlaceCursor(9, 5);
  terminal.SetCursorShape(6, 7);
}

// What the form shows on a terminal that replayed everything sent.
void ExpectForm(const VtScreen& vt, const std::string& where) {
  std::string top = "╓";
  for (int i = 0; i < 78; ++i) top += "─";
  top += "╖";
  EXPECT_EQ(vt.RowUtf8(1), top) << where;
  EXPECT_EQ(vt.RowUtf8(5).substr(0, 17), "  De: ab▒▒▒") << where;
  EXPECT_EQ(vt.cursor_column(), 9) << where;
  EXPECT_EQ(vt.cursor_row(), 5) << where;
  EXPECT_EQ(vt.cursor_style(), 3) << where;
}

// Runs `action` on another thread after `ms` milliseconds.
class Later {
 public:
  Later(int ms, std::function<void()> action)
      : thread_([ms, action = std::move(action)] {
          std::this_thread::sleep_for(std::chrono::milliseconds(ms));
          action();
        }) {}
  Later(const Later&) = delete;
  Later& operator=(const Later&) = delete;
  ~Later() { thread_.join(); }

 private:
  std::thread thread_;
};

int ExitCodeOf(const std::function<void()>& body) {
  try {
    body();
  } catch (const RunExit& end) {
    return end.exit_code();
  }
  return -1;
}

TEST(CheckHostTerminal, NeedsTwoTerminalsOfTheNeededSize) {
  Pty pty;
  using Problem = HostTerminalStatus::Problem;
  const WindowNeeds needs{80, 16, nullptr};
  struct Size {
    int columns;
    int rows;
    Problem problem;
  };
  for (const Size& size : {
           Size{80, 25, Problem::kNone}, Size{132, 50, Problem::kNone},
           Size{79, 25, Problem::kTooSmall},
           Size{80, 24, Problem::kNone},  // what most emulators open
           Size{80, 16, Problem::kNone}, Size{80, 15, Problem::kTooSmall},
           Size{0, 0, Problem::kNone},  // a terminal that does not tell its size
       }) {
    pty.Resize(size.columns, size.rows);
    const HostTerminalStatus status = CheckHostTerminal(needs, pty.slave(), pty.slave());
    EXPECT_EQ(status.problem, size.problem) << size.columns << "x" << size.rows;
    if (size.problem == Problem::kTooSmall) {
      EXPECT_EQ(status.columns, size.columns);
      EXPECT_EQ(status.rows, size.rows);
    }
  }

  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  EXPECT_EQ(CheckHostTerminal(needs, pipe_fds[0], pty.slave()).problem, Problem::kNotATerminal);
  EXPECT_EQ(CheckHostTerminal(needs, pty.slave(), pipe_fds[1]).problem, Problem::kNotATerminal);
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
    terminal.PlaceCursor(7, 5);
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
    EXPECT_EQ(vt.RowUtf8(5).substr(6, 2), std::string(c.shown).empty() ? "  " : c.shown);
    // The line is ended, so what follows starts below the field's row.
    EXPECT_EQ(vt.cursor_row(), 6) << c.signal_number;
    EXPECT_EQ(vt.cursor_column(), 1) << c.signal_number;
  }
}

// The form drawn on a terminal over a pseudo-terminal, and what the
// terminal's side has seen of it; `cooked` is the mode before.
class FormOnPty : public testing::Test {
 protected:
  void SetUp() override {
    DrawForm(terminal);
    terminal.Flush();
    vt.Feed(pty.Drain());
    ExpectForm(vt, "before");
  }

  Pty pty;
  const termios cooked = pty.Mode();
  MemEnv env;
  PosixTerminal terminal{env, OptionsFor(pty)};
  VtScreen vt;
};

// A window made smaller than needed shows the notice alone and takes no typed
// key; made large enough again, it shows the whole screen as it stands.
TEST_F(FormOnPty, ResizeShowsTheNoticeThenRepaintsEverything) {
  const pthread_t reader = ::pthread_self();
  std::string sent;  // everything sent while the window changes
  const auto resize = [&](int columns, int rows) {
    pty.Resize(columns, rows);
    ::pthread_kill(reader, SIGWINCH);
  };
  // Waits (at most 5 s) until the terminal has sent `text`.
  const auto sent_by_now = [&](const std::string& text) {
    for (int i = 0; i < 100 && sent.find(text) == std::string::npos; ++i) sent += pty.Drain();
    return sent.find(text) != std::string::npos;
  };
  bool notices_seen = false;
  std::uint8_t key = 0;
  {
    Later change(50, [&] {
      resize(70, 20);
      notices_seen = sent_by_now("small 70x20");
      pty.Type("y");  // typed into a window too small to show the form
      // Keys are read in order and a window change is taken before the next
      // read: once this notice is out, the "y" is dropped whatever comes.
      resize(60, 20);
      notices_seen = notices_seen && sent_by_now("small 60x20");
      resize(80, 24);
      pty.Type("z");
    });
    key = terminal.ReadKey();
  }
  EXPECT_TRUE(notices_seen) << testing::PrintToString(sent);
  EXPECT_EQ(key, 'z');
  VtScreen small = vt;
  small.Feed(sent.substr(0, sent.find("small 70x20") + 11));
  EXPECT_EQ(small.RowUtf8(1).substr(0, 11), "small 70x20");
  EXPECT_EQ(small.RowUtf8(5).substr(0, 8), std::string(8, ' '));  // the form cleared
  vt.Feed(sent);
  vt.Feed(pty.Drain());
  ExpectForm(vt, "after");
}

// Ctrl-L repaints whatever the terminal shows and is no key of its own.
TEST_F(FormOnPty, CtrlLRepaints) {
  vt.Feed("\x1b[H\x1b[2Jline noise\x1b[0 q");  // the screen spoilt from outside
  pty.Type("\x0cq");
  EXPECT_EQ(terminal.ReadKey(), 'q');
  vt.Feed(pty.Drain());
  ExpectForm(vt, "after Ctrl-L");
}

// Continued after a stop (the shell's mode back in place, its output on the
// screen), the terminal is raw again and shows the whole screen.
TEST_F(FormOnPty, ContinueTakesTheTerminalBackAndRepaints) {
  ::tcsetattr(pty.slave(), TCSANOW, &cooked);
  vt.Feed("\x1b[H\x1b[2J$ fg\r\n");
  std::raise(SIGCONT);
  pty.Type("q");
  EXPECT_EQ(terminal.ReadKey(), 'q');
  EXPECT_FALSE(pty.Mode().c_lflag & ICANON);
  EXPECT_FALSE(pty.Mode().c_lflag & ECHO);
  vt.Feed(pty.Drain());
  ExpectForm(vt, "after SIGCONT");
}

// SIGTSTP from outside: the terminal restored before the process stops, raw
// again and repainted when it is continued. In a child, which the test stops.
TEST(PosixTerminal, StopRestoresTheTerminalAndContinueTakesItBack) {
  Pty pty;
  const termios before = pty.Mode();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::setpgid(0, 0);  // a process group of its own, which stop signals stop
    MemEnv env;
    PosixTerminal terminal(env, OptionsFor(pty));
    DrawForm(terminal);
    const std::uint8_t key = terminal.ReadKey();
    terminal.Restore();
    ::_exit(key);
  }
  const auto wait_for = [](const std::function<bool()>& done) {
    for (int i = 0; i < 500 && !done(); ++i) {  // 5 s at the most
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
  };
  VtScreen vt;
  ASSERT_TRUE(wait_for([&] {
    vt.Feed(pty.Drain());
    return vt.cursor_row() == 5;
  }));
  ::kill(child, SIGTSTP);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
  ASSERT_TRUE(WIFSTOPPED(status));
  EXPECT_TRUE(SameMode(pty.Mode(), before));
  vt.Feed(pty.Drain());
  EXPECT_EQ(vt.cursor_style(), 0);  // the terminal's own cursor while stopped
  EXPECT_TRUE(vt.autowrap());
  vt.Feed("\x1b[H\x1b[2J$ fg\r\n");

  ::kill(child, SIGCONT);
  EXPECT_TRUE(wait_for([&] { return !(pty.Mode().c_lflag & ICANON); }));
  EXPECT_TRUE(wait_for([&] {
    vt.Feed(pty.Drain());
    return vt.cursor_row() == 5 && vt.cursor_style() == 3;
  }));
  ExpectForm(vt, "after SIGCONT");
  EXPECT_FALSE(vt.autowrap());
  pty.Type("q");
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 'q');
  EXPECT_TRUE(SameMode(pty.Mode(), before));
}

}  // namespace
}  // namespace terminal
