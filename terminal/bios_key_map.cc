// ToBiosKey (key_decoder.h): the one table from named keys to BIOS codes,
// used by the terminal's key decoder and by the Windows console's keys
// (console_keys.h) alike.
#include <array>

#include "platform/bios_keys.h"
#include "terminal/key_decoder.h"

namespace terminal {
namespace bios = platform::bios;

namespace {

using Name = TermKey::Name;

// BIOS scan codes of a cursor or editing key: unmodified (Shift too), with
// Ctrl, with Alt.
struct ScanCodes {
  Name name;
  std::uint8_t plain;
  std::uint8_t ctrl;
  std::uint8_t alt;
};
constexpr std::array<ScanCodes, 10> kEditingKeys = {{
    {Name::kHome, bios::kHome, bios::kCtrlHome, bios::kAltHome},
    {Name::kUp, bios::kUp, bios::kCtrlUp, bios::kAltUp},
    {Name::kPageUp, bios::kPageUp, bios::kCtrlPageUp, bios::kAltPageUp},
    {Name::kLeft, bios::kLeft, bios::kCtrlLeft, bios::kAltLeft},
    {Name::kRight, bios::kRight, bios::kCtrlRight, bios::kAltRight},
    {Name::kEnd, bios::kEnd, bios::kCtrlEnd, bios::kAltEnd},
    {Name::kDown, bios::kDown, bios::kCtrlDown, bios::kAltDown},
    {Name::kPageDown, bios::kPageDown, bios::kCtrlPageDown, bios::kAltPageDown},
    {Name::kInsert, bios::kInsert, bios::kCtrlInsert, bios::kAltInsert},
    {Name::kDelete, bios::kDelete, bios::kCtrlDelete, bios::kAltDelete},
}};

// Alt-A .. Alt-Z: the scan codes of the letter keys.
constexpr std::array<std::uint8_t, 26> kAltLetters = {
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,  // A-M
    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,  // N-Z
};

std::optional<KeyEvent> AltCharacter(char32_t ch) {
  if (ch >= 'a' && ch <= 'z') return KeyEvent::Extended(kAltLetters[ch - 'a']);
  if (ch >= 'A' && ch <= 'Z') return KeyEvent::Extended(kAltLetters[ch - 'A']);
  if (ch >= '1' && ch <= '9')
    return KeyEvent::Extended(static_cast<std::uint8_t>(bios::kAlt1 + (ch - '1')));
  switch (ch) {
    case '0':
      return KeyEvent::Extended(bios::kAlt1 + 9);
    case '-':
      return KeyEvent::Extended(bios::kAltMinus);
    case '=':
      return KeyEvent::Extended(bios::kAltEquals);
    case '\r':
      return KeyEvent::Extended(bios::kAltEnter);
    case '\t':
      return KeyEvent::Extended(bios::kAltTab);
    case 0x7F:
    case 0x08:
      return KeyEvent::Extended(bios::kAltBackspace);
    default:
      return std::nullopt;
  }
}

}  // namespace

std::optional<KeyEvent> ToBiosKey(const TermKey& key) {
  const bool alt = key.modifiers & TermKey::kAlt;
  const bool ctrl = key.modifiers & TermKey::kCtrl;
  const bool shift = key.modifiers & TermKey::kShift;
  if (key.name == Name::kChar) {
    if (alt) return AltCharacter(key.ch);
    if (key.ch < 0x80) return KeyEvent::Code(static_cast<std::uint8_t>(key.ch));
    return std::nullopt;
  }
  if (key.name == Name::kBackTab) return KeyEvent::Extended(bios::kShiftTab);
  if (key.name == Name::kBegin) return std::nullopt;
  if (key.name >= Name::kF1 && key.name <= Name::kF12) {
    const int n = static_cast<int>(key.name) - static_cast<int>(Name::kF1);  // 0..11
    if (n >= 10) {
      const int k = n - 10;
      if (alt) return KeyEvent::Extended(static_cast<std::uint8_t>(bios::kAltF11 + k));
      if (ctrl) return KeyEvent::Extended(static_cast<std::uint8_t>(bios::kCtrlF11 + k));
      if (shift) return KeyEvent::Extended(static_cast<std::uint8_t>(bios::kShiftF11 + k));
      return KeyEvent::Extended(static_cast<std::uint8_t>(bios::kF11 + k));
    }
    if (alt) return KeyEvent::Extended(static_cast<std::uint8_t>(bios::kAltF1 + n));
    if (ctrl) return KeyEvent::Extended(static_cast<std::uint8_t>(bios::kCtrlF1 + n));
    if (shift) return KeyEvent::Extended(static_cast<std::uint8_t>(bios::kShiftF1 + n));
    return KeyEvent::Extended(static_cast<std::uint8_t>(bios::kF1 + n));
  }
  for (const ScanCodes& codes : kEditingKeys) {
    if (codes.name != key.name) continue;
    if (alt) return KeyEvent::Extended(codes.alt);
    if (ctrl) return KeyEvent::Extended(codes.ctrl);
    return KeyEvent::Extended(codes.plain);
  }
  return std::nullopt;
}

}  // namespace terminal
