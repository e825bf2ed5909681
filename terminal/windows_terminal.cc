#include "terminal/windows_terminal.h"

#include <windows.h>

#include <vector>

#include "platform/cp437.h"
#include "platform/termination.h"
#include "platform/windows_error_map.h"
#include "platform/windows_text.h"
#include "terminal/console_keys.h"

namespace terminal {
using platform::Cp437ConsoleTextToUtf16;
using platform::Cp437Glyph;
using platform::Env;
using platform::FatalIoError;
using platform::HostOp;
using platform::IsCtrlBreak;
using platform::PendingSignal;
using platform::RunExit;
using platform::TakeTerminationRequest;
using platform::Terminal;
using platform::TerminationPending;

namespace {

// Cursor heights in percent of the cell: the PC's insert underline covers
// the lowest two of eight scan lines, the overwrite block all of them.
constexpr DWORD kInsertCursorSize = 25;
constexpr DWORD kOverwriteCursorSize = 100;
// How often a key wait looks for a termination request.
constexpr DWORD kPollMs = 100;

[[noreturn]] void ThrowLastError(HostOp op) {
  throw FatalIoError(DosErrorFromWin32(::GetLastError(), op));
}

// The size of the console's visible window, in cells.
int WindowColumns(const CONSOLE_SCREEN_BUFFER_INFO& info) {
  return info.srWindow.Right - info.srWindow.Left + 1;
}
int WindowRows(const CONSOLE_SCREEN_BUFFER_INFO& info) {
  return info.srWindow.Bottom - info.srWindow.Top + 1;
}

}  // namespace

std::unique_ptr<Terminal> OpenStandardTerminal(Env& env, WindowNeeds needs,
                                               HostTerminalStatus* status) {
  *status = HostTerminalStatus{};
  DWORD mode = 0;
  const HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
  const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!::GetConsoleMode(in, &mode) || !::GetConsoleMode(out, &mode) ||
      !::GetConsoleScreenBufferInfo(out, &info)) {
    status->problem = HostTerminalStatus::Problem::kNotATerminal;
    return nullptr;
  }
  status->columns = WindowColumns(info);
  status->rows = WindowRows(info);
  if (status->columns < needs.columns || status->rows < needs.rows) {
    status->problem = HostTerminalStatus::Problem::kTooSmall;
    return nullptr;
  }
  return std::make_unique<WindowsTerminal>(env, in, out, std::move(needs));
}

WindowsTerminal::WindowsTerminal(Env& env, void* in, void* out, WindowNeeds needs)
    : env_(env), in_(in), out_(out), needs_(std::move(needs)) {
  DWORD mode = 0;
  if (!::GetConsoleMode(in_, &mode)) ThrowLastError(HostOp::kOther);
  saved_input_mode_ = mode;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!::GetConsoleScreenBufferInfo(out_, &info)) ThrowLastError(HostOp::kOther);
  saved_attribute_ = info.wAttributes;
  origin_left_ = info.srWindow.Left;
  origin_top_ = info.srWindow.Top;
  CONSOLE_CURSOR_INFO cursor{};
  if (::GetConsoleCursorInfo(out_, &cursor)) {
    saved_cursor_size_ = cursor.dwSize;
    saved_cursor_visible_ = cursor.bVisible != 0;
  }
  // Keys one at a time, unechoed, Ctrl-C as a key; window size events on.
  const DWORD raw = (mode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                                                ENABLE_PROCESSED_INPUT | ENABLE_MOUSE_INPUT)) |
                    ENABLE_WINDOW_INPUT;
  if (!::SetConsoleMode(in_, raw)) ThrowLastError(HostOp::kOther);
}

WindowsTerminal::~WindowsTerminal() {
  FlushIfStillThere(*this);
  Restore();
}

void WindowsTerminal::Flush() {
  if (restored_ || too_small_) return;
  const GridChanges changes = grid_.TakeChanges();
  if (!drawn_ || changes.cleared || changes.scrolled != 0 || changes.cells.any()) {
    // The whole screen in one call: 2000 cells are one small transfer, and
    // the console keeps no half-drawn state in between.
    std::vector<CHAR_INFO> cells(ScreenGrid::kColumns * ScreenGrid::kRows);
    for (int row = 1; row <= ScreenGrid::kRows; ++row) {
      for (int column = 1; column <= ScreenGrid::kColumns; ++column) {
        const Cell& cell = grid_.At(column, row);
        CHAR_INFO& out = cells[ScreenGrid::Index(column, row)];
        out.Char.UnicodeChar = static_cast<WCHAR>(Cp437Glyph(cell.ch));
        out.Attributes = cell.attr;
      }
    }
    SMALL_RECT region{origin_left_, origin_top_,
                      static_cast<SHORT>(origin_left_ + ScreenGrid::kColumns - 1),
                      static_cast<SHORT>(origin_top_ + ScreenGrid::kRows - 1)};
    if (!::WriteConsoleOutputW(out_, cells.data(), COORD{ScreenGrid::kColumns, ScreenGrid::kRows},
                               COORD{0, 0}, &region)) {
      ThrowLastError(HostOp::kWrite);
    }
    drawn_ = true;
  }
  const COORD at{static_cast<SHORT>(origin_left_ + grid_.cursor_column() - 1),
                 static_cast<SHORT>(origin_top_ + grid_.cursor_row() - 1)};
  ::SetConsoleCursorPosition(out_, at);
  const bool insert_shape = shape_ == CursorShapeKind::kUnderline;
  if (shown_insert_shape_ != insert_shape) {
    const CONSOLE_CURSOR_INFO cursor{insert_shape ? kInsertCursorSize : kOverwriteCursorSize, TRUE};
    ::SetConsoleCursorInfo(out_, &cursor);
    shown_insert_shape_ = insert_shape;
  }
}

