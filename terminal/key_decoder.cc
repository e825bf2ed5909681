#include "terminal/key_decoder.h"

#include <array>
#include <utility>

#include "platform/bios_keys.h"
#include "platform/cp437.h"

namespace terminal {
namespace bios = platform::bios;
using platform::FoldCharToCp437;
using platform::TextCodec;
using platform::Utf8Step;

namespace {

using Name = TermKey::Name;

constexpr char32_t kEscChar = 0x1B;
// Longest escape sequence kept before it is dropped as garbage.
constexpr std::size_t kMaxSequence = 32;

// xterm's modifier parameter: 1 + (1 shift, 2 alt, 4 ctrl, 8 meta).
std::uint8_t ModifiersFromParameter(int parameter) {
  if (parameter < 2 || parameter > 16) return 0;
  const int bits = parameter - 1;
  std::uint8_t modifiers = 0;
  if (bits & 1) modifiers |= TermKey::kShift;
  if (bits & (2 | 8)) modifiers |= TermKey::kAlt;
  if (bits & 4) modifiers |= TermKey::kCtrl;
  return modifiers;
}

TermKey Named(Name name, std::uint8_t modifiers = 0) { return TermKey{name, 0, modifiers}; }
TermKey FunctionKey(int number, std::uint8_t modifiers = 0) {
  return Named(static_cast<Name>(static_cast<int>(Name::kF1) + number - 1), modifiers);
}

// The outcome of parsing an escape sequence under way (it starts with ESC).
struct Parse {
  enum Result {
    kIncomplete,  // wait for more
    kKey,         // the first `used` characters are `key`
    kDrop,        // the first `used` characters are dropped
    kLoneEsc,     // the ESC is the Esc key; `used` is 1
  };
  Result result = kIncomplete;
  std::optional<TermKey> key;
  std::size_t used = 0;
};

Parse Incomplete() { return {}; }
Parse Key(std::optional<TermKey> key, std::size_t used) { return {Parse::kKey, key, used}; }
Parse Drop(std::size_t used) { return {Parse::kDrop, std::nullopt, used}; }

// Splits "12;5" into numbers; false when anything but digits and ';' occurs.
bool ParseParameters(std::u32string_view text, std::vector<int>* numbers) {
  numbers->clear();
  int value = 0;
  bool any = false;
  for (const char32_t c : text) {
    if (c == ';') {
      numbers->push_back(any ? value : 0);
      value = 0;
      any = false;
    } else if (c >= '0' && c <= '9') {
      value = value < 10000 ? value * 10 + static_cast<int>(c - '0') : value;
      any = true;
    } else {
      return false;
    }
  }
  if (!text.empty()) numbers->push_back(any ? value : 0);
  return true;
}

// The key of a "CSI <n> ~" sequence (also rxvt's "$", "^", "@" finals).
std::optional<TermKey> TildeKey(int number, std::uint8_t modifiers) {
  switch (number) {
    case 1:
    case 7:
      return Named(Name::kHome, modifiers);
    case 2:
      return Named(Name::kInsert, modifiers);
    case 3:
      return Named(Name::kDelete, modifiers);
    case 4:
    case 8:
      return Named(Name::kEnd, modifiers);
    case 5:
      return Named(Name::kPageUp, modifiers);
    case 6:
      return Named(Name::kPageDown, modifiers);
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return FunctionKey(number - 10, modifiers);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return FunctionKey(number - 11, modifiers);
    case 23:
    case 24:
      return FunctionKey(number - 12, modifiers);
    default:
      return std::nullopt;
  }
}

// Keys whose sequences end in a letter, with or without parameters.
std::optional<TermKey> LetterKey(char32_t final_char, std::uint8_t modifiers) {
  switch (final_char) {
    case 'A':
      return Named(Name::kUp, modifiers);
    case 'B':
      return Named(Name::kDown, modifiers);
    case 'C':
      return Named(Name::kRight, modifiers);
    case 'D':
      return Named(Name::kLeft, modifiers);
    case 'H':
      return Named(Name::kHome, modifiers);
    case 'F':
      return Named(Name::kEnd, modifiers);
    case 'E':
    case 'G':
      return Named(Name::kBegin, modifiers);
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return FunctionKey(static_cast<int>(final_char - 'P') + 1, modifiers);
    default:
      return std::nullopt;
  }
}

// CSI sequences: `body` follows "ESC [".
Parse ParseCsi(std::u32string_view body) {
  constexpr std::size_t kIntro = 2;
  if (body.empty()) return Incomplete();
  if (body[0] == '[') {  // Linux console F1..F5: ESC [ [ A..E
    if (body.size() < 2) return Incomplete();
    const char32_t c = body[1];
    if (c >= 'A' && c <= 'E') return Key(FunctionKey(static_cast<int>(c - 'A') + 1), kIntro + 2);
    if (c >= 0x20 && c < 0x7F) return Key(std::nullopt, kIntro + 2);
    return Drop(kIntro + 1);
  }
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char32_t c = body[i];
    const bool rxvt_shift_final = c == '$' && i > 0;
    if (c >= 0x30 && c <= 0x3F) continue;                       // parameter
    if (c >= 0x20 && c <= 0x2F && !rxvt_shift_final) continue;  // intermediate
    if (c < 0x20 || c >= 0x7F) return Drop(kIntro + i);         // not part of it
    const std::size_t used = kIntro + i + 1;
    std::vector<int> params;
    if (!ParseParameters(body.substr(0, i), &params)) return Key(std::nullopt, used);
    const int first = params.empty() ? 1 : params[0];
    std::uint8_t modifiers = params.size() >= 2 ? ModifiersFromParameter(params[1]) : 0;
    switch (c) {
      case '~':
        return Key(TildeKey(first, modifiers), used);
      case '$':
        return Key(TildeKey(first, modifiers | TermKey::kShift), used);
      case '^':
        return Key(TildeKey(first, modifiers | TermKey::kCtrl), used);
      case '@':
        return Key(TildeKey(first, modifiers | TermKey::kCtrl | TermKey::kShift), used);
      case 'Z':
        return Key(Named(Name::kBackTab, modifiers), used);
      case 'a':
      case 'b':
      case 'c':
      case 'd':  // rxvt: Shift + cursor key
        return Key(LetterKey(c - 'a' + 'A', modifiers | TermKey::kShift), used);
      default:
        return Key(LetterKey(c, modifiers), used);
    }
  }
  if (body.size() + kIntro >= kMaxSequence) return Drop(body.size() + kIntro);
  return Incomplete();
}

// SS3 sequences: `body` follows "ESC O".
Parse ParseSs3(std::u32string_view body) {
  constexpr std::size_t kIntro = 2;
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char32_t c = body[i];
    if ((c >= '0' && c <= '9') || c == ';') continue;  // old xterm modifiers
    if (c < 0x20 || c >= 0x7F) return Drop(kIntro + i);
    const std::size_t used = kIntro + i + 1;
    std::vector<int> params;
    ParseParameters(body.substr(0, i), &params);
    const std::uint8_t modifiers = params.empty() ? 0 : ModifiersFromParameter(params.back());
    // Keypad keys in application mode.
    static constexpr std::u32string_view kKeypad = U"jklmnopqrstuvwxyX";
    static constexpr std::string_view kKeypadChars = "*+,-./0123456789=";
    if (const std::size_t k = kKeypad.find(c); k != std::u32string_view::npos && modifiers == 0) {
      return Key(TermKey{Name::kChar, static_cast<char32_t>(kKeypadChars[k]), 0}, used);
    }
    switch (c) {
      case 'M':
        return Key(TermKey{Name::kChar, U'\r', 0}, used);
      case 'I':
        return Key(TermKey{Name::kChar, U'\t', 0}, used);
      case 'a':
      case 'b':
      case 'c':
      case 'd':  // rxvt: Ctrl + cursor key
        return Key(LetterKey(c - 'a' + 'A', modifiers | TermKey::kCtrl), used);
      default:
        return Key(LetterKey(c, modifiers), used);
    }
  }
  if (body.size() + kIntro >= kMaxSequence) return Drop(body.size() + kIntro);
  return Incomplete();
}

