#include "terminal/terminfo_entry.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace terminal {
namespace {

inline constexpr int kLegacyMagic = 0432;           // numbers are 16-bit
inline constexpr int kExtendedNumberMagic = 01036;  // numbers are 32-bit
inline constexpr std::size_t kHeaderSize = 12;
inline constexpr std::size_t kExtendedHeaderSize = 10;
inline constexpr std::size_t kOffsetSize = 2;
inline constexpr std::size_t kLegacyNumberSize = 2;
inline constexpr std::size_t kExtendedNumberSize = 4;

// Positions among the standard booleans.
inline constexpr std::size_t kGenericBoolean = 6;   // "gn"
inline constexpr std::size_t kHardcopyBoolean = 7;  // "hc"

// The standard string capabilities this reader knows, each with its index
// among an entry's string offsets. The indices follow the standard order of
// the string capabilities in compiled entries (the order of the capability
// list terminfo(5) describes, which term(5) says the sections follow: 0 is
// "cbt", 1 "bel", 2 "cr", 3 "csr", ...). Those the terminal's set-up asks
// for (terminal_caps.cc) and "cup", ordered by index.
struct StandardString {
  std::string_view name;
  std::size_t index;
};
inline constexpr StandardString kStandardStrings[] = {
    {"clear", 5},  {"cup", 10},   {"sgr0", 39},  {"kdch1", 59}, {"kcud1", 61}, {"kf1", 66},
    {"kf10", 67},  {"kf2", 68},   {"kf3", 69},   {"kf4", 70},   {"kf5", 71},   {"kf6", 72},
    {"kf7", 73},   {"kf8", 74},   {"kf9", 75},   {"khome", 76}, {"kich1", 77}, {"kcub1", 79},
    {"knp", 81},   {"kpp", 82},   {"kcuf1", 83}, {"kcuu1", 87}, {"kb2", 141},  {"kcbt", 148},
    {"smam", 151}, {"rmam", 152}, {"kend", 164}, {"kent", 165}, {"kDC", 191},  {"kEND", 194},
    {"kHOM", 199}, {"kIC", 200},  {"kLFT", 201}, {"kRIT", 210}, {"kf11", 216}, {"kf12", 217},
};

// A boolean byte that says "true"; 0 is false and 0376 (-2) cancelled.
inline constexpr char kTrue = 1;

// Bounds-checked little-endian reads of `data`.
class Bytes {
 public:
  explicit Bytes(std::string_view data) : data_(data) {}

  std::size_t size() const { return data_.size(); }
  bool Holds(std::size_t at, std::size_t length) const {
    return at <= data_.size() && length <= data_.size() - at;
  }
  // The signed 16-bit integer at `at`; nullopt past the end.
  std::optional<int> Int16(std::size_t at) const {
    if (!Holds(at, 2)) return std::nullopt;
    const auto low = static_cast<unsigned char>(data_[at]);
    const auto high = static_cast<unsigned char>(data_[at + 1]);
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(low | high << 8));
  }
  // The string offset at `at`, -1 (absent) past the end.
  int Offset(std::size_t at) const { return Int16(at).value_or(-1); }
  std::string_view Slice(std::size_t at, std::size_t length) const {
    return data_.substr(at, length);
  }

 private:
  std::string_view data_;
};

// The NUL-ended value at `offset` of `table`; nullopt for a negative offset
// (absent, cancelled), one past the table, or a value without its NUL.
std::optional<std::string_view> TableString(std::string_view table, int offset) {
  if (offset < 0 || static_cast<std::size_t>(offset) >= table.size()) return std::nullopt;
  const std::size_t end = table.find('\0', static_cast<std::size_t>(offset));
  if (end == std::string_view::npos) return std::nullopt;
  return table.substr(static_cast<std::size_t>(offset), end - static_cast<std::size_t>(offset));
}

std::size_t Even(std::size_t at) { return at + (at & 1); }

// Reads the counts of a header: `count` 16-bit integers from `at`, each
// non-negative; nullopt otherwise.
template <std::size_t count>
std::optional<std::array<std::size_t, count>> Counts(const Bytes& bytes, std::size_t at) {
  std::array<std::size_t, count> counts{};
  for (std::size_t i = 0; i < count; ++i) {
    const std::optional<int> value = bytes.Int16(at + 2 * i);
    if (!value || *value < 0) return std::nullopt;
    counts[i] = static_cast<std::size_t>(*value);
  }
  return counts;
}

