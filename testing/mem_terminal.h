// MemTerminal: a Terminal for tests. The screen is a ScreenGrid the test can
// inspect; keys come from a scripted queue of BIOS codes; Ctrl-Break can be
// scripted at any point of the queue.
#ifndef VOCERAL_TESTING_MEM_TERMINAL_H_
#define VOCERAL_TESTING_MEM_TERMINAL_H_

#include <cstdint>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/terminal.h"
#include "terminal/screen_grid.h"

namespace test_doubles {

// Thrown by MemTerminal::ReadKey when the script has no key left, so a test
// that expects more keys than it scripted fails instead of hanging.
class KeyScriptExhausted : public std::logic_error {
 public:
  KeyScriptExhausted() : std::logic_error("key script exhausted") {}
};

class MemTerminal : public platform::Terminal {
 public:
  struct CursorShape {
    std::uint8_t first_line = 6;
    std::uint8_t last_line = 7;
    friend bool operator==(const CursorShape&, const CursorShape&) = default;
  };

  // --- Script ----------------------------------------------------------------
  // Ordinary keys: each byte of `codes` is one key read.
  void QueueKeys(std::string_view codes);
  void QueueKey(std::uint8_t code);
  // An extended key: 0, then its scan code.
  void QueueExtended(std::uint8_t scan_code);
  // Ctrl-Break at this point of the script.
  void QueueBreak();
  std::size_t pending_keys() const { return script_.size(); }
  // Called at every ReadKey, before a key is taken, with the screen as it is
  // then (the point where a host terminal sends its changes).
  void OnReadKey(std::function<void(const MemTerminal&)> hook) { on_read_key_ = std::move(hook); }

  // --- Inspection -------------------------------------------------------------
  const terminal::ScreenGrid& grid() const { return grid_; }
  terminal::ScreenGrid& mutable_grid() { return grid_; }
  std::string RowText(int row) const { return grid_.RowText(row); }
  CursorShape cursor_shape() const { return shape_; }
  int keys_read() const { return keys_read_; }
  int flushes() const { return flushes_; }

  // --- Terminal ---------------------------------------------------------------
  void PutChar(int column, int row, std::uint8_t ch) override { grid_.PutChar(column, row, ch); }
  void PlaceCursor(int column, int row) override { grid_.PlaceCursor(column, row); }
  void SetCursorShape(std::uint8_t first_line, std::uint8_t last_line) override {
    shape_ = CursorShape{first_line, last_line};
  }
  std::uint8_t ReadKey() override;
  void ClearScreen() override { grid_.Clear(); }
  void Write(std::string_view cp437) override { grid_.Write(cp437); }
  void SetAttribute(std::uint8_t attr) override { grid_.SetAttribute(attr); }
  void Flush() override { ++flushes_; }

 private:
  static constexpr int kBreak = -1;

  terminal::ScreenGrid grid_;
  CursorShape shape_;
  std::deque<int> script_;
  std::function<void(const MemTerminal&)> on_read_key_;
  int keys_read_ = 0;
  int flushes_ = 0;
};

}  // namespace test_doubles

#endif  // VOCERAL_TESTING_MEM_TERMINAL_H_
