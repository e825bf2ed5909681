// The terminal key decoder on arbitrary input bytes, in UTF-8 or raw mode,
// with up to three extra key sequences such as a terminfo entry names.
//
// Invariants: every key out is a BIOS code: an ordinary code other than the
// ones the decoder translates (NUL, Ctrl-C, LF; DEL in raw mode), an
// extended key with a scan code the BIOS has, or the break, and the break
// only when Ctrl-C was in the input; the keys do not depend on how the bytes
// are split into reads; after the final timeout nothing is pending. An input
// that makes the decoder loop is reported by libFuzzer as a timeout.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "platform/bios_keys.h"
#include "terminal/key_decoder.h"

namespace {

using terminal::KeyEvent;
namespace bios = platform::bios;

// Every scan code of an extended key the PC's BIOS delivers.
const std::set<std::uint8_t>& BiosScanCodes() {
  static const std::set<std::uint8_t> codes = [] {
    std::set<std::uint8_t> s = {
        bios::kCtrlAt,     bios::kAltBackspace, bios::kShiftTab,  bios::kAltEnter,
        bios::kHome,       bios::kUp,           bios::kPageUp,    bios::kLeft,
        bios::kRight,      bios::kEnd,          bios::kDown,      bios::kPageDown,
        bios::kInsert,     bios::kDelete,       bios::kCtrlLeft,  bios::kCtrlRight,
        bios::kCtrlEnd,    bios::kCtrlPageDown, bios::kCtrlHome,  bios::kAltMinus,
        bios::kAltEquals,  bios::kCtrlPageUp,   bios::kCtrlUp,    bios::kCtrlDown,
        bios::kCtrlInsert, bios::kCtrlDelete,   bios::kAltHome,   bios::kAltUp,
        bios::kAltPageUp,  bios::kAltLeft,      bios::kAltRight,  bios::kAltEnd,
        bios::kAltDown,    bios::kAltPageDown,  bios::kAltInsert, bios::kAltDelete,
        bios::kAltTab};
    for (int c = bios::kF1; c <= bios::kF10; ++c) s.insert(static_cast<std::uint8_t>(c));
    for (int c = bios::kShiftF1; c < bios::kAltF1 + 10; ++c) s.insert(static_cast<std::uint8_t>(c));
    for (int c = bios::kAlt1; c < bios::kAlt1 + 10; ++c) s.insert(static_cast<std::uint8_t>(c));
    for (int c = bios::kF11; c <= bios::kAltF12; ++c) s.insert(static_cast<std::uint8_t>(c));
    // Alt + letter: the letter keys' scan codes.
    for (int c : {16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 30, 31, 32,
                  33, 34, 35, 36, 37, 38, 44, 45, 46, 47, 48, 49, 50}) {
      s.insert(static_cast<std::uint8_t>(c));
    }
    return s;
  }();
  return codes;
}

void CheckKey(const KeyEvent& key, bool utf8, bool break_in_input) {
  switch (key.kind) {
    case KeyEvent::Kind::kCode:
      FUZZ_REQUIRE(key.value != 0 && key.value != 3 && key.value != 10);
      if (!utf8) FUZZ_REQUIRE(key.value != 127);
      break;
    case KeyEvent::Kind::kExtended:
      FUZZ_REQUIRE(BiosScanCodes().count(key.value) == 1);
      break;
    case KeyEvent::Kind::kBreak:
      FUZZ_REQUIRE(break_in_input);
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const bool utf8 = input.ConsumeBool();
  const platform::TextCodec codec =
      utf8 ? platform::TextCodec::Utf8() : platform::TextCodec::Cp437();
  std::vector<terminal::KeySequence> sequences;
  const int extra = input.ConsumeIntegralInRange<int>(0, 3);
  for (int i = 0; i < extra; ++i) {
    terminal::KeySequence s;
    s.key.name = static_cast<terminal::TermKey::Name>(
        input.ConsumeIntegralInRange<int>(static_cast<int>(terminal::TermKey::Name::kUp),
                                          static_cast<int>(terminal::TermKey::Name::kF12)));
    s.key.modifiers = input.ConsumeIntegralInRange<std::uint8_t>(0, 7);
    s.bytes = "\x1b" + input.ConsumeRandomLengthString(8);
    sequences.push_back(s);
  }
  // Read sizes and timeouts for the split run, then the bytes themselves.
  const std::vector<std::uint8_t> splits = input.ConsumeBytes<std::uint8_t>(16);
  const std::string bytes = input.ConsumeRemainingBytesAsString();
  const bool break_in_input = bytes.find('\x03') != std::string::npos;

  // All at once.
  terminal::KeyDecoder whole(codec, sequences);
  std::vector<KeyEvent> keys;
  whole.Feed(bytes, &keys);
  whole.Timeout(&keys);
  FUZZ_REQUIRE(!whole.Pending());
  for (const KeyEvent& key : keys) CheckKey(key, utf8, break_in_input);

  // In reads of varying sizes: the same keys.
  terminal::KeyDecoder split(codec, sequences);
  std::vector<KeyEvent> split_keys;
  std::size_t at = 0;
  for (std::size_t i = 0; at < bytes.size(); ++i) {
    const std::size_t n = splits.empty() ? 1 : 1 + splits[i % splits.size()] % 8;
    split.Feed(std::string_view(bytes).substr(at, n), &split_keys);
    at += n;
  }
  split.Timeout(&split_keys);
  FUZZ_REQUIRE(split_keys == keys);

  // With timeouts between reads (a slow terminal): other keys, same rules.
  terminal::KeyDecoder slow(codec, sequences);
  std::vector<KeyEvent> slow_keys;
  at = 0;
  for (std::size_t i = 0; at < bytes.size(); ++i) {
    const std::uint8_t s = splits.empty() ? 0 : splits[i % splits.size()];
    const std::size_t n = 1 + s % 8;
    slow.Feed(std::string_view(bytes).substr(at, n), &slow_keys);
    at += n;
    if (s & 0x80 && slow.Pending()) slow.Timeout(&slow_keys);
  }
  slow.Timeout(&slow_keys);
  FUZZ_REQUIRE(!slow.Pending());
  for (const KeyEvent& key : slow_keys) CheckKey(key, utf8, break_in_input);
  return 0;
}
