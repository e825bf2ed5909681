// KeyDecoder: terminal input bytes to PC BIOS key codes (bios_keys.h).
//
// Pure and clock-free: the caller feeds the bytes as they arrive and calls
// Timeout() when no byte followed within the escape timeout while Pending()
// is true. That is how a lone ESC (the Esc key) is told from the start of an
// escape sequence.
//
// Decoding:
//   - The bytes are first decoded in the terminal's character set (TextCodec:
//     UTF-8, another codeset of the locale, or raw code page 437); every
//     character becomes its code page 437 byte, or its folding (the
//     unaccented base letter of a Latin letter code page 437 lacks, the ASCII
//     form of a typographic quote or dash: FoldCharToCp437), and a character
//     with neither is dropped, as is a malformed sequence. A picture glyph of
//     the control range (U+263A for 0x01, ..., the house of 0x7F) becomes
//     its printable stand-in (FoldCharToCp437: 'o', '<', '^', ...), so a
//     typed glyph never acts as a control key.
//   - CR and LF are Enter (13); DEL (127) and BS (8) are Backspace (8); ETX
//     (Ctrl-C) is a break; NUL (Ctrl-@) is the extended key 0, 3; other
//     control bytes pass as their codes.
//   - Escape sequences of xterm, VT220, rxvt and the Linux console (CSI and
//     SS3 forms, with xterm's ";<modifier>" parameters and rxvt's "$", "^",
//     "@" finals), plus any extra sequences the terminal's terminfo entry
//     names, become the cursor, editing and function keys. Shift leaves a
//     cursor or editing key unchanged; Shift-, Ctrl- and Alt- combinations of
//     the function keys, Ctrl- and Alt- combinations of the cursor and editing
//     keys, Alt-letters (ESC + letter), Shift-Tab, F11 and F12 become the
//     BIOS's own codes for them, none of which is a key the field editor acts
//     on. Any other sequence is dropped whole.
#ifndef VOCERAL_TERMINAL_KEY_DECODER_H_
#define VOCERAL_TERMINAL_KEY_DECODER_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text_codec.h"

namespace terminal {

// One key as the BIOS delivers it.
struct KeyEvent {
  enum class Kind : std::uint8_t {
    kCode,      // an ordinary key: `value` is its character code
    kExtended,  // an extended key: read as 0, then `value`, its scan code
    kBreak,     // Ctrl-C: the console's Ctrl-Break
  };
  Kind kind = Kind::kCode;
  std::uint8_t value = 0;

  static KeyEvent Code(std::uint8_t code) { return {Kind::kCode, code}; }
  static KeyEvent Extended(std::uint8_t scan) { return {Kind::kExtended, scan}; }
  static KeyEvent Break() { return {Kind::kBreak, 0}; }
  friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

// A key as a terminal names it, before its BIOS translation.
struct TermKey {
  enum class Name : std::uint8_t {
    kChar,  // `ch`, a Unicode character (with Alt: ESC + character)
    kUp,
    kDown,
    kLeft,
    kRight,
    kHome,
    kEnd,
    kPageUp,
    kPageDown,
    kInsert,
    kDelete,
    kBegin,  // the keypad's centre key
    kBackTab,
    kF1,  // kF1 + n is function key n + 1, up to kF12
    kF12 = kF1 + 11,
  };
  static constexpr std::uint8_t kShift = 1;
  static constexpr std::uint8_t kAlt = 2;
  static constexpr std::uint8_t kCtrl = 4;

  Name name = Name::kChar;
  char32_t ch = 0;
  std::uint8_t modifiers = 0;
  friend bool operator==(const TermKey&, const TermKey&) = default;
};

// The BIOS key for a terminal key; nullopt for a key the PC has no code for.
std::optional<KeyEvent> ToBiosKey(const TermKey& key);

// A key sequence a terminfo entry names (all begin with ESC).
struct KeySequence {
  std::string bytes;
  TermKey key;
};

class KeyDecoder {
 public:
  explicit KeyDecoder(platform::TextCodec codec, std::vector<KeySequence> sequences = {});

  // Decodes `bytes`; complete keys are appended to `out` in order.
  void Feed(std::string_view bytes, std::vector<KeyEvent>* out);
  // True when a part of a key waits for more bytes: an ESC, an unfinished
  // escape sequence or an unfinished character.
  bool Pending() const { return !char_pending_.empty() || !sequence_.empty(); }
  // No more bytes came in time: a lone ESC is the Esc key, ESC + "[" or "O"
  // is Alt-[ or Alt-O, the rest of an unfinished sequence is dropped.
  void Timeout(std::vector<KeyEvent>* out);

 private:
  void FeedChar(char32_t ch, std::vector<KeyEvent>* out);
  void FeedPlain(char32_t ch, std::vector<KeyEvent>* out);
  void FeedSequence(char32_t ch, std::vector<KeyEvent>* out);
  void Emit(const TermKey& key, std::vector<KeyEvent>* out);

  platform::TextCodec codec_;
  std::vector<std::pair<std::u32string, TermKey>> sequences_;
  std::string char_pending_;  // the bytes of a character under way
  std::u32string sequence_;   // an escape sequence under way, from its ESC
};

}  // namespace terminal

#endif  // VOCERAL_TERMINAL_KEY_DECODER_H_