// Lays out consecutive sections, failing once one does not fit.
class Layout {
 public:
  Layout(const Bytes& bytes, std::size_t at) : bytes_(bytes), at_(at) {}
  // The start of a section of `length` bytes, and moves past it.
  std::optional<std::size_t> Take(std::size_t length) {
    if (!bytes_.Holds(at_, length)) return std::nullopt;
    const std::size_t start = at_;
    at_ += length;
    return start;
  }
  // Moves past the zero byte that puts the next section at an even offset.
  bool AlignEven() { return !(at_ & 1) || Take(1).has_value(); }
  std::size_t at() const { return at_; }

 private:
  const Bytes& bytes_;
  std::size_t at_;
};

// The extended section at `at` into `entry`; false when it is cut short or
// its counts are negative.
bool ReadExtended(const Bytes& bytes, std::size_t at, std::size_t number_size,
                  TerminfoEntry* entry) {
  // 0 booleans, 2 numbers, 4 strings, 6 items in the table, 8 table size.
  const auto counts = Counts<5>(bytes, at);
  if (!counts) return false;
  // The count of items (the values present and the names) follows from the rest.
  [[maybe_unused]] const auto [booleans, numbers, strings, items, table_size] = *counts;
  Layout layout(bytes, at + kExtendedHeaderSize);
  std::optional<std::size_t> offsets;
  std::optional<std::size_t> names;
  std::optional<std::size_t> table;
  if (!layout.Take(booleans) || !layout.AlignEven() || !layout.Take(numbers * number_size) ||
      !(offsets = layout.Take(strings * kOffsetSize)) ||
      !(names = layout.Take((booleans + numbers + strings) * kOffsetSize)) ||
      !(table = layout.Take(table_size))) {
    return false;
  }
  const std::string_view values = bytes.Slice(*table, table_size);
  std::vector<std::optional<std::string_view>> found(strings);
  // The names follow the last value.
  std::size_t names_start = 0;
  for (std::size_t i = 0; i < strings; ++i) {
    found[i] = TableString(values, bytes.Offset(*offsets + kOffsetSize * i));
    if (const auto& value = found[i]) {
      names_start = std::max(
          names_start, static_cast<std::size_t>(value->data() - values.data()) + value->size() + 1);
    }
  }
  const std::string_view name_table = values.substr(names_start);
  for (std::size_t i = 0; i < strings; ++i) {
    const auto name =
        TableString(name_table, bytes.Offset(*names + kOffsetSize * (booleans + numbers + i)));
    if (found[i] && name && !name->empty()) entry->strings.emplace(*name, *found[i]);
  }
  return true;
}

}  // namespace

std::optional<TerminfoEntry> ParseTerminfoEntry(std::string_view file) {
  const Bytes bytes(file);
  const std::optional<int> magic = bytes.Int16(0);
  if (!magic || (*magic != kLegacyMagic && *magic != kExtendedNumberMagic)) return std::nullopt;
  const std::size_t number_size = *magic == kLegacyMagic ? kLegacyNumberSize : kExtendedNumberSize;
  // 2 names size, 4 booleans, 6 numbers, 8 string offsets, 10 table size.
  const auto counts = Counts<5>(bytes, 2);
  if (!counts) return std::nullopt;
  const auto [names_size, booleans, numbers, strings, table_size] = *counts;

  Layout layout(bytes, kHeaderSize);
  std::optional<std::size_t> flags;
  std::optional<std::size_t> offsets;
  std::optional<std::size_t> table;
  if (!layout.Take(names_size) || !(flags = layout.Take(booleans)) || !layout.AlignEven() ||
      !layout.Take(numbers * number_size) || !(offsets = layout.Take(strings * kOffsetSize)) ||
      !(table = layout.Take(table_size))) {
    return std::nullopt;
  }

  TerminfoEntry entry;
  const std::string_view flag_bytes = bytes.Slice(*flags, booleans);
  const auto flag = [flag_bytes](std::size_t index) {
    return index < flag_bytes.size() && flag_bytes[index] == kTrue;
  };
  entry.generic = flag(kGenericBoolean);
  entry.hardcopy = flag(kHardcopyBoolean);
  const std::string_view values = bytes.Slice(*table, table_size);
  for (const StandardString& standard : kStandardStrings) {
    if (standard.index >= strings) break;
    if (const auto value =
            TableString(values, bytes.Offset(*offsets + kOffsetSize * standard.index))) {
      entry.strings.emplace(standard.name, *value);
    }
  }

  const std::size_t extended = Even(layout.at());
  if (bytes.Holds(extended, kExtendedHeaderSize) &&
      !ReadExtended(bytes, extended, number_size, &entry)) {
    return std::nullopt;
  }
  return entry;
}

}  // namespace terminal
