#include "terminal/terminfo_params.h"

#include <algorithm>
#include <cstdio>

namespace terminal {
namespace {

constexpr std::size_t kParameterCount = 9;

int Wrap(long long value) { return static_cast<int>(static_cast<unsigned int>(value)); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

class Expansion {
 public:
  Expansion(std::string_view text, std::span<const int> parameters, TerminfoVariables* variables)
      : text_(text), statics_(variables) {
    std::copy_n(parameters.begin(), std::min(parameters.size(), kParameterCount),
                parameters_.begin());
  }

  std::string Run() {
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '%') {
        Operation();
      } else {
        Emit(std::string_view(&c, 1));
      }
    }
    return std::move(out_);
  }

 private:
  bool More() const { return at_ < text_.size(); }
  char Peek() const { return More() ? text_[at_] : '\0'; }

  void Push(int value) {
    if (depth_ < kStackDepth) stack_[depth_++] = value;
  }
  int Pop() { return depth_ > 0 ? stack_[--depth_] : 0; }

  void Emit(std::string_view bytes) {
    out_.append(bytes.substr(0, kMaxExpansion - std::min(out_.size(), kMaxExpansion)));
  }

  // The operation after a '%'.
  void Operation() {
    if (!More()) return;
    const char op = text_[at_++];
    switch (op) {
      case '%':
        Emit("%");
        return;
      case 'c': {
        const auto byte = static_cast<char>(static_cast<unsigned char>(Pop()));
        Emit(std::string_view(byte == '\0' ? "\200" : &byte, 1));
        return;
      }
      case 'p':
        if (Peek() >= '1' && Peek() <= '9') Push(parameters_[text_[at_++] - '1']);
        return;
      case 'P':
        if (int* variable = Variable()) *variable = Pop();
        return;
      case 'g':
        if (int* variable = Variable()) Push(*variable);
        return;
      case '\'':
        if (More()) Push(static_cast<unsigned char>(text_[at_++]));
        if (Peek() == '\'') ++at_;
        return;
      case '{': {
        long long value = 0;
        while (IsDigit(Peek())) value = std::min(value * 10 + (text_[at_++] - '0'), 1LL << 40);
        if (Peek() == '}') ++at_;
        Push(Wrap(value));
        return;
      }
      case 'l':
        Pop();
        Push(0);
        return;
      case 'i':
        if (!incremented_) {
          parameters_[0] = Wrap(parameters_[0] + 1LL);
          parameters_[1] = Wrap(parameters_[1] + 1LL);
          incremented_ = true;
        }
        return;
      case '!':
        Push(Pop() == 0 ? 1 : 0);
        return;
      case '~':
        Push(~Pop());
        return;
      case '?':
      case ';':
        return;
      case 't':
        if (Pop() == 0) SkipTo(/*stop_at_else=*/true);
        return;
      case 'e':
        SkipTo(/*stop_at_else=*/false);
        return;
      default:
        break;
    }
    if (Binary(op)) return;
    if (std::string_view(":# .0123456789doxXs").find(op) != std::string_view::npos) {
      --at_;
      Format();
    }
  }

  // The variable a-z or A-Z named next; nullptr (and nothing read) for none.
  int* Variable() {
    const char name = Peek();
    if (name >= 'a' && name <= 'z') {
      ++at_;
      return &dynamic_[name - 'a'];
    }
    if (name >= 'A' && name <= 'Z') {
      ++at_;
      return &statics_->value[name - 'A'];
    }
    return nullptr;
  }

  bool Binary(char op) {
    static constexpr std::string_view kBinary = "+-*/m&|^=><AO";
    if (kBinary.find(op) == std::string_view::npos) return false;
    const long long b = Pop();
    const long long a = Pop();
    long long result = 0;
    switch (op) {
      case '+':
        result = a + b;
        break;
      case '-':
        result = a - b;
        break;
      case '*':
        result = a * b;
        break;
      case '/':
        result = b == 0 ? 0 : a / b;
        break;
      case 'm':
        result = b == 0 ? 0 : a % b;
        break;
      case '&':
        result = a & b;
        break;
      case '|':
        result = a | b;
        break;
      case '^':
        result = a ^ b;
        break;
      case '=':
        result = a == b;
        break;
      case '>':
        result = a > b;
        break;
      case '<':
        result = a < b;
        break;
      case 'A':
        result = a != 0 && b != 0;
        break;
      case 'O':
        result = a != 0 || b != 0;
        break;
      default:
        break;
    }
    Push(Wrap(result));
    return true;
  }

