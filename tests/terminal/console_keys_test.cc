#include "terminal/console_keys.h"

#include <gtest/gtest.h>

#include <optional>

#include "platform/bios_keys.h"

namespace terminal {
namespace {

namespace b = platform::bios;

constexpr std::uint32_t kShift = kConsoleShift;
constexpr std::uint32_t kCtrl = kConsoleLeftCtrl;
constexpr std::uint32_t kAlt = kConsoleLeftAlt;
constexpr std::uint32_t kAltGr = kConsoleRightAlt | kConsoleLeftCtrl;

struct KeyCase {
  const char* label;
  ConsoleKey key;
  std::optional<KeyEvent> expected;
};

KeyEvent C(std::uint8_t code) { return KeyEvent::Code(code); }
KeyEvent X(std::uint8_t scan) { return KeyEvent::Extended(scan); }

// The console's key events give the codes the terminal's keys give for the
// same keys.
TEST(BiosKeyFromConsoleKeyTest, MapsConsoleEventsToBiosKeys) {
  const KeyCase cases[] = {
      {"up", {true, 0x26, 0, 0}, X(b::kUp)},
      {"down", {true, 0x28, 0, 0}, X(b::kDown)},
      {"left", {true, 0x25, 0, 0}, X(b::kLeft)},
      {"right", {true, 0x27, 0, 0}, X(b::kRight)},
      {"home", {true, 0x24, 0, 0}, X(b::kHome)},
      {"end", {true, 0x23, 0, 0}, X(b::kEnd)},
      {"insert", {true, 0x2D, 0, 0}, X(b::kInsert)},
      {"delete", {true, 0x2E, 0, 0}, X(b::kDelete)},
      {"page down", {true, 0x22, 0, 0}, X(b::kPageDown)},
      {"ctrl-left", {true, 0x25, 0, kCtrl}, X(b::kCtrlLeft)},
      {"alt-home", {true, 0x24, 0, kAlt}, X(b::kAltHome)},
      {"F1", {true, 0x70, 0, 0}, X(b::kF1)},
      {"shift-F1", {true, 0x70, 0, kShift}, X(b::kShiftF1)},
      {"F12", {true, 0x7B, 0, 0}, X(b::kF12)},
      {"tab", {true, 0x09, U'\t', 0}, C(b::kTab)},
      {"shift-tab", {true, 0x09, U'\t', kShift}, X(b::kShiftTab)},
      {"enter", {true, 0x0D, U'\r', 0}, C(b::kEnter)},
      {"escape", {true, 0x1B, 0x1B, 0}, C(b::kEsc)},
      {"backspace", {true, 0x08, 0x08, 0}, C(b::kBackspace)},
      {"ctrl-y", {true, 0x59, 0x19, kCtrl}, C(b::kCtrlY)},
      {"ctrl-c is the break", {true, 0x43, 0x03, kCtrl}, KeyEvent::Break()},
      {"letter", {true, 0x41, U'a', 0}, C('a')},
      {"shifted letter", {true, 0x41, U'A', kShift}, C('A')},
      {"e acute to code page 437", {true, 0x45, 0x00E9, 0}, C(0x82)},
      {"AltGr character is the character", {true, 0x51, U'@', kAltGr}, C('@')},
      {"alt-x", {true, 0x58, U'x', kAlt}, X(45)},
      {"accented capital code page 437 lacks", {true, 0x41, U'Á', kShift}, C('A')},
      {"dead-key accented capital", {true, 0x49, U'Í', 0}, C('I')},
      {"typographic quote", {true, 0xDE, U'\u201C', kAltGr}, C('"')},
      {"character code page 437 lacks", {true, 0x45, 0x20AC, 0}, std::nullopt},
      {"key release", {false, 0x41, U'a', 0}, std::nullopt},
      {"alt+numpad: the character on the release of alt", {false, 0x12, U'é', 0}, C(0x82)},
      {"pasted character on the release of alt", {false, 0x12, U'Á', kAlt}, C('A')},
      {"release of alt alone", {false, 0x12, 0, 0}, std::nullopt},
      {"release of alt with a control character", {false, 0x12, 0x03, 0}, std::nullopt},
      {"release of alt with a character without a byte", {false, 0x12, 0x20AC, 0}, std::nullopt},
      {"shift alone", {true, 0x10, 0, kShift}, std::nullopt},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.label);
    const std::optional<KeyEvent> got = BiosKeyFromConsoleKey(c.key);
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (got) {
      EXPECT_EQ(*got, *c.expected);
    }
  }
}

}  // namespace
}  // namespace terminal
