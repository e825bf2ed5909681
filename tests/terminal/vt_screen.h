// VtScreen: a small model of an ANSI terminal, enough to replay what the
// renderer sends and compare the result with the grid it rendered: cursor
// addressing, clear, SGR colours, automatic margins, DECSCUSR, line feed at
// the bottom row, UTF-8 text. Every sequence it does not know is kept in
// `unknown`, so a test can insist there is none.
#ifndef VOCERAL_TESTS_TERMINAL_VT_SCREEN_H_
#define VOCERAL_TESTS_TERMINAL_VT_SCREEN_H_

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cp437.h"

namespace terminal {
using platform::AppendUtf8;
using platform::DecodeUtf8Step;
using platform::Utf8Step;

class VtScreen {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;

  struct VtCell {
    char32_t ch = U' ';
    std::uint8_t attr = 0x07;  // as a PC attribute
  };

  VtScreen() { Blank(); }

  void Feed(std::string_view bytes) {
    for (const char b : bytes) FeedByte(static_cast<unsigned char>(b));
  }

  const VtCell& At(int column, int row) const { return cells_[(row - 1) * kColumns + column - 1]; }
  // The row's characters in UTF-8.
  std::string RowUtf8(int row) const {
    std::string out;
    for (int c = 1; c <= kColumns; ++c) AppendUtf8(At(c, row).ch, &out);
    return out;
  }
  int cursor_column() const { return column_; }
  int cursor_row() const { return row_; }
  bool autowrap() const { return autowrap_; }
  int cursor_style() const { return cursor_style_; }  // DECSCUSR parameter, -1 none yet
  int clears() const { return clears_; }
  const std::vector<std::string>& unknown() const { return unknown_; }

 private:
  void Blank() {
    for (VtCell& cell : cells_) cell = VtCell{U' ', 0x07};
  }

  void FeedByte(unsigned char b) {
    if (!sequence_.empty()) {
      sequence_.push_back(static_cast<char>(b));
      const bool csi = sequence_.size() >= 2 && sequence_[1] == '[';
      if (sequence_.size() == 2 && !csi) {
        if (b == '(' || b == ')') return;  // charset designation: one more byte
        unknown_.push_back(sequence_);
        sequence_.clear();
        return;
      }
      if (sequence_.size() == 3 && (sequence_[1] == '(' || sequence_[1] == ')')) {
        sequence_.clear();  // designating ASCII: no effect here
        return;
      }
      if (csi && sequence_.size() > 2 && b >= 0x40 && b <= 0x7E) {
        Csi(sequence_.substr(2, sequence_.size() - 3), static_cast<char>(b));
        sequence_.clear();
      }
      return;
    }
    if (b == 0x1B) {
      sequence_.push_back('\x1b');
      return;
    }
    if (b == '\r') {
      column_ = 1;
      return;
    }
    if (b == '\n') {
      if (row_ < kRows) {
        ++row_;
      } else {
        for (int i = 0; i < (kRows - 1) * kColumns; ++i) cells_[i] = cells_[i + kColumns];
        for (int i = (kRows - 1) * kColumns; i < kRows * kColumns; ++i) cells_[i] = VtCell{};
      }
      return;
    }
    utf8_.push_back(static_cast<char>(b));
    char32_t cp = 0;
    std::size_t used = 0;
    const Utf8Step step = DecodeUtf8Step(utf8_, &cp, &used);
    if (step == Utf8Step::kIncomplete) return;
    utf8_.clear();
    if (step == Utf8Step::kInvalid) cp = U'\uFFFD';
    Put(cp);
  }

  void Put(char32_t cp) {
    cells_[(row_ - 1) * kColumns + column_ - 1] = VtCell{cp, attr_};
    if (column_ < kColumns) {
      ++column_;
    } else if (autowrap_) {
      column_ = 1;
      if (row_ < kRows) ++row_;
    }
  }

  static std::vector<int> Params(const std::string& text) {
    std::vector<int> params;
    int value = 0;
    bool any = false;
    for (const char c : text) {
      if (c == ';') {
        params.push_back(any ? value : 0);
        value = 0;
        any = false;
      } else if (c >= '0' && c <= '9') {
        value = value * 10 + (c - '0');
        any = true;
      }
    }
    params.push_back(any ? value : 0);
    return params;
  }

  void Csi(const std::string& params_text, char final_char) {
    const std::vector<int> params = Params(params_text);
    if (final_char == 'H' && params_text.find_first_not_of("0123456789;") == std::string::npos) {
      row_ = std::max(1, params[0]);
      column_ = params.size() > 1 ? std::max(1, params[1]) : 1;
      return;
    }
    if (final_char == 'J' && params_text == "2") {
      Blank();
      ++clears_;
      return;
    }
    if (final_char == 'm' && params_text.find_first_not_of("0123456789;") == std::string::npos) {
      Sgr(params);
      return;
    }
    if (final_char == 'l' && params_text == "?7") {
      autowrap_ = false;
      return;
    }
    if (final_char == 'h' && params_text == "?7") {
      autowrap_ = true;
      return;
    }
    if (final_char == 'q' && !params_text.empty() && params_text.back() == ' ') {
      cursor_style_ = params[0];
      return;
    }
    unknown_.push_back("\x1b[" + params_text + final_char);
  }

  void Sgr(const std::vector<int>& params) {
    static constexpr int kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    int fg = attr_ & 0x0F;
    int bg = attr_ >> 4;
    for (const int p : params) {
      if (p == 0) {
        fg = 7;
        bg = 0;
      } else if (p == 1) {
        fg |= 8;
      } else if (p >= 30 && p <= 37) {
        fg = (fg & 8) | kAnsiToPc[p - 30];
      } else if (p >= 40 && p <= 47) {
        bg = kAnsiToPc[p - 40];
      }
    }
    attr_ = static_cast<std::uint8_t>((bg << 4) | fg);
  }

  std::array<VtCell, kColumns * kRows> cells_{};
  int column_ = 1;
  int row_ = 1;
  std::uint8_t attr_ = 0x07;
  bool autowrap_ = true;
  int cursor_style_ = -1;
  int clears_ = 0;
  std::string sequence_;
  std::string utf8_;
  std::vector<std::string> unknown_;
};

}  // namespace terminal

#endif  // VOCERAL_TESTS_TERMINAL_VT_SCREEN_H_
