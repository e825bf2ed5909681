// EditField on arbitrary key streams, with arbitrary parameters within the
// ranges its callers keep (label and field on the 80 x 25 screen, MaxLen 1 to
// 255, StartPos -1 or more).
//
// A plain model of the editing rules (text, cursor index, mode) runs beside
// it. Before every key read, that is after every key, the screen must show
// what the invariants say: the label, the first length(text) field cells the
// text (or one mask character each), the other field cells the fill
// character, every other cell of the row and every colour attribute as
// before (the whole screen so at the end); the
// hardware cursor on field cell (cursor index) of the row, the cursor shape
// of the mode; 0 <= cursor <= length <= MaxLen and cursor <= MaxLen - 1. At
// the end the result and the ending key equal the model's, and the result
// holds only allowed characters besides those of the cut initial text.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "fieldedit/char_set.h"
#include "fieldedit/field_editor.h"
#include "fuzz_check.h"
#include "platform/dos_error.h"
#include "testing/mem_terminal.h"

namespace {

struct Params {
  int column;
  int row;
  std::string label;
  std::string initial;
  std::uint8_t fill;
  std::string mask;
  int max_len;
  int start_pos;
  fieldedit::CharSet allowed;
  bool insert;
};

// The editing rules, key by key.
class Model {
 public:
  explicit Model(const Params& p)
      : p_(p), text_(p.initial.substr(0, p.max_len)), insert_(p.insert) {
    int start = p.start_pos;
    const int length = static_cast<int>(text_.size());
    if (start > length) start = length;
    if (start == -1) start = length;
    if (start >= p.max_len) start = p.max_len - 1;
    cursor_ = start;
  }

  // One key: `code`, and for code 0 the scan code.
  void Key(std::uint8_t code, std::uint8_t scan) {
    const int length = static_cast<int>(text_.size());
    const int max = p_.max_len;
    if (code == 27) End(27);
    // A control code is never typed, whatever the allowed set says: it is
    // the editing key it stands for, or nothing.
    const bool control_code = code < 0x20 || code == 0x7F;
    if (!control_code && p_.allowed.Contains(code)) {
      const char c = static_cast<char>(code);
      if (cursor_ == length && length < max) {
        text_ += c;
        ++cursor_;
      } else if (length < max) {
        if (insert_) {
          text_.insert(static_cast<std::size_t>(cursor_), 1, c);
        } else {
          text_[static_cast<std::size_t>(cursor_)] = c;
        }
        ++cursor_;
      } else if (!insert_) {
        text_[static_cast<std::size_t>(cursor_)] = c;
        ++cursor_;
      }
      if (cursor_ > max - 1) cursor_ = max - 1;
      return;
    }
    switch (code) {
      case 25:
        text_.clear();
        cursor_ = 0;
        return;
      case 8:
        if (cursor_ > 0) {
          if (cursor_ + 1 == max && cursor_ < length) {
            text_.erase(static_cast<std::size_t>(cursor_), 1);
          } else {
            text_.erase(static_cast<std::size_t>(cursor_ - 1), 1);
            --cursor_;
          }
        }
        return;
      case 9:
      case 13:
        End(code);
        return;
      case 0:
        break;
      default:
        return;
    }
    switch (scan) {
      case 75:
        if (cursor_ > 0) --cursor_;
        break;
      case 77:
        if (cursor_ < length && cursor_ + 1 < max) ++cursor_;
        break;
      case 71:
        cursor_ = 0;
        break;
      case 79:
        cursor_ = length >= max ? max - 1 : length;
        break;
      case 82:
        insert_ = !insert_;
        break;
      case 83:
        if (cursor_ < length) text_.erase(static_cast<std::size_t>(cursor_), 1);
        break;
      case 72:
      case 73:
      case 80:
      case 81:
        End(scan);
        break;
      default:
        if (scan >= 59 && scan <= 68) End(scan);
        break;
    }
  }

  const std::string& text() const { return text_; }
  int cursor() const { return cursor_; }
  bool insert() const { return insert_; }
  bool done() const { return done_; }
  std::uint8_t end_key() const { return end_key_; }

 private:
  void End(std::uint8_t key) {
    done_ = true;
    end_key_ = key;
  }

  const Params& p_;
  std::string text_;
  int cursor_ = 0;
  bool insert_;
  bool done_ = false;
  std::uint8_t end_key_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  Params p;
  p.column = input.ConsumeIntegralInRange<int>(1, 80);
  p.row = input.ConsumeIntegralInRange<int>(1, 25);
  const int label_length = input.ConsumeIntegralInRange<int>(0, 80 - p.column);
  p.max_len = input.ConsumeIntegralInRange<int>(1, 81 - p.column - label_length);
  p.start_pos = input.ConsumeIntegralInRange<int>(-1, 300);
  p.fill = input.ConsumeIntegral<std::uint8_t>();
  p.insert = input.ConsumeBool();
  const int mask_length = input.ConsumeIntegralInRange<int>(0, 2);
  for (std::uint8_t& byte : p.allowed.bits) byte = input.ConsumeIntegral<std::uint8_t>();
  p.label = input.ConsumeBytesAsString(static_cast<std::size_t>(label_length));
  p.mask = input.ConsumeBytesAsString(static_cast<std::size_t>(mask_length));
  p.initial = input.ConsumeRandomLengthString(255);
  const std::string keys = input.ConsumeRemainingBytesAsString();