Parse ParseSequence(std::u32string_view seq) {
  if (seq.size() < 2) return Incomplete();
  const char32_t c = seq[1];
  if (c == kEscChar) {  // ESC ESC: Alt + a sequence, or Esc followed by more
    if (seq.size() < 3) return Incomplete();
    if (seq[2] != '[' && seq[2] != 'O') return {Parse::kLoneEsc, std::nullopt, 1};
    Parse inner = ParseSequence(seq.substr(1));
    if (inner.result == Parse::kKey) {
      if (inner.key) inner.key->modifiers |= TermKey::kAlt;
      ++inner.used;
    } else if (inner.result == Parse::kDrop) {
      ++inner.used;
    }
    return inner;
  }
  if (c == '[') return ParseCsi(seq.substr(2));
  if (c == 'O') return ParseSs3(seq.substr(2));
  // ESC + one character: an Alt combination. A control character other than
  // those the PC has Alt codes for means the Esc key was followed by it.
  if (c < 0x20 && c != '\r' && c != '\t' && c != 0x08) return {Parse::kLoneEsc, std::nullopt, 1};
  return Key(TermKey{Name::kChar, c, TermKey::kAlt}, 2);
}

}  // namespace

KeyDecoder::KeyDecoder(TextCodec codec, std::vector<KeySequence> sequences)
    : codec_(std::move(codec)) {
  for (KeySequence& s : sequences) {
    if (s.bytes.size() < 2 || s.bytes[0] != '\x1b') continue;
    std::u32string chars;
    for (const char b : s.bytes) chars.push_back(static_cast<unsigned char>(b));
    sequences_.emplace_back(std::move(chars), s.key);
  }
}

