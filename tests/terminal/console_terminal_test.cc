// The key loop and the way out that both host terminals take from
// ConsoleTerminal, on a host double with a scripted key queue.
#include "terminal/console_terminal.h"

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/bios_keys.h"
#include "platform/dos_error.h"

namespace terminal {
namespace {

namespace b = platform::bios;

class ScriptedTerminal final : public ConsoleTerminal {
 public:
  explicit ScriptedTerminal(std::vector<KeyEvent> keys) : keys_(keys.begin(), keys.end()) {}

  void Flush() override { ++flushes; }
  void Restore() override { ++restores; }

  // Makes the window too small (or large enough again) when the key at
  // `index` of the script is taken.
  void SizeChangeAt(std::size_t index, bool too_small) { changes_.push_back({index, too_small}); }

  const ScreenGrid& grid() const { return grid_; }
  int flushes = 0;
  int restores = 0;
  int repaints = 0;

 private:
  KeyEvent NextKey() override {
    for (const auto& [index, too_small] : changes_) {
      if (index == taken_) too_small_ = too_small;
    }
    ++taken_;
    if (keys_.empty()) throw std::logic_error("no key left");
    const KeyEvent key = keys_.front();
    keys_.pop_front();
    return key;
  }
  void Repaint() override { ++repaints; }

  std::deque<KeyEvent> keys_;
  std::vector<std::pair<std::size_t, bool>> changes_;
  std::size_t taken_ = 0;
};

std::string Row(const ScreenGrid& grid, int row) {
  std::string text;
  for (int column = 1; column <= 10; ++column)
    text.push_back(static_cast<char>(grid.At(column, row).ch));
  return text;
}

TEST(ConsoleTerminalTest, ExtendedKeysGiveZeroThenTheirScanCode) {
  ScriptedTerminal terminal(
      {KeyEvent::Code('a'), KeyEvent::Extended(b::kLeft), KeyEvent::Code('b')});
  EXPECT_EQ(terminal.ReadKey(), 'a');
  EXPECT_EQ(terminal.ReadKey(), 0);
  EXPECT_EQ(terminal.ReadKey(), b::kLeft);
  EXPECT_EQ(terminal.ReadKey(), 'b');
  EXPECT_EQ(terminal.flushes, 3) << "every wait for a key brings the screen up to date first";
}

TEST(ConsoleTerminalTest, CtrlLRepaintsAndIsNoKey) {
  ScriptedTerminal terminal({KeyEvent::Code(0x0C), KeyEvent::Code('x')});
  EXPECT_EQ(terminal.ReadKey(), 'x');
  EXPECT_EQ(terminal.repaints, 1);
}

// While the window is too small, every key but Ctrl-C is dropped; once it
// has room again, keys count again.
TEST(ConsoleTerminalTest, KeysAreDroppedWhileTheWindowIsTooSmall) {
  ScriptedTerminal terminal(
      {KeyEvent::Code('a'), KeyEvent::Extended(b::kUp), KeyEvent::Code('b'), KeyEvent::Code('c')});
  terminal.SizeChangeAt(0, true);
  terminal.SizeChangeAt(3, false);
  EXPECT_EQ(terminal.ReadKey(), 'c');
}

TEST(ConsoleTerminalTest, CtrlCBreaksOutEvenWhenTheWindowIsTooSmall) {
  for (const bool too_small : {false, true}) {
    ScriptedTerminal terminal({KeyEvent::Break()});
    terminal.SizeChangeAt(0, too_small);
    terminal.Write("abc");
    try {
      terminal.ReadKey();
      ADD_FAILURE() << "no RunExit";
    } catch (const platform::RunExit& exit) {
      EXPECT_EQ(exit.exit_code(), 255);
    }
    EXPECT_EQ(Row(terminal.grid(), 1), "abc^C     ") << "too small: " << too_small;
    EXPECT_EQ(terminal.grid().cursor_row(), 2);
    EXPECT_EQ(terminal.restores, 1);
  }
}

}  // namespace
}  // namespace terminal
