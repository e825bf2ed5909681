#include "fieldedit/field_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/bios_keys.h"
#include "platform/dos_error.h"
#include "testing/mem_terminal.h"

namespace fieldedit {
namespace {

namespace bios = platform::bios;

constexpr std::uint8_t kRow = 5;
constexpr std::uint8_t kAttribute = 0x1E;  // the screen's colours before the call

const CharSet kText = CharSet::Range(32, 255);
const CharSet kDigits = CharSet::Range('0', '9');
const CharSet kEveryCode = CharSet::Range(0, 255);

// One scripted key: ordinary characters, or an extended key by scan code.
struct Key {
  Key(const char* text) : chars(text) {}             // NOLINT: scripts read as text
  Key(std::string text) : chars(std::move(text)) {}  // NOLINT
  static Key Ext(std::uint8_t scan) {
    Key k("");
    k.scan = scan;
    return k;
  }
  std::string chars;
  int scan = -1;
};
const Key kLeft = Key::Ext(bios::kLeft);
const Key kRight = Key::Ext(bios::kRight);
const Key kHome = Key::Ext(bios::kHome);
const Key kEnd = Key::Ext(bios::kEnd);
const Key kIns = Key::Ext(bios::kInsert);
const Key kDel = Key::Ext(bios::kDelete);
const Key kBs = Key("\x08");
const Key kCtrlY = Key("\x19");
const Key kEnter = Key("\r");
const Key kEsc = Key("\x1b");

// A cell changed behind the editor's back just before key number `before_key`
// (counted from 0) is read: shows which cells a key rewrites.
struct Poke {
  int before_key;
  int cell;
  std::uint8_t ch;
};

struct Case {
  const char* name = "";
  std::string initial = "";
  std::int16_t start_pos = -1;
  std::vector<Key> keys = {};
  std::string text = "";   // returned text
  std::string field = "";  // the field's cells afterwards
  int cursor = 0;          // cursor index = hardware cursor's cell
  std::uint8_t end_key = bios::kEnter;
  std::int16_t max_len = 5;
  bool insert = true;
  std::string mask = "";
  const CharSet* allowed = &kText;
  std::string label = "  De: ";
  std::uint8_t column = 1;
  std::vector<Poke> pokes = {};
  std::uint8_t shape_first_line = 0xFF;  // first scan line expected last; 0xFF: not checked
};

class EditFieldTest : public testing::TestWithParam<Case> {};

TEST_P(EditFieldTest, TextEndKeyCursorAndEveryCell) {
  const Case& c = GetParam();
  test_doubles::MemTerminal terminal;
  terminal.mutable_grid().SetAttribute(kAttribute);
  terminal.ClearScreen();
  for (const Key& key : c.keys) {
    if (key.scan >= 0) {
      terminal.QueueExtended(static_cast<std::uint8_t>(key.scan));
    } else {
      terminal.QueueKeys(key.chars);
    }
  }
  const int field_start = c.column + static_cast<int>(c.label.size());
  int read_index = 0;
  terminal.OnReadKey([&](const test_doubles::MemTerminal& t) {
    // Invariant at every key: the hardware cursor stands inside the field.
    EXPECT_EQ(t.grid().cursor_row(), kRow) << c.name;
    EXPECT_GE(t.grid().cursor_column(), field_start) << c.name;
    EXPECT_LT(t.grid().cursor_column(), field_start + c.max_len) << c.name;
    for (const Poke& p : c.pokes) {
      if (p.before_key == read_index) terminal.PutChar(field_start + p.cell, kRow, p.ch);
    }
    ++read_index;
  });

  const FieldResult result = EditField(terminal, {.column = c.column,
                                                  .row = kRow,
                                                  .label = c.label,
                                                  .initial = c.initial,
                                                  .fill = '_',
                                                  .mask = c.mask,
                                                  .max_len = c.max_len,
                                                  .start_pos = c.start_pos,
                                                  .allowed = *c.allowed,
                                                  .insert_mode = c.insert});

  EXPECT_EQ(result.text, c.text);
  EXPECT_EQ(result.end_key, c.end_key);
  EXPECT_EQ(terminal.pending_keys(), 0u) << "editing ended before the last key";
  EXPECT_EQ(terminal.grid().cursor_column() - field_start, c.cursor);
  EXPECT_EQ(terminal.grid().cursor_row(), kRow);
  const std::string expected_row = std::string(c.column - 1, ' ') + c.label + c.field;
  EXPECT_EQ(terminal.RowText(kRow), expected_row + std::string(80 - expected_row.size(), ' '));
  for (int row = 1; row <= 25; ++row) {
    if (row != kRow) {
      EXPECT_EQ(terminal.RowText(row), std::string(80, ' ')) << "row " << row;
    }
    for (int column = 1; column <= 80; ++column) {
      ASSERT_EQ(terminal.grid().At(column, row).attr, kAttribute) << column << "," << row;
    }
  }
  if (c.shape_first_line != 0xFF) {
    EXPECT_EQ(terminal.cursor_shape().first_line, c.shape_first_line);
    EXPECT_EQ(terminal.cursor_shape().last_line, 7);
  }
}

std::string Name(const testing::TestParamInfo<Case>& info) { return info.param.name; }

// Designated fields left out take their defaults: field of 5 cells after the
// label "  De: " at column 1, no mask, any printable character, insert mode,
// ended by Enter.
INSTANTIATE_TEST_SUITE_P(StartRules, EditFieldTest,
                         testing::Values(Case{.name = "initial_longer_than_field_is_cut",
                                              .initial = "abcdefg",
                                              .keys = {kEnter},
                                              .text = "abcde",
                                              .field = "abcde",
                                              .cursor = 4},
                                         Case{.name = "minus_one_starts_after_text",
                                              .initial = "ab",
                                              .keys = {kEnter},
                                              .text = "ab",
                                              .field = "ab___",
                                              .cursor = 2},
                                         Case{.name = "start_beyond_text_is_text_end",
                                              .initial = "ab",
                                              .start_pos = 4,
                                              .keys = {kEnter},
                                              .text = "ab",
                                              .field = "ab___",
                                              .cursor = 2},
                                         Case{.name = "start_inside_text",
                                              .initial = "abc",
                                              .start_pos = 1,
                                              .keys = {"X", kEnter},
                                              .text = "aXbc",
                                              .field = "aXbc_",
                                              .cursor = 2},
                                         Case{.name = "start_at_max_len_is_last_cell",
                                              .initial = "abcde",
                                              .start_pos = 9,
                                              .keys = {kEnter},
                                              .text = "abcde",
                                              .field = "abcde",
                                              .cursor = 4},
                                         Case{.name = "start_zero_on_full_text",
                                              .initial = "abcde",
                                              .start_pos = 0,
                                              .keys = {kEnter},
                                              .text = "abcde",
                                              .field = "abcde",
                                              .cursor = 0},
                                         Case{.name = "empty_initial_all_fill",
                                              .keys = {kEnter},
                                              .text = "",
                                              .field = "_____",
                                              .cursor = 0},
                                         Case{.name = "empty_label_field_at_column",
                                              .initial = "ab",
                                              .keys = {kEnter},
                                              .text = "ab",
                                              .field = "ab___",
                                              .cursor = 2,
                                              .label = "",
                                              .column = 10}),
                         Name);

INSTANTIATE_TEST_SUITE_P(Typing, EditFieldTest,
                         testing::Values(Case{.name = "filling_leaves_cursor_on_last_cell",
                                              .keys = {"abcde", kEnter},
                                              .text = "abcde",
                                              .field = "abcde",
                                              .cursor = 4,
                                              .shape_first_line = 6},
                                         Case{.name = "insert_full_field_drops_anywhere",
                                              .keys = {"abcde", "X", kHome, "Y", kEnter},
                                              .text = "abcde",
                                              .field = "abcde",
                                              .cursor = 0},
                                         Case{.name = "overwrite_full_field_keeps_replacing_last",
                                              .keys = {kIns, "abcdefg", kEnter},
                                              .text = "abcdg",
                                              .field = "abcdg",
                                              .cursor = 4,
                                              .shape_first_line = 0},
                                         Case{.name = "overwrite_in_the_middle",
                                              .initial = "abcd",
                                              .keys = {kHome, kIns, "XY", kEnter},
                                              .text = "XYcd",
                                              .field = "XYcd_",
                                              .cursor = 2},
                                         Case{.name = "insert_in_the_middle_shifts_the_rest",
                                              .initial = "abcd",
                                              .keys = {kHome, "X", kEnter},
                                              .text = "Xabcd",
                                              .field = "Xabcd",
                                              .cursor = 1},
                                         Case{.name = "starts_in_overwrite_mode",
                                              .initial = "abc",
                                              .start_pos = 0,
                                              .keys = {"X", kEnter},
                                              .text = "Xbc",
                                              .field = "Xbc__",
                                              .cursor = 1,
                                              .insert = false,
                                              .shape_first_line = 0},
                                         Case{.name = "ins_twice_is_insert_again",
                                              .initial = "ab",
                                              .start_pos = 0,
                                              .keys = {kIns, kIns, "X", kEnter},
                                              .text = "Xab",
                                              .field = "Xab__",
                                              .cursor = 1,
                                              .shape_first_line = 6},
                                         Case{.name = "field_of_one_cell",
                                              .keys = {"ab", kEnter},
                                              .text = "a",
                                              .field = "a",
                                              .cursor = 0,
                                              .max_len = 1},
                                         Case{.name = "field_of_one_cell_overwrite",
                                              .keys = {kIns, "ab", kEnter},
                                              .text = "b",
                                              .field = "b",
                                              .cursor = 0,
                                              .max_len = 1}),
                         Name);

INSTANTIATE_TEST_SUITE_P(
    Deleting, EditFieldTest,
    testing::Values(Case{.name = "backspace_at_cell_zero_does_nothing",
                         .initial = "abc",
                         .start_pos = 0,
                         .keys = {kBs, kEnter},
                         .text = "abc",
                         .field = "abc__",
                         .cursor = 0},
                    Case{.name = "backspace_deletes_before_cursor",
                         .initial = "abcd",
                         .keys = {kLeft, kBs, kEnter},
                         .text = "abd",
                         .field = "abd__",
                         .cursor = 2},
                    Case{.name = "backspace_on_last_cell_of_full_field",
                         .initial = "abcde",
                         .keys = {kBs, kEnter},
                         .text = "abcd",
                         .field = "abcd_",
                         .cursor = 4},
                    Case{.name = "second_backspace_deletes_before",
                         .initial = "abcde",
                         .keys = {kBs, kBs, kEnter},
                         .text = "abc",
                         .field = "abc__",
                         .cursor = 3},
                    Case{.name = "del_under_cursor",
                         .initial = "abcd",
                         .keys = {kHome, kDel, kEnter},
                         .text = "bcd",
                         .field = "bcd__",
                         .cursor = 0},
                    Case{.name = "del_at_end_does_nothing",
                         .initial = "abc",
                         .keys = {kDel, kEnter},
                         .text = "abc",
                         .field = "abc__",
                         .cursor = 3},
                    Case{.name = "del_on_last_cell_of_full_field",
                         .initial = "abcde",
                         .keys = {kDel, kEnter},
                         .text = "abcd",
                         .field = "abcd_",
                         .cursor = 4},
                    // Cells before the cursor are not redrawn after a deletion.
                    Case{.name = "deletion_redraws_from_cursor_only",
                         .initial = "abcd",
                         .start_pos = 2,
                         .keys = {kDel, kEnter},
                         .text = "abd",
                         .field = "Zbd__",
                         .cursor = 2,
                         .pokes = {{0, 0, 'Z'}}},
                    Case{.name = "ctrl_y_empties_text",
                         .initial = "abc",
                         .start_pos = 1,
                         .keys = {kCtrlY, kEnter},
                         .text = "",
                         .field = "_____",
                         .cursor = 0},
                    // Ctrl-Y writes the fill over the text's cells only (one cell when empty).
                    Case{.name = "ctrl_y_touches_only_text_cells",
                         .initial = "ab",
                         .keys = {kCtrlY, kEnter},
                         .text = "",
                         .field = "__Z__",
                         .cursor = 0,
                         .pokes = {{0, 2, 'Z'}}},
                    Case{.name = "ctrl_y_on_empty_text_one_fill",
                         .keys = {kCtrlY, kEnter},
                         .text = "",
                         .field = "_Z___",
                         .cursor = 0,
                         .pokes = {{0, 0, 'Y'}, {0, 1, 'Z'}}}),
    Name);

INSTANTIATE_TEST_SUITE_P(Moving, EditFieldTest,
                         testing::Values(Case{.name = "right_stops_at_text_end",
                                              .initial = "ab",
                                              .start_pos = 0,
                                              .keys = {kRight, kRight, kRight, kEnter},
                                              .text = "ab",
                                              .field = "ab___",
                                              .cursor = 2},
                                         Case{.name = "right_stops_at_last_cell",
                                              .initial = "abcde",
                                              .start_pos = 0,
                                              .keys = {kRight, kRight, kRight, kRight, kRight,
                                                       kRight, kEnter},
                                              .text = "abcde",
                                              .field = "abcde",
                                              .cursor = 4},
                                         Case{.name = "left_stops_at_cell_zero",
                                              .initial = "ab",
                                              .keys = {kLeft, kLeft, kLeft, kEnter},
                                              .text = "ab",
                                              .field = "ab___",
                                              .cursor = 0},
                                         Case{.name = "end_after_text",
                                              .initial = "ab",
                                              .start_pos = 0,
                                              .keys = {kEnd, kEnter},
                                              .text = "ab",
                                              .field = "ab___",
                                              .cursor = 2},
                                         Case{.name = "end_on_full_field_is_last_cell",
                                              .initial = "abcde",
                                              .start_pos = 0,
                                              .keys = {kEnd, kEnter},
                                              .text = "abcde",
                                              .field = "abcde",
                                              .cursor = 4},
                                         Case{.name = "home_to_cell_zero",
                                              .initial = "abc",
                                              .keys = {kHome, "X", kEnter},
                                              .text = "Xabc",
                                              .field = "Xabc_",
                                              .cursor = 1}),
                         Name);

INSTANTIATE_TEST_SUITE_P(EndingKeys, EditFieldTest,
                         testing::Values(Case{.name = "esc_keeps_edited_text",
                                              .initial = "abc",
                                              .keys = {kBs, "Z", kEsc},
                                              .text = "abZ",
                                              .field = "abZ__",
                                              .cursor = 3,
                                              .end_key = bios::kEsc},
                                         Case{.name = "tab",
                                              .keys = {"ab", "\t"},
                                              .text = "ab",
                                              .field = "ab___",
                                              .cursor = 2,
                                              .end_key = bios::kTab},
                                         Case{.name = "up",
                                              .keys = {"ab", Key::Ext(bios::kUp)},
                                              .text = "ab",
                                              .field = "ab___",
                                              .cursor = 2,
                                              .end_key = bios::kUp},
                                         Case{.name = "page_up",
                                              .keys = {"ab", Key::Ext(bios::kPageUp)},
                                              .text = "ab",
                                              .field = "ab___",
                                              .cursor = 2,
                                              .end_key = bios::kPageUp},
                                         Case{.name = "down",
                                              .keys = {"ab", Key::Ext(bios::kDown)},
                                              .text = "ab",
                                              .field = "ab___",
                                              .cursor = 2,
                                              .end_key = bios::kDown},
                                         Case{.name = "page_down",
                                              .keys = {"ab", Key::Ext(bios::kPageDown)},
                                              .text = "ab",
                                              .field = "ab___",
                                              .cursor = 2,
                                              .end_key = bios::kPageDown},
                                         Case{.name = "f1",
                                              .keys = {"ab", Key::Ext(59)},
                                              .text = "ab",
                                              .field = "ab___",
                                              .cursor = 2,
                                              .end_key = 59},
                                         Case{.name = "f10",
                                              .keys = {"ab", Key::Ext(68)},
                                              .text = "ab",
                                              .field = "ab___",
                                              .cursor = 2,
                                              .end_key = 68},
                                         Case{.name = "enter_keeps_blanks",
                                              .keys = {" a ", kEnter},
                                              .text = " a ",
                                              .field = " a __",
                                              .cursor = 3}),
                         Name);

INSTANTIATE_TEST_SUITE_P(
    Ignored, EditFieldTest,
    testing::Values(Case{.name = "letters_in_digit_field",
                         .keys = {"1a2", kEnter},
                         .text = "12",
                         .field = "12___",
                         .cursor = 2,
                         .allowed = &kDigits},
                    // Ordinary codes equal to scan codes ("G" = Home, "K" = Left, "S" =
                    // Del, ";" = F1, "H" = Up) are characters, not keys.
                    Case{.name = "codes_equal_to_scan_codes",
                         .initial = "12",
                         .keys = {"GKS;H", kEnter},
                         .text = "12",
                         .field = "12___",
                         .cursor = 2,
                         .allowed = &kDigits},
                    Case{.name = "other_control_codes",
                         .initial = "ab",
                         .keys = {"\x01\x07\x0a\x1a\x7f", kEnter},
                         .text = "ab",
                         .field = "ab___",
                         .cursor = 2,
                         .allowed = &kDigits},
                    // Shift-Tab, Ctrl-Left, Ctrl-Right, F11, F12, Alt-F1, Ctrl-@, Alt-N
                    // (scan 49, the code of "1").
                    Case{.name = "extended_keys_outside_the_table",
                         .initial = "ab",
                         .start_pos = 1,
                         .keys = {Key::Ext(15), Key::Ext(115), Key::Ext(116), Key::Ext(133),
                                  Key::Ext(134), Key::Ext(104), Key::Ext(3), Key::Ext(49), kEnter},
                         .text = "ab",
                         .field = "ab___",
                         .cursor = 1,
                         .allowed = &kDigits},
                    // A control code is no character, whatever the allowed set holds.
                    Case{.name = "control_codes_even_when_allowed",
                         .keys = {"a\x01\x07\x1a\x7f"
                                  "b",
                                  kEnter},
                         .text = "ab",
                         .field = "ab___",
                         .cursor = 2,
                         .allowed = &kEveryCode},
                    Case{.name = "initial_text_outside_allowed_kept",
                         .initial = "a-b",
                         .keys = {"5", kEnter},
                         .text = "a-b5",
                         .field = "a-b5_",
                         .cursor = 4,
                         .allowed = &kDigits}),
    Name);

INSTANTIATE_TEST_SUITE_P(Masks, EditFieldTest,
                         testing::Values(Case{.name = "mask_shows_only_mask",
                                              .keys = {"abc", kEnter},
                                              .text = "abc",
                                              .field = "***__",
                                              .cursor = 3,
                                              .mask = "*"},
                                         Case{.name = "mask_initial_text",
                                              .initial = "xy",
                                              .keys = {kEnter},
                                              .text = "xy",
                                              .field = "**___",
                                              .cursor = 2,
                                              .mask = "*"},
                                         Case{.name = "mask_first_character_counts",
                                              .keys = {"ab", kEnter},
                                              .text = "ab",
                                              .field = "##___",
                                              .cursor = 2,
                                              .mask = "#!"},
                                         Case{.name = "mask_insert_in_middle",
                                              .initial = "abc",
                                              .start_pos = 0,
                                              .keys = {"X", kEnter},
                                              .text = "Xabc",
                                              .field = "****_",
                                              .cursor = 1,
                                              .mask = "*"},
                                         Case{.name = "mask_overwrite_in_middle",
                                              .initial = "abc",
                                              .start_pos = 0,
                                              .keys = {kIns, "X", kEnter},
                                              .text = "Xbc",
                                              .field = "***__",
                                              .cursor = 1,
                                              .mask = "*"},
                                         Case{.name = "mask_backspace",
                                              .initial = "abcd",
                                              .keys = {kLeft, kBs, kEnter},
                                              .text = "abd",
                                              .field = "***__",
                                              .cursor = 2,
                                              .mask = "*"},
                                         Case{.name = "mask_del_at_zero",
                                              .initial = "abc",
                                              .start_pos = 0,
                                              .keys = {kDel, kEnter},
                                              .text = "bc",
                                              .field = "**___",
                                              .cursor = 0,
                                              .mask = "*"},
                                         Case{.name = "mask_overwrite_full",
                                              .initial = "abcde",
                                              .keys = {kIns, "Z", kEnter},
                                              .text = "abcdZ",
                                              .field = "*****",
                                              .cursor = 4,
                                              .mask = "*"},
                                         Case{.name = "mask_ctrl_y",
                                              .initial = "abc",
                                              .keys = {kCtrlY, kEnter},
                                              .text = "",
                                              .field = "_____",
                                              .cursor = 0,
                                              .mask = "*"}),
                         Name);

TEST(EditField, SetsTheCursorShapeForTheModeBeforeEveryKey) {
  test_doubles::MemTerminal terminal;
  terminal.QueueKeys("a");
  terminal.QueueExtended(bios::kInsert);
  terminal.QueueKeys("b");
  terminal.QueueExtended(bios::kInsert);
  terminal.QueueKeys("\r");
  std::vector<std::uint8_t> shapes;
  terminal.OnReadKey([&](const test_doubles::MemTerminal& t) {
    // Reads 3 and 6 fetch the scan codes of the two Ins keys.
    if (t.keys_read() != 2 && t.keys_read() != 5) shapes.push_back(t.cursor_shape().first_line);
  });
  EditField(terminal, {.fill = '_', .max_len = 10, .allowed = kText});
  EXPECT_EQ(shapes, (std::vector<std::uint8_t>{6, 6, 0, 0, 6}));
}

TEST(EditField, CtrlBreakEndsTheRunFromTheKeyRead) {
  test_doubles::MemTerminal terminal;
  terminal.QueueKeys("ab");
  terminal.QueueBreak();
  try {
    EditField(terminal,
              {.row = 5, .label = "  De: ", .fill = '_', .max_len = 10, .allowed = kText});
    FAIL() << "EditField returned";
  } catch (const platform::RunExit& end) {
    EXPECT_EQ(end.exit_code(), 255);
  }
  EXPECT_EQ(terminal.RowText(5).substr(0, 18), "  De: ab^C______  ");
  EXPECT_EQ(terminal.grid().cursor_row(), 6);
}

}  // namespace
}  // namespace fieldedit
