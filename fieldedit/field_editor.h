// EditField: a one-line input field on the text screen.
//
// Draws `Label` at (`Column`, `Row`) and a field of `MaxLen` cells right
// after it, filled with `Fill`, then lets the user type and edit a text of at
// most `MaxLen` characters from the set `Allowed` until an ending key, and
// returns the text (whatever the ending key, Esc included, untrimmed). Only
// character bytes are written into the cells, so label and field keep the
// colours the cells have. Field cell i (from 0) is column
// `Column` + length(`Label`) + i of `Row`.
//
// Keys, as BIOS codes (ordinary code, or 0 followed by a scan code):
//   a code in `Allowed`  typed: appended, inserted or overwriting; in insert
//                        mode a full field drops it
//   Esc 27, Tab 9, Enter 13                        end editing (EndKey = code)
//   Up 72, PgUp 73, Down 80, PgDn 81, F1-F10 59-68 end editing (EndKey = scan)
//   Ctrl-Y 25     empties the text, cursor to cell 0
//   Backspace 8   deletes before the cursor; on the last cell of a full field
//                 deletes under it, and the cursor stays
//   Home 71, End 79, Left 75, Right 77   move within the text, never past the
//                 text's end nor the last cell
//   Ins 82        toggles insert / overwrite (underline / block cursor)
//   Del 83        deletes under the cursor
//   anything else is ignored.
// After every key: 0 <= cursor <= length <= MaxLen and cursor <= MaxLen - 1;
// the first length cells show the text (or one `Mask` character each), the
// rest `Fill`; the hardware cursor stands on the cursor's cell.
//
// Contract: the caller keeps label and field on the 80 x 25 screen, passes
// `MaxLen` from 1 to 255 and `StartPos` of -1 or more. Ctrl-Break while a key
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

// `Initial`: the starting text, cut to `MaxLen` characters. `Mask`: empty to
// show the text as typed, else its first character stands for every text
// character on screen. `StartPos`: the starting cursor index, -1 for just
// after the (cut) initial text; beyond the text it is the text's end, and at
// `MaxLen` or more the last cell. `InsertMode`: the starting mode.
std::string EditField(platform::Terminal& terminal, std::uint8_t Column, std::uint8_t Row,
                      std::string_view Label, std::string_view Initial, std::uint8_t Fill,
                      std::string_view Mask, std::int16_t MaxLen, std::int16_t StartPos,
                      const CharSet& Allowed, bool InsertMode, std::uint8_t& EndKey);

}  // namespace fieldedit

#endif  // VOCERAL_FIELDEDIT_FIELD_EDITOR_H_
