// EditField: a one-line input field on the text screen.
//
// Draws the label at (column, row) and a field of max_len cells right after
// it, filled with the fill character, then lets the user type and edit a text
// of at most max_len characters from the allowed set until an ending key, and
// returns the text (whatever the ending key, Esc included, untrimmed) with
// that key. Only
// character bytes are written into the cells, so label and field keep the
// colours the cells have. Field cell i (from 0) is column
// column + length(label) + i of the row.
//
// Keys, as BIOS codes (ordinary code, or 0 followed by a scan code):
//   an allowed code      typed: appended, inserted or overwriting; in insert
//                        mode a full field drops it. A control code (below
//                        32, or 127) is never typed into the text, whatever
//                        the allowed set holds.
//   Esc 27, Tab 9, Enter 13                        end editing (end_key = code)
//   Up 72, PgUp 73, Down 80, PgDn 81, F1-F10 59-68 end editing (end_key = scan)
//   Ctrl-Y 25     empties the text, cursor to cell 0
//   Backspace 8   deletes before the cursor; on the last cell of a full field
//                 deletes under it, and the cursor stays
//   Home 71, End 79, Left 75, Right 77   move within the text, never past the
//                 text's end nor the last cell
//   Ins 82        toggles insert / overwrite (underline / block cursor)
//   Del 83        deletes under the cursor
//   anything else is ignored.
// After every key: 0 <= cursor <= length <= max_len and cursor <= max_len - 1;
// the first length cells show the text (or one mask character each), the
// rest the fill; the hardware cursor stands on the cursor's cell.
//
// Contract: the caller keeps label and field on the 80 x 25 screen, passes
// max_len from 1 to 255 and start_pos of -1 or more. Ctrl-Break while a key
// is awaited ends the run inside Terminal::ReadKey (RunExit(255)).
#ifndef VOCERAL_FIELDEDIT_FIELD_EDITOR_H_
#define VOCERAL_FIELDEDIT_FIELD_EDITOR_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "fieldedit/char_set.h"
#include "platform/terminal.h"

namespace fieldedit {

// Cursor shapes, as first and last scan line of an 8-line cell.
inline constexpr std::uint8_t kInsertCursorFirstLine = 6;     // low underline
inline constexpr std::uint8_t kOverwriteCursorFirstLine = 0;  // full block
inline constexpr std::uint8_t kCursorLastLine = 7;

// One field: where it stands, what it starts with and what it accepts.
struct FieldOptions {
  std::uint8_t column = 1;      // screen column of the label's first character, 1..80
  std::uint8_t row = 1;         // screen row of label and field, 1..25
  std::string_view label = {};  // may be empty: the field then starts at `column`
  // The starting text, cut to `max_len` characters.
  std::string_view initial = {};
  std::uint8_t fill = ' ';  // shown in every cell that holds no text character
  // Empty: the text shows as typed; else its first character stands for every
  // text character on screen.
  std::string_view mask = {};
  std::int16_t max_len = 1;  // field width and most characters, 1..255
  // The starting cursor index: -1 for just after the (cut) initial text;
  // beyond the text it is the text's end, and at `max_len` or more the last
  // cell.
  std::int16_t start_pos = -1;
  CharSet allowed = {};     // the codes accepted as typed characters
  bool insert_mode = true;  // the starting mode: insert (true) or overwrite
};

// What editing ended with: the text as it stands and the key that ended it
// (the code for Esc, Tab and Enter, the scan code for the extended keys).
struct FieldResult {
  std::string text;
  std::uint8_t end_key = 0;
};

FieldResult EditField(platform::Terminal& terminal, const FieldOptions& field);

}  // namespace fieldedit

#endif  // VOCERAL_FIELDEDIT_FIELD_EDITOR_H_
