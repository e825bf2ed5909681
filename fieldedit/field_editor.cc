#include "fieldedit/field_editor.h"

#include "platform/bios_keys.h"

namespace fieldedit {
namespace {

namespace bios = platform::bios;

// The state of one call, and the drawing it does.
class FieldEditor {
 public:
  FieldEditor(platform::Terminal& terminal, int row, int field_start, std::uint8_t fill,
              std::string_view mask, int max_len)
      : terminal_(terminal),
        row_(row),
        field_start_(field_start),
        fill_(fill),
        has_mask_(!mask.empty()),
        mask_char_(has_mask_ ? static_cast<std::uint8_t>(mask[0]) : 0),
        max_len_(max_len) {}

  std::string& text() { return text_; }
  int length() const { return static_cast<int>(text_.size()); }
  int& cursor() { return cursor_; }

  void PutCell(int cell, std::uint8_t ch) { terminal_.PutChar(field_start_ + cell, row_, ch); }
  // The character shown for text character `ch`: itself, or the mask.
  std::uint8_t Shown(char ch) const {
    return has_mask_ ? mask_char_ : static_cast<std::uint8_t>(ch);
  }
  void PlaceCursor() { terminal_.PlaceCursor(field_start_ + cursor_, row_); }

  // Text characters from index `from` to the end, starting at cell `from`.
  void DrawTextFrom(int from) {
    for (int k = from; k < length(); ++k) PutCell(k, Shown(text_[k]));
  }

  void Type(std::uint8_t c, bool insert) {
    const int length_before = length();
    if (cursor_ == length_before && length_before < max_len_) {
      text_.push_back(static_cast<char>(c));
      PutCell(cursor_, Shown(static_cast<char>(c)));
      ++cursor_;
    } else if (length_before < max_len_) {
      if (insert) {
        text_.insert(text_.begin() + cursor_, static_cast<char>(c));
      } else {
        text_[cursor_] = static_cast<char>(c);
      }
      if (has_mask_) {
        PutCell(length() - 1, mask_char_);
      } else {
        DrawTextFrom(cursor_);
      }
      ++cursor_;
    } else if (!insert) {  // the text fills the field: overwrite in place
      text_[cursor_] = static_cast<char>(c);
      PutCell(cursor_, Shown(static_cast<char>(c)));
      ++cursor_;
    }
    // In insert mode a full field drops the character.
    if (cursor_ > max_len_ - 1) cursor_ = max_len_ - 1;
    PlaceCursor();
  }

  void ClearText() {
    const int cells = length() > 0 ? length() : 1;
    for (int k = 0; k < cells; ++k) PutCell(k, fill_);
    text_.clear();
    cursor_ = 0;
    PlaceCursor();
  }

  void Backspace() {
    if (cursor_ == 0) return;
    if (cursor_ + 1 == max_len_ && cursor_ < length()) {
      Delete();  // the last cell of a full field: delete under the cursor
      return;
    }
    text_.erase(text_.begin() + (cursor_ - 1));
    --cursor_;
    PlaceCursor();
    RedrawAfterDeletion();
  }

  void Delete() {
    if (cursor_ >= length()) return;
    text_.erase(text_.begin() + cursor_);
    RedrawAfterDeletion();
  }

 private:
  // The text is one shorter now; the cell it no longer reaches gets the fill.
  void RedrawAfterDeletion() {
    const int l = length();
    if (!has_mask_) {
      DrawTextFrom(cursor_);
      PutCell(l, fill_);
    } else if (cursor_ > 0) {
      PutCell(l - 1, mask_char_);
      PutCell(l, fill_);
    } else {
      PutCell(l, fill_);
    }
  }

  platform::Terminal& terminal_;
  const int row_;
  const int field_start_;
  const std::uint8_t fill_;
  const bool has_mask_;
  const std::uint8_t mask_char_;
  const int max_len_;
  std::string text_;
  int cursor_ = 0;
};

bool IsFunctionKey(std::uint8_t scan) { return scan >= bios::kF1 && scan <= bios::kF10; }

}  // namespace

FieldResult EditField(platform::Terminal& terminal, const FieldOptions& field) {
  const int max_len = field.max_len;
  const int field_start = field.column + static_cast<int>(field.label.size());
  FieldEditor editor(terminal, field.row, field_start, field.fill, field.mask, max_len);

  // Start: the cut initial text, the start index, label, fill, text, cursor.
  editor.text() = std::string(field.initial.substr(0, static_cast<std::size_t>(max_len)));
  int start = field.start_pos;
  if (start > editor.length()) start = editor.length();
  if (start == -1) start = editor.length();
  if (start >= max_len) start = max_len - 1;
  for (std::size_t k = 0; k < field.label.size(); ++k) {
    terminal.PutChar(field.column + static_cast<int>(k), field.row,
                     static_cast<std::uint8_t>(field.label[k]));
  }
  for (int k = 0; k < max_len; ++k) editor.PutCell(k, field.fill);
  editor.DrawTextFrom(0);
  editor.cursor() = start;
  editor.PlaceCursor();

  bool insert = field.insert_mode;
  std::uint8_t end_key = 0;
  bool done = false;
  while (!done) {
    terminal.SetCursorShape(insert ? kInsertCursorFirstLine : kOverwriteCursorFirstLine,
                            kCursorLastLine);
    const std::uint8_t code = terminal.ReadKey();
    const std::uint8_t extended = code == 0 ? terminal.ReadKey() : 0;
    if (code == bios::kEsc) {
      end_key = bios::kEsc;
      done = true;
    }
    const bool control_code = code < 0x20 || code == 0x7F;
    if (!control_code && field.allowed.Contains(code)) {
      editor.Type(code, insert);
      continue;
    }
    switch (code) {
      case bios::kCtrlY:
        editor.ClearText();
        break;
      case bios::kBackspace:
        editor.Backspace();
        break;
      case bios::kTab:
      case bios::kEnter:
        end_key = code;
        done = true;
        break;
      default:
        break;
    }
    int& i = editor.cursor();
    const int length = editor.length();
    switch (extended) {
      case bios::kLeft:
        if (i > 0) {
          --i;
          editor.PlaceCursor();
        }
        break;
      case bios::kRight:
        if (i < length && i + 1 < max_len) {
          ++i;
          editor.PlaceCursor();
        }
        break;
      case bios::kHome:
        i = 0;
        editor.PlaceCursor();
        break;
      case bios::kEnd:
        i = length >= max_len ? max_len - 1 : length;
        editor.PlaceCursor();
        break;
      case bios::kInsert:
        insert = !insert;
        break;
      case bios::kDelete:
        editor.Delete();
        break;
      case bios::kUp:
      case bios::kPageUp:
      case bios::kDown:
      case bios::kPageDown:
        end_key = extended;
        done = true;
        break;
      default:
        if (IsFunctionKey(extended)) {
          end_key = extended;
          done = true;
        }
        break;
    }
  }
  return FieldResult{editor.text(), end_key};
}

}  // namespace fieldedit
