#include "terminal/console_keys.h"

#include "platform/bios_keys.h"
#include "platform/cp437.h"

namespace terminal {
namespace bios = platform::bios;
using platform::FoldCharToCp437;

namespace {

using Name = TermKey::Name;

// Virtual-key codes of the Win32 API.
constexpr std::uint16_t kVkBack = 0x08;
constexpr std::uint16_t kVkTab = 0x09;
constexpr std::uint16_t kVkReturn = 0x0D;
constexpr std::uint16_t kVkMenu = 0x12;  // Alt
constexpr std::uint16_t kVkEscape = 0x1B;
constexpr std::uint16_t kVkF1 = 0x70;  // VK_F1..VK_F12 are 0x70..0x7B

struct NamedKey {
  std::uint16_t virtual_key;
  Name name;
};
constexpr NamedKey kNamedKeys[] = {
    {0x21, Name::kPageUp}, {0x22, Name::kPageDown}, {0x23, Name::kEnd},   {0x24, Name::kHome},
    {0x25, Name::kLeft},   {0x26, Name::kUp},       {0x27, Name::kRight}, {0x28, Name::kDown},
    {0x2D, Name::kInsert}, {0x2E, Name::kDelete},   {0x0C, Name::kBegin},
};

std::uint8_t Modifiers(std::uint32_t state) {
  std::uint8_t modifiers = 0;
  if (state & (kConsoleLeftAlt | kConsoleRightAlt)) modifiers |= TermKey::kAlt;
  if (state & (kConsoleLeftCtrl | kConsoleRightCtrl)) modifiers |= TermKey::kCtrl;
  if (state & kConsoleShift) modifiers |= TermKey::kShift;
  return modifiers;
}

// A typed character, as a terminal delivers the same byte.
std::optional<KeyEvent> Character(char32_t ch) {
  switch (ch) {
    case 0x03:
      return KeyEvent::Break();
    case '\r':
    case '\n':
      return KeyEvent::Code(bios::kEnter);
    case 0x08:
    case 0x7F:
      return KeyEvent::Code(bios::kBackspace);
    default:
      break;
  }
  if (ch < 0x80) return KeyEvent::Code(static_cast<std::uint8_t>(ch));
  const std::optional<std::uint8_t> byte = FoldCharToCp437(ch);
  if (byte && *byte >= 0x20) return KeyEvent::Code(*byte);
  return std::nullopt;
}

}  // namespace

std::optional<KeyEvent> BiosKeyFromConsoleKey(const ConsoleKey& key) {
  // A character composed while Alt was held (Alt+Numpad) or pasted without a
  // key of the layout arrives on the release of Alt; only a printable one is
  // taken, never a control key.
  if (!key.key_down) {
    if (key.virtual_key == kVkMenu && key.ch >= 0x20 && key.ch != 0x7F) return Character(key.ch);
    return std::nullopt;
  }
  const std::uint8_t modifiers = Modifiers(key.control_state);
  for (const NamedKey& named : kNamedKeys) {
    if (named.virtual_key == key.virtual_key) {
      return ToBiosKey(TermKey{named.name, 0, modifiers});
    }
  }
  if (key.virtual_key >= kVkF1 && key.virtual_key < kVkF1 + 12) {
    const auto name = static_cast<Name>(static_cast<int>(Name::kF1) + (key.virtual_key - kVkF1));
    return ToBiosKey(TermKey{name, 0, modifiers});
  }
  if (key.virtual_key == kVkTab && (modifiers & TermKey::kShift)) {
    return KeyEvent::Extended(bios::kShiftTab);
  }
  // Keys whose character does not depend on the layout.
  if (key.virtual_key == kVkReturn) return KeyEvent::Code(bios::kEnter);
  if (key.virtual_key == kVkEscape) return KeyEvent::Code(bios::kEsc);
  if (key.virtual_key == kVkBack && key.ch == 0) return KeyEvent::Code(bios::kBackspace);
  if (key.ch == 0) return std::nullopt;  // Shift, Ctrl, Alt alone; keys without a character
  // Alt with a character (not AltGr, which reads as Ctrl and Alt together).
  const bool alt_gr = (modifiers & TermKey::kAlt) && (modifiers & TermKey::kCtrl);
  if ((modifiers & TermKey::kAlt) && !alt_gr) {
    return ToBiosKey(TermKey{Name::kChar, key.ch, TermKey::kAlt});
  }
  return Character(key.ch);
}

}  // namespace terminal