void KeyDecoder::Feed(std::string_view bytes, std::vector<KeyEvent>* out) {
  for (const char b : bytes) {
    char_pending_.push_back(b);
    while (!char_pending_.empty()) {
      char32_t cp = 0;
      std::size_t used = 0;
      const Utf8Step step = codec_.Decode(char_pending_, &cp, &used);
      if (step == Utf8Step::kIncomplete) break;
      char_pending_.erase(0, used);
      if (step == Utf8Step::kChar) FeedChar(cp, out);
    }
  }
}

void KeyDecoder::Timeout(std::vector<KeyEvent>* out) {
  char_pending_.clear();
  std::u32string seq = std::move(sequence_);
  sequence_.clear();
  while (!seq.empty()) {
    if (seq.size() == 1) {
      out->push_back(KeyEvent::Code(bios::kEsc));
      break;
    }
    if (seq[1] == kEscChar) {
      out->push_back(KeyEvent::Code(bios::kEsc));
      seq.erase(0, 1);
      continue;
    }
    if (seq.size() == 2) Emit(TermKey{Name::kChar, seq[1], TermKey::kAlt}, out);
    break;  // anything longer and unfinished is dropped
  }
}

void KeyDecoder::FeedChar(char32_t ch, std::vector<KeyEvent>* out) {
  if (sequence_.empty()) {
    FeedPlain(ch, out);
  } else {
    FeedSequence(ch, out);
  }
}

void KeyDecoder::FeedPlain(char32_t ch, std::vector<KeyEvent>* out) {
  switch (ch) {
    case kEscChar:
      sequence_.push_back(ch);
      return;
    case 0x03:
      out->push_back(KeyEvent::Break());
      return;
    case 0x00:
      out->push_back(KeyEvent::Extended(bios::kCtrlAt));
      return;
    case '\n':
    case '\r':
      out->push_back(KeyEvent::Code(bios::kEnter));
      return;
    case 0x7F:
    case 0x08:
      out->push_back(KeyEvent::Code(bios::kBackspace));
      return;
    default:
      break;
  }
  if (ch < 0x80) {
    out->push_back(KeyEvent::Code(static_cast<std::uint8_t>(ch)));
  } else if (const std::optional<std::uint8_t> byte = FoldCharToCp437(ch); byte && *byte >= 0x20) {
    out->push_back(KeyEvent::Code(*byte));
  }
}

void KeyDecoder::FeedSequence(char32_t ch, std::vector<KeyEvent>* out) {
  sequence_.push_back(ch);
  bool longer_known = false;
  for (const auto& [chars, key] : sequences_) {
    if (chars == sequence_) {
      sequence_.clear();
      Emit(key, out);
      return;
    }
    if (chars.size() > sequence_.size() && chars.starts_with(sequence_)) longer_known = true;
  }
  if (longer_known) return;
  const Parse parse = ParseSequence(sequence_);
  if (parse.result == Parse::kIncomplete) return;
  const std::u32string rest = sequence_.substr(parse.used);
  sequence_.clear();
  if (parse.result == Parse::kKey && parse.key) Emit(*parse.key, out);
  if (parse.result == Parse::kLoneEsc) out->push_back(KeyEvent::Code(bios::kEsc));
  for (const char32_t c : rest) FeedChar(c, out);
}

void KeyDecoder::Emit(const TermKey& key, std::vector<KeyEvent>* out) {
  if (const std::optional<KeyEvent> event = ToBiosKey(key)) out->push_back(*event);
}

}  // namespace terminal