  test_doubles::MemTerminal terminal;
  // A screen with something in every cell and varied colours, to see that
  // nothing outside label and field is touched and no attribute changes.
  terminal::ScreenGrid& grid = terminal.mutable_grid();
  for (int r = 1; r <= 25; ++r) {
    grid.SetAttribute(static_cast<std::uint8_t>(r * 9));
    grid.PlaceCursor(1, r);
    std::string row;
    for (int c = 1; c <= (r == 25 ? 79 : 80); ++c) row += static_cast<char>('!' + (c * 7 + r) % 90);
    grid.Write(row);
  }
  const terminal::ScreenGrid before = grid;
  terminal.QueueKeys(keys);

  const int field = p.column + static_cast<int>(p.label.size());
  Model model(p);
  std::size_t consumed = 0;  // key bytes the model has taken
  // The cells of rows first..last against the invariants for the model's text.
  const auto check_screen = [&](const terminal::ScreenGrid& screen, int first, int last) {
    const int length = static_cast<int>(model.text().size());
    for (int r = first; r <= last; ++r) {
      for (int c = 1; c <= 80; ++c) {
        const terminal::Cell& cell = screen.At(c, r);
        FUZZ_REQUIRE(cell.attr == before.At(c, r).attr);
        std::uint8_t expected = before.At(c, r).ch;
        if (r == p.row && c >= p.column && c < field) {
          expected = static_cast<std::uint8_t>(p.label[static_cast<std::size_t>(c - p.column)]);
        } else if (r == p.row && c >= field && c < field + p.max_len) {
          const int i = c - field;
          expected = i >= length ? p.fill
                     : !p.mask.empty()
                         ? static_cast<std::uint8_t>(p.mask[0])
                         : static_cast<std::uint8_t>(model.text()[static_cast<std::size_t>(i)]);
        }
        FUZZ_REQUIRE(cell.ch == expected);
      }
    }
  };
  terminal.OnReadKey([&](const test_doubles::MemTerminal& t) {
    // Bring the model up to the keys read so far; an extended key whose scan
    // code is still to be read changed nothing yet.
    const auto read = static_cast<std::size_t>(t.keys_read());
    while (consumed < read) {
      const auto code = static_cast<std::uint8_t>(keys[consumed]);
      if (code == 0 && consumed + 1 >= read) break;
      const std::uint8_t scan = code == 0 ? static_cast<std::uint8_t>(keys[consumed + 1]) : 0;
      consumed += code == 0 ? 2 : 1;
      FUZZ_REQUIRE(!model.done());
      model.Key(code, scan);
    }
    const int length = static_cast<int>(model.text().size());
    FUZZ_REQUIRE(0 <= model.cursor() && model.cursor() <= length && length <= p.max_len);
    FUZZ_REQUIRE(model.cursor() <= p.max_len - 1);
    FUZZ_REQUIRE(t.grid().cursor_row() == p.row);
    FUZZ_REQUIRE(t.grid().cursor_column() == field + model.cursor());
    FUZZ_REQUIRE(t.cursor_shape().first_line == (model.insert() ? 6 : 0));
    FUZZ_REQUIRE(t.cursor_shape().last_line == 7);
    check_screen(t.grid(), p.row, p.row);
  });

  fieldedit::FieldResult result;
  try {
    result = fieldedit::EditField(terminal, {.column = static_cast<std::uint8_t>(p.column),
                                             .row = static_cast<std::uint8_t>(p.row),
                                             .label = p.label,
                                             .initial = p.initial,
                                             .fill = p.fill,
                                             .mask = p.mask,
                                             .max_len = static_cast<std::int16_t>(p.max_len),
                                             .start_pos = static_cast<std::int16_t>(p.start_pos),
                                             .allowed = p.allowed,
                                             .insert_mode = p.insert});
  } catch (const test_doubles::KeyScriptExhausted&) {
    FUZZ_REQUIRE(!model.done());
    check_screen(terminal.grid(), 1, 25);
    return 0;
  }
  // The ending key was the last one read; the model has not seen it yet.
  const std::size_t read = static_cast<std::size_t>(terminal.keys_read());
  while (consumed < read) {
    const auto code = static_cast<std::uint8_t>(keys[consumed]);
    const std::uint8_t scan = code == 0 ? static_cast<std::uint8_t>(keys[consumed + 1]) : 0;
    consumed += code == 0 ? 2 : 1;
    model.Key(code, scan);
  }
  FUZZ_REQUIRE(model.done());
  check_screen(terminal.grid(), 1, 25);
  FUZZ_REQUIRE(result.text == model.text());
  FUZZ_REQUIRE(result.end_key == model.end_key());
  const std::string cut_initial = p.initial.substr(0, static_cast<std::size_t>(p.max_len));
  for (const char c : result.text) {
    FUZZ_REQUIRE(p.allowed.Contains(static_cast<std::uint8_t>(c)) ||
                 cut_initial.find(c) != std::string::npos);
  }
  return 0;
}
