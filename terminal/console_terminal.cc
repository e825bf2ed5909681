#include "terminal/console_terminal.h"

#include "platform/dos_error.h"

namespace terminal {
namespace {

constexpr int kCtrlBreakExitCode = 255;
constexpr std::uint8_t kCtrlL = 0x0C;

}  // namespace

void ConsoleTerminal::SetCursorShape(std::uint8_t first_line, std::uint8_t /*last_line*/) {
  shape_ = first_line >= 4 ? CursorShapeKind::kUnderline : CursorShapeKind::kBlock;
}

std::uint8_t ConsoleTerminal::ReadKey() {
  if (pending_scan_) {
    const std::uint8_t scan = *pending_scan_;
    pending_scan_.reset();
    return scan;
  }
  Flush();
  for (;;) {
    const KeyEvent key = NextKey();
    if (key == KeyEvent::Code(kCtrlL)) {
      Repaint();
      Flush();
      continue;
    }
    switch (key.kind) {
      case KeyEvent::Kind::kBreak:
        BreakOut();
      case KeyEvent::Kind::kExtended:
        if (too_small_) continue;
        pending_scan_ = key.value;
        return 0;
      case KeyEvent::Kind::kCode:
        if (too_small_) continue;
        return key.value;
    }
  }
}

void ConsoleTerminal::BreakOut() {
  grid_.Write("^C\n");
  platform::FlushIfStillThere(*this);
  Restore();
  throw platform::RunExit(kCtrlBreakExitCode);
}

}  // namespace terminal
