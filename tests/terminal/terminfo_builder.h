// Compiled terminfo entries for tests, laid out by hand after term(5): the
// 12-byte header (magic 0432 with 16-bit numbers, 01036 with 32-bit ones),
// names, booleans, the pad byte to an even offset, numbers, string offsets,
// string table, then, when any extended capability is given, the extended
// section (10-byte header, booleans, pad, numbers, string offsets, name
// offsets, then the values and the names in one table).
#ifndef VOCERAL_TESTS_TERMINAL_TERMINFO_BUILDER_H_
#define VOCERAL_TESTS_TERMINAL_TERMINFO_BUILDER_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace terminal {

class TerminfoBuilder {
 public:
  explicit TerminfoBuilder(bool wide_numbers = false) : wide_numbers_(wide_numbers) {}

  TerminfoBuilder& Names(std::string names) {
    names_ = std::move(names);
    return *this;
  }
  TerminfoBuilder& Boolean(std::size_t index, std::uint8_t value = 1) {
    if (booleans_.size() <= index) booleans_.resize(index + 1, 0);
    booleans_[index] = value;
    return *this;
  }
  TerminfoBuilder& Number(std::size_t index, int value) {
    if (numbers_.size() <= index) numbers_.resize(index + 1, -1);
    numbers_[index] = value;
    return *this;
  }
  // The string at standard position `index`.
  TerminfoBuilder& String(std::size_t index, std::string value) {
    Slot(index) = {std::move(value), std::nullopt};
    return *this;
  }
  // A raw offset at standard position `index` (-1 absent, -2 cancelled, or
  // one out of range).
  TerminfoBuilder& Offset(std::size_t index, int offset) {
    Slot(index) = {"", offset};
    return *this;
  }
  // Bytes at the end of the string table with no NUL after them, and the
  // offset of position `index` pointing at them.
  TerminfoBuilder& Unterminated(std::size_t index, std::string bytes) {
    unterminated_ = {index, std::move(bytes)};
    return *this;
  }

  TerminfoBuilder& ExtendedBoolean(std::string name) {
    extended_booleans_.push_back(std::move(name));
    return *this;
  }
  TerminfoBuilder& ExtendedNumber(std::string name, int value) {
    extended_numbers_.push_back({std::move(name), value});
    return *this;
  }
  TerminfoBuilder& ExtendedString(std::string name, std::string value) {
    extended_strings_.push_back({std::move(name), std::move(value), std::nullopt, std::nullopt});
    return *this;
  }
  // An extended string with a raw value offset and, when given, a raw name
  // offset.
  TerminfoBuilder& ExtendedOffset(std::string name, int offset,
                                  std::optional<int> name_offset = std::nullopt) {
    extended_strings_.push_back({std::move(name), "", offset, name_offset});
    return *this;
  }

  // Where the standard string table ends in Build()'s bytes.
  std::size_t StandardSize() const { return Standard().size(); }

  std::string Build() const {
    std::string out = Standard();
    if (extended_booleans_.empty() && extended_numbers_.empty() && extended_strings_.empty())
      return out;
    if (out.size() % 2) out.push_back('\0');

    std::string values;
    std::vector<int> value_offsets;
    std::size_t present = 0;
    for (const ExtendedStringSlot& s : extended_strings_) {
      if (s.raw_offset) {
        value_offsets.push_back(*s.raw_offset);
        continue;
      }
      value_offsets.push_back(static_cast<int>(values.size()));
      values += s.value + '\0';
      ++present;
    }
    std::string names;
    std::vector<int> name_offsets;
    const auto add_name = [&](const std::string& name, std::optional<int> raw) {
      name_offsets.push_back(raw ? *raw : static_cast<int>(names.size()));
      names += name + '\0';
    };
    for (const std::string& name : extended_booleans_) add_name(name, std::nullopt);
    for (const auto& [name, value] : extended_numbers_) add_name(name, std::nullopt);
    for (const ExtendedStringSlot& s : extended_strings_) add_name(s.name, s.raw_name_offset);

    const std::size_t name_count = name_offsets.size();
    Put16(&out, static_cast<int>(extended_booleans_.size()));
    Put16(&out, static_cast<int>(extended_numbers_.size()));
    Put16(&out, static_cast<int>(extended_strings_.size()));
    Put16(&out, static_cast<int>(present + name_count));
    Put16(&out, static_cast<int>(values.size() + names.size()));
    out.append(extended_booleans_.size(), '\1');
    if (out.size() % 2) out.push_back('\0');
    for (const auto& [name, value] : extended_numbers_) PutNumber(&out, value);
    for (const int offset : value_offsets) Put16(&out, offset);
    for (const int offset : name_offsets) Put16(&out, offset);
    return out + values + names;
  }

 private:
  struct StringSlot {
    std::string value;
    std::optional<int> raw_offset;
  };
  struct ExtendedStringSlot {
    std::string name;
    std::string value;
    std::optional<int> raw_offset;
    std::optional<int> raw_name_offset;
  };

  StringSlot& Slot(std::size_t index) {
    if (strings_.size() <= index) strings_.resize(index + 1, {"", -1});
    return strings_[index];
  }

  static void Put16(std::string* out, int value) {
    const auto bits = static_cast<std::uint16_t>(value);
    out->push_back(static_cast<char>(bits & 0xFF));
    out->push_back(static_cast<char>(bits >> 8));
  }
  void PutNumber(std::string* out, int value) const {
    const auto bits = static_cast<std::uint32_t>(value);
    for (int byte = 0; byte < (wide_numbers_ ? 4 : 2); ++byte)
      out->push_back(static_cast<char>(bits >> (8 * byte) & 0xFF));
  }

  std::string Standard() const {
    std::string table;
    std::vector<int> offsets;
    for (const StringSlot& s : strings_) {
      if (s.raw_offset) {
        offsets.push_back(*s.raw_offset);
        continue;
      }
      offsets.push_back(static_cast<int>(table.size()));
      table += s.value + '\0';
    }
    if (unterminated_) {
      if (offsets.size() <= unterminated_->first) offsets.resize(unterminated_->first + 1, -1);
      offsets[unterminated_->first] = static_cast<int>(table.size());
      table += unterminated_->second;
    }
    std::string out;
    Put16(&out, wide_numbers_ ? 01036 : 0432);
    Put16(&out, static_cast<int>(names_.size() + 1));
    Put16(&out, static_cast<int>(booleans_.size()));
    Put16(&out, static_cast<int>(numbers_.size()));
    Put16(&out, static_cast<int>(offsets.size()));
    Put16(&out, static_cast<int>(table.size()));
    out += names_ + '\0';
    for (const std::uint8_t b : booleans_) out.push_back(static_cast<char>(b));
    if (out.size() % 2) out.push_back('\0');
    for (const int n : numbers_) PutNumber(&out, n);
    for (const int offset : offsets) Put16(&out, offset);
    return out + table;
  }

  bool wide_numbers_;
  std::string names_ = "test|a test terminal";
  std::vector<std::uint8_t> booleans_;
  std::vector<int> numbers_;
  std::vector<StringSlot> strings_;
  std::optional<std::pair<std::size_t, std::string>> unterminated_;
  std::vector<std::string> extended_booleans_;
  std::vector<std::pair<std::string, int>> extended_numbers_;
  std::vector<ExtendedStringSlot> extended_strings_;
};

}  // namespace terminal

#endif  // VOCERAL_TESTS_TERMINAL_TERMINFO_BUILDER_H_