  // [[:]flags][width[.precision]] and a conversion d o x X s, from the
  // byte after the '%'; an incomplete one gives nothing, and the text goes
  // on at the byte it stopped at. The printf format is built again of the
  // flags that conversion takes.
  void Format() {
    bool left = false, sign = false, space = false, alternate = false, zero = false;
    bool dash_is_flag = Peek() == ':';
    if (dash_is_flag) ++at_;
    for (;; ++at_) {
      const char c = Peek();
      if (c == '#') {
        alternate = true;
      } else if (c == ' ') {
        space = true;
      } else if (c == '-' && dash_is_flag) {
        left = true;
      } else if (c == '+' && dash_is_flag) {
        sign = true;
      } else {
        break;
      }
      dash_is_flag = true;
    }
    while (Peek() == '0') {
      zero = true;
      ++at_;
    }
    const auto number = [this] {
      int value = 0;
      while (IsDigit(Peek())) value = std::min(value * 10 + (text_[at_++] - '0'), kMaxFieldWidth);
      return value;
    };
    const int width = number();
    int precision = -1;
    if (Peek() == '.') {
      ++at_;
      precision = number();
    }
    const char conversion = Peek();
    if (conversion == '\0' || std::string_view("doxXs").find(conversion) == std::string_view::npos)
      return;
    ++at_;
    const bool is_string = conversion == 's';
    const bool is_signed = conversion == 'd';
    std::string format = "%";
    if (left) format += '-';
    if (sign && is_signed) format += '+';
    if (space && is_signed) format += ' ';
    if (alternate && !is_string && !is_signed) format += '#';
    if (zero && !is_string) format += '0';
    if (width > 0) format += std::to_string(width);
    if (precision >= 0) format += '.' + std::to_string(precision);
    format += conversion;

    char buffer[2 * kMaxFieldWidth + 16];
    const int value = Pop();
    int length = 0;
    // NOLINTBEGIN(clang-diagnostic-format-nonliteral): built above of checked parts.
    if (is_signed) {
      length = std::snprintf(buffer, sizeof buffer, format.c_str(), value);
    } else if (is_string) {
      length = std::snprintf(buffer, sizeof buffer, format.c_str(), "");
    } else {
      length =
          std::snprintf(buffer, sizeof buffer, format.c_str(), static_cast<unsigned int>(value));
    }
    // NOLINTEND(clang-diagnostic-format-nonliteral)
    if (length > 0)
      Emit(std::string_view(buffer, std::min<std::size_t>(length, sizeof buffer - 1)));
  }

  // Moves past the %e (when `stop_at_else`) or %; that closes the current
  // level of %? ... %;, past nested levels.
  void SkipTo(bool stop_at_else) {
    int nesting = 0;
    while (More()) {
      if (text_[at_++] != '%' || !More()) continue;
      const char op = text_[at_++];
      if (op == '?') {
        ++nesting;
      } else if (op == ';') {
        if (nesting == 0) return;
        --nesting;
      } else if (op == 'e' && stop_at_else && nesting == 0) {
        return;
      } else if (op == '\'' && More()) {
        ++at_;  // a character constant may be a '%'
      }
    }
  }
  std::string_view text_;
  std::size_t at_ = 0;
  std::array<int, kParameterCount> parameters_{};
  bool incremented_ = false;
  std::array<int, 26> dynamic_{};
  TerminfoVariables* statics_;
  std::array<int, kStackDepth> stack_{};
  std::size_t depth_ = 0;
  std::string out_;
};

}  // namespace

std::string ExpandParameters(std::string_view capability, std::span<const int> parameters,
                             TerminfoVariables* variables) {
  return Expansion(capability, parameters, variables).Run();
}

}  // namespace terminal