KeyEvent WindowsTerminal::NextKey() {
  for (;;) {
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
    const DWORD ready = ::WaitForSingleObject(in_, kPollMs);
    // A console that resizes without an event is seen at the next poll.
    if (ready == WAIT_TIMEOUT) {
      TakeWindowSize();
      continue;
    }
    if (ready != WAIT_OBJECT_0) ThrowLastError(HostOp::kRead);
    INPUT_RECORD record{};
    DWORD got = 0;
    if (!::ReadConsoleInputW(in_, &record, 1, &got)) ThrowLastError(HostOp::kRead);
    if (got == 0) continue;
    if (record.EventType == WINDOW_BUFFER_SIZE_EVENT) {
      TakeWindowSize();
      continue;
    }
    if (record.EventType != KEY_EVENT) continue;
    const KEY_EVENT_RECORD& event = record.Event.KeyEvent;
    ConsoleKey key;
    key.key_down = event.bKeyDown != 0;
    key.virtual_key = event.wVirtualKeyCode;
    key.ch = static_cast<char32_t>(event.uChar.UnicodeChar);
    key.control_state = event.dwControlKeyState;
    if (const std::optional<KeyEvent> bios = BiosKeyFromConsoleKey(key)) {
      // A window that shrank without an event since decides whether the key
      // reaches a form the user can see.
      TakeWindowSize();
      return *bios;
    }
  }
}

void WindowsTerminal::Repaint() {
  drawn_ = false;
  TakeWindowSize();
}

void WindowsTerminal::TakeWindowSize() {
  if (restored_) return;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!::GetConsoleScreenBufferInfo(out_, &info)) return;
  const int columns = WindowColumns(info);
  const int rows = WindowRows(info);
  const bool too_small = columns < needs_.columns || rows < needs_.rows;
  if (too_small) {
    // Shown again on every change of size, and only then.
    if (!too_small_ || columns != notice_columns_ || rows != notice_rows_) {
      ShowNotice(info.srWindow.Left, info.srWindow.Top, columns, rows);
    }
    too_small_ = true;
    return;
  }
  if (too_small_ || info.srWindow.Left != origin_left_ || info.srWindow.Top != origin_top_) {
    origin_left_ = info.srWindow.Left;
    origin_top_ = info.srWindow.Top;
    drawn_ = false;
  }
  too_small_ = false;
  Flush();
}

void WindowsTerminal::ShowNotice(short left, short top, int columns, int rows) {
  notice_columns_ = columns;
  notice_rows_ = rows;
  DWORD written = 0;
  for (int row = 0; row < rows; ++row) {
    const COORD at{left, static_cast<SHORT>(top + row)};
    ::FillConsoleOutputCharacterW(out_, L' ', static_cast<DWORD>(columns), at, &written);
    ::FillConsoleOutputAttribute(out_, saved_attribute_, static_cast<DWORD>(columns), at, &written);
  }
  const std::string notice = needs_.too_small_notice ? needs_.too_small_notice(columns, rows) : "";
  std::wstring text = Cp437ConsoleTextToUtf16(notice);
  if (text.size() > static_cast<std::size_t>(columns))
    text.resize(static_cast<std::size_t>(columns));
  ::WriteConsoleOutputCharacterW(out_, text.data(), static_cast<DWORD>(text.size()),
                                 COORD{left, top}, &written);
  ::SetConsoleCursorPosition(out_, COORD{static_cast<SHORT>(left + text.size()), top});
}

void WindowsTerminal::Restore() {
  if (restored_) return;
  restored_ = true;
  ::SetConsoleMode(in_, saved_input_mode_);
  const CONSOLE_CURSOR_INFO cursor{saved_cursor_size_, saved_cursor_visible_ ? TRUE : FALSE};
  ::SetConsoleCursorInfo(out_, &cursor);
  ::SetConsoleTextAttribute(out_, saved_attribute_);
}

}  // namespace terminal
