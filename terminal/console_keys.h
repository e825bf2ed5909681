// Key events of the Windows console (ReadConsoleInputW's KEY_EVENT_RECORD)
// as BIOS keys, through the same table as the terminal's keys (ToBiosKey in
// key_decoder.h), so that both hosts deliver the same codes. A pure mapping,
// built and tested on every host.
#ifndef VOCERAL_TERMINAL_CONSOLE_KEYS_H_
#define VOCERAL_TERMINAL_CONSOLE_KEYS_H_

#include <cstdint>
#include <optional>

#include "terminal/key_decoder.h"

namespace terminal {

// The fields of a console key event that decide the key.
struct ConsoleKey {
  bool key_down = true;
  std::uint16_t virtual_key = 0;    // VK_* code
  char32_t ch = 0;                  // the character typed (UnicodeChar), 0 for none
  std::uint32_t control_state = 0;  // dwControlKeyState: *_ALT_PRESSED, *_CTRL_PRESSED, ...
};

// The control-state bits the mapping reads (the values of the Win32 API).
inline constexpr std::uint32_t kConsoleRightAlt = 0x0001;
inline constexpr std::uint32_t kConsoleLeftAlt = 0x0002;
inline constexpr std::uint32_t kConsoleRightCtrl = 0x0004;
inline constexpr std::uint32_t kConsoleLeftCtrl = 0x0008;
inline constexpr std::uint32_t kConsoleShift = 0x0010;

// The BIOS key for one key event: a key-down, or the release of Alt that
// carries a character (Alt+Numpad, or a pasted character the keyboard layout
// lacks). Characters are folded into code page 437 (FoldCharToCp437).
// nullopt for other key releases, modifier keys alone and keys the PC has no
// code for (a character without a folding among them). Ctrl-C gives
// KeyEvent::Break().
std::optional<KeyEvent> BiosKeyFromConsoleKey(const ConsoleKey& key);

}  // namespace terminal

#endif  // VOCERAL_TERMINAL_CONSOLE_KEYS_H_
