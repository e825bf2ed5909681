#include "terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/bios_keys.h"

namespace terminal {
using platform::TextCodec;

namespace {

namespace b = platform::bios;

// Input chunks as they arrive; kPause stands for the escape timeout passing.
const std::string kPause = "<pause>";

std::vector<KeyEvent> Decode(const char* codeset, const std::vector<std::string>& chunks,
                             std::vector<KeySequence> sequences = {}) {
  const std::optional<TextCodec> codec = TextCodec::ForCodeset(codeset);
  if (!codec) {
    ADD_FAILURE() << "no conversion for " << codeset;
    return {};
  }
  KeyDecoder decoder(*codec, std::move(sequences));
  std::vector<KeyEvent> out;
  for (const std::string& chunk : chunks) {
    if (chunk == kPause) {
      if (decoder.Pending()) decoder.Timeout(&out);
    } else {
      decoder.Feed(chunk, &out);
    }
  }
  if (decoder.Pending()) decoder.Timeout(&out);
  return out;
}

KeyEvent C(std::uint8_t code) { return KeyEvent::Code(code); }
KeyEvent X(std::uint8_t scan) { return KeyEvent::Extended(scan); }

std::string Show(const std::vector<KeyEvent>& keys) {
  std::string s;
  for (const KeyEvent& k : keys) {
    if (k.kind == KeyEvent::Kind::kBreak) {
      s += "[break]";
    } else {
      s += (k.kind == KeyEvent::Kind::kExtended ? "[0," : "[") + std::to_string(k.value) + "]";
    }
  }
  return s;
}

struct DecodeCase {
  const char* name;
  std::vector<std::string> chunks;
  std::vector<KeyEvent> expected;
  const char* codeset = "UTF-8";  // the locale's character set
};

class KeyDecoderTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(KeyDecoderTest, DecodesToBiosKeys) {
  const DecodeCase& c = GetParam();
  EXPECT_EQ(Show(Decode(c.codeset, c.chunks)), Show(c.expected)) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyDecoderTest,
    testing::Values(
        // Ordinary keys and the control codes of the key table.
        DecodeCase{"letters", {"aZ 9"}, {C('a'), C('Z'), C(' '), C('9')}},
        DecodeCase{"cr_is_enter", {"\r"}, {C(b::kEnter)}},
        DecodeCase{"lf_is_enter", {"\n"}, {C(b::kEnter)}},
        DecodeCase{"del_is_backspace", {"\x7f"}, {C(b::kBackspace)}},
        DecodeCase{"bs_is_backspace", {"\x08"}, {C(b::kBackspace)}},
        DecodeCase{"tab", {"\t"}, {C(b::kTab)}}, DecodeCase{"ctrl_y", {"\x19"}, {C(b::kCtrlY)}},
        DecodeCase{"other_control_codes_pass", {"\x01\x1a"}, {C(1), C(26)}},
        DecodeCase{"ctrl_c_is_break", {"\x03"}, {KeyEvent::Break()}},
        DecodeCase{"nul_is_ctrl_at", {std::string(1, '\0')}, {X(b::kCtrlAt)}},
        // Esc: alone only after the timeout.
        DecodeCase{"lone_esc", {"\x1b", kPause}, {C(b::kEsc)}},
        DecodeCase{"esc_then_letter_later", {"\x1b", kPause, "x"}, {C(b::kEsc), C('x')}},
        DecodeCase{"two_escs", {"\x1b\x1b", kPause}, {C(b::kEsc), C(b::kEsc)}},
        DecodeCase{"esc_then_enter", {"\x1b\r"}, {X(b::kAltEnter)}},
        DecodeCase{"esc_then_ctrl_y", {"\x1b\x19"}, {C(b::kEsc), C(b::kCtrlY)}},
        // Cursor and editing keys in their xterm, VT220, rxvt, Linux forms.
        DecodeCase{"csi_arrows",
                   {"\x1b[A\x1b[B\x1b[C\x1b[D"},
                   {X(b::kUp), X(b::kDown), X(b::kRight), X(b::kLeft)}},
        DecodeCase{"ss3_arrows",
                   {"\x1bOA\x1bOB\x1bOC\x1bOD"},
                   {X(b::kUp), X(b::kDown), X(b::kRight), X(b::kLeft)}},
        DecodeCase{"home_end_letters",
                   {"\x1b[H\x1b[F\x1bOH\x1bOF"},
                   {X(b::kHome), X(b::kEnd), X(b::kHome), X(b::kEnd)}},
        DecodeCase{"home_end_vt220_and_rxvt",
                   {"\x1b[1~\x1b[4~\x1b[7~\x1b[8~"},
                   {X(b::kHome), X(b::kEnd), X(b::kHome), X(b::kEnd)}},
        DecodeCase{"ins_del_pgup_pgdn",
                   {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~"},
                   {X(b::kInsert), X(b::kDelete), X(b::kPageUp), X(b::kPageDown)}},
        DecodeCase{"f1_to_f4_ss3", {"\x1bOP\x1bOQ\x1bOR\x1bOS"}, {X(59), X(60), X(61), X(62)}},
        DecodeCase{"f1_to_f5_vt220_rxvt",
                   {"\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~"},
                   {X(59), X(60), X(61), X(62), X(63)}},
        DecodeCase{"f1_to_f5_linux",
                   {"\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E"},
                   {X(59), X(60), X(61), X(62), X(63)}},
        DecodeCase{"f6_to_f10",
                   {"\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~"},
                   {X(64), X(65), X(66), X(67), X(68)}},
        DecodeCase{"sequence_in_pieces", {"\x1b", "[", "1", "5", "~"}, {X(63)}},
        DecodeCase{"shift_keeps_cursor_keys",
                   {"\x1b[1;2D\x1b[d\x1b[3$\x1b[2;2~"},
                   {X(b::kLeft), X(b::kLeft), X(b::kDelete), X(b::kInsert)}},
        // Keys the editor must not act on: BIOS codes outside its table.
        DecodeCase{"shift_tab", {"\x1b[Z"}, {X(b::kShiftTab)}},
        DecodeCase{"f11_f12", {"\x1b[23~\x1b[24~"}, {X(b::kF11), X(b::kF12)}},
        DecodeCase{"ctrl_arrows_xterm",
                   {"\x1b[1;5D\x1b[1;5C\x1b[1;5A\x1b[1;5B"},
                   {X(b::kCtrlLeft), X(b::kCtrlRight), X(b::kCtrlUp), X(b::kCtrlDown)}},
        DecodeCase{"ctrl_arrows_rxvt", {"\x1bOd\x1bOc"}, {X(b::kCtrlLeft), X(b::kCtrlRight)}},
        DecodeCase{"ctrl_editing_keys",
                   {"\x1b[3;5~\x1b[1;5H\x1b[1;5F\x1b[5^"},
                   {X(b::kCtrlDelete), X(b::kCtrlHome), X(b::kCtrlEnd), X(b::kCtrlPageUp)}},
        DecodeCase{"alt_arrows",
                   {"\x1b[1;3A\x1b\x1b[D\x1b[1;9C"},
                   {X(b::kAltUp), X(b::kAltLeft), X(b::kAltRight)}},
        DecodeCase{"modified_function_keys",
                   {"\x1b[1;2P\x1b[1;5Q\x1b[1;3R\x1b[15;5~\x1b[24;2~"},
                   {X(b::kShiftF1), X(b::kCtrlF1 + 1), X(b::kAltF1 + 2), X(b::kCtrlF1 + 4),
                    X(b::kShiftF12)}},
        DecodeCase{"alt_letters_and_digits",
                   {"\x1b"
                    "a",
                    "\x1bQ",
                    "\x1b"
                    "1",
                    "\x1b"
                    "0"},
                   {X(30), X(16), X(b::kAlt1), X(b::kAlt1 + 9)}},
        DecodeCase{"alt_o_and_bracket_alone", {"\x1bO", kPause, "\x1b[", kPause}, {X(24)}},
        DecodeCase{"unknown_sequences_dropped",
                   {"\x1b[E\x1b[200~\x1b[27;5;9~\x1b[?1;2c\x1b[99~q"},
                   {C('q')}},
        DecodeCase{"unfinished_sequence_dropped", {"\x1b[1;", kPause, "z"}, {C('z')}},
        DecodeCase{"control_code_cuts_a_sequence", {"\x1b[1\x03"}, {KeyEvent::Break()}},
        DecodeCase{"keypad_application_keys", {"\x1bOM\x1bOq\x1bOk"}, {C(13), C('1'), C('+')}},
        // Characters in a UTF-8 locale and with raw bytes.
        DecodeCase{"utf8_to_cp437", {"\xc3\xb1\xc3\x91\xe2\x96\x92"}, {C(164), C(165), C(177)}},
        DecodeCase{"utf8_in_pieces", {"\xc3", "\xb1"}, {C(164)}},
        DecodeCase{"utf8_without_cp437_byte_ignored",
                   {"\xe2\x82\xac"
                    "a"},
                   {C('a')}},
        DecodeCase{"utf8_control_glyph_stands_in", {"\xe2\x98\xba\xe2\x86\x90"}, {C('o'), C('<')}},
        DecodeCase{"utf8_house_stands_in", {"\xe2\x8c\x82"}, {C('^')}},
        DecodeCase{"utf8_malformed_dropped", {"\xff\xc3(a"}, {C('('), C('a')}},
        DecodeCase{"utf8_unfinished_dropped", {"\xe2\x96", kPause, "b"}, {C('b')}},
        DecodeCase{"utf8_alt_accented_dropped",
                   {"\x1b\xc3\xb1"
                    "c"},
                   {C('c')}},
        // Letters code page 437 lacks: their base letter; others dropped.
        DecodeCase{"utf8_accented_letters_fold_to_their_base",
                   {"\xc3\x81lvarez \xc3\x8d\xc3\x93\xc3\x9a\xc3\x82\xc3\x8a\xc3\x83\xc3\x95"
                    "\xc5\x91\xc4\x8d"},
                   {C('A'), C('l'), C('v'), C('a'), C('r'), C('e'), C('z'), C(' '), C('I'), C('O'),
                    C('U'), C('A'), C('E'), C('A'), C('O'), C('o'), C('c')}},
        DecodeCase{"utf8_letters_without_base_dropped",
                   {"\xc3\x9e\xc5\x93\xd0\x96"
                    "b"},
                   {C('b')}},
        DecodeCase{"raw_bytes_pass", {"\xa4\xc3\xb1"}, {C(164), C(195), C(177)}, "IBM437"},
        DecodeCase{"raw_controls_still_decoded", {"\x7f\x1b[A"}, {C(8), X(b::kUp)}, "IBM437"},
        // Other character sets of the locale, through iconv.
        DecodeCase{"latin1_to_cp437",
                   {"Pe\xf1"
                    "a \xd1\xc1\xa4\x1b[A"},
                   {C('P'), C('e'), C(164), C('a'), C(' '), C(165), C('A'), X(b::kUp)},
                   "ISO-8859-1"},
        DecodeCase{"euc_jp_multibyte_character_dropped_whole",
                   {"a\xa4\xa2", "\xa4",
                    "\xa4"
                    "b"},
                   {C('a'), C('b')},
                   "EUC-JP"},
        DecodeCase{"ascii_drops_every_byte_above_127",
                   {"Pe\xc3\xb1"
                    "a"},
                   {C('P'), C('e'), C('a')},
                   "ANSI_X3.4-1968"}),
    [](const testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

// No key the PC's table leaves out may decode to one of the editor's keys.
TEST(KeyDecoderIgnoredKeys, NeverDecodeToATableKey) {
  const std::set<int> table_scans = {59, 60, 61, 62, 63, 64, 65, 66, 67, 68,
                                     71, 72, 73, 75, 77, 79, 80, 81, 82, 83};
  const std::set<int> table_codes = {b::kBackspace, b::kTab, b::kEnter, b::kCtrlY, b::kEsc};
  std::vector<std::string> sequences = {"\x1b[Z", "\x1b[23~", "\x1b[24~", "\x1b[23;2~",
                                        "\x1b[24;5~"};
  for (const char* key : {"A", "B", "C", "D", "H", "F", "P", "Q", "R", "S"}) {
    for (const int modifier : {3, 4, 5, 6, 7, 8, 9}) {
      sequences.push_back("\x1b[1;" + std::to_string(modifier) + key);
    }
    sequences.push_back(std::string("\x1b\x1b[") + key);
    sequences.push_back(std::string("\x1b\x1bO") + key);
  }
  for (const int number :
       {1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 23, 24}) {
    for (const char* suffix : {";3~", ";5~", ";7~", "^", "@"}) {
      sequences.push_back("\x1b[" + std::to_string(number) + suffix);
    }
  }
  for (char c = 0x20; c < 0x7f; ++c) {
    if (c == '[' || c == 'O') continue;
    sequences.push_back(std::string("\x1b") + c);
  }
  for (const char* rxvt : {"\x1bOa", "\x1bOb", "\x1bOc", "\x1bOd", "\x1b\x7f"}) {
    sequences.push_back(rxvt);
  }
  for (const std::string& seq : sequences) {
    for (const KeyEvent& key : Decode("UTF-8", {seq})) {
      if (key.kind == KeyEvent::Kind::kExtended) {
        EXPECT_FALSE(table_scans.count(key.value)) << Show({key}) << " from ESC" << seq.substr(1);
      } else {
        EXPECT_FALSE(table_codes.count(key.value)) << Show({key}) << " from ESC" << seq.substr(1);
      }
      EXPECT_NE(key.kind, KeyEvent::Kind::kBreak);
    }
  }
}

TEST(KeyDecoderPending, WaitsOnlyInsideASequence) {
  KeyDecoder decoder(TextCodec::Utf8());
  std::vector<KeyEvent> out;
  decoder.Feed("a", &out);
  EXPECT_FALSE(decoder.Pending());
  decoder.Feed("\x1b", &out);
  EXPECT_TRUE(decoder.Pending());
  decoder.Feed("[", &out);
  EXPECT_TRUE(decoder.Pending());
  decoder.Feed("A", &out);
  EXPECT_FALSE(decoder.Pending());
  decoder.Feed("\xc3", &out);
  EXPECT_TRUE(decoder.Pending());
  EXPECT_EQ(Show(out), Show({C('a'), X(b::kUp)}));
}

TEST(KeyDecoderTerminfo, EntrySequencesTakePrecedence) {
  // A terminal whose entry sends ESC x for Home and ESC [ 1 ; 2 A for PgUp.
  const std::vector<KeySequence> entry = {
      {"\x1bx", TermKey{TermKey::Name::kHome}},
      {"\x1b[1;2A", TermKey{TermKey::Name::kPageUp}},
      {"\x7f", TermKey{TermKey::Name::kDelete}},  // not an escape sequence: ignored
  };
  EXPECT_EQ(Show(Decode("UTF-8", {"\x1bx\x1b[1;2A\x7f\x1b[A"}, entry)),
            Show({X(b::kHome), X(b::kPageUp), C(b::kBackspace), X(b::kUp)}));
}

}  // namespace
}  // namespace terminal
