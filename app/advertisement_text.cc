#include "app/advertisement_text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "app/failure_report.h"
#include "platform/cp437.h"
#include "platform/dos_error.h"

namespace app {
namespace {

constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';
constexpr char kEndOfFile = '\x1A';  // Ctrl-Z
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// More bytes than any kMaxAdvertisementLineText characters take in UTF-8
// (four bytes each), with room for an incomplete character cut off.
constexpr std::size_t kMaxLineBytes = kMaxAdvertisementLineText * 4 + 8;

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

std::size_t SequenceLength(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

// Drops a multi-byte character that the end of `kept` cuts short.
void DropCutCharacter(std::string& kept) {
  for (std::size_t back = 1; back <= 4 && back <= kept.size(); ++back) {
    const auto c = static_cast<unsigned char>(kept[kept.size() - back]);
    if (IsContinuation(c)) continue;
    if (SequenceLength(c) > back) kept.resize(kept.size() - back);
    return;
  }
}

}  // namespace

bool IsUtf8Advertisement(std::string_view text) {
  // The mark says what the file is, whatever follows it: a malformed byte
  // after it becomes "?" (FoldUtf8ToCp437).
  if (text.starts_with(kByteOrderMark)) return true;
  bool multi_byte = false;
  for (std::string_view rest = text; !rest.empty();) {
    if (static_cast<unsigned char>(rest[0]) < 0x80) {
      rest.remove_prefix(1);
      continue;
    }
    char32_t code_point = 0;
    std::size_t used = 0;
    if (platform::DecodeUtf8Step(rest, &code_point, &used) != platform::Utf8Step::kChar) {
      return false;
    }
    multi_byte = true;
    rest.remove_prefix(used);
  }
  return multi_byte;
}

std::vector<std::string> DecodeAdvertisement(std::string_view bytes,
                                             bool lone_line_feed_ends_line) {
  std::string_view text = bytes.substr(0, bytes.find(kEndOfFile));
  const bool utf8 = IsUtf8Advertisement(text);
  if (utf8 && text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());

  std::vector<std::string> lines;
  lines.reserve(kMaxAdvertisementLineCount);
  std::size_t pos = 0;
  while (lines.size() < kMaxAdvertisementLineCount && pos < text.size()) {
    std::size_t stop = pos;
    while (stop < text.size() && text[stop] != kCarriageReturn &&
           !(lone_line_feed_ends_line && text[stop] == kLineFeed)) {
      ++stop;
    }
    const std::string_view raw = text.substr(pos, stop - pos);
    std::string line = utf8 ? platform::FoldUtf8ToCp437(raw) : std::string(raw);
    if (line.size() > kMaxAdvertisementLineText) line.resize(kMaxAdvertisementLineText);
    lines.push_back(std::move(line));
    pos = stop;
    if (pos < text.size() && text[pos++] == kCarriageReturn && pos < text.size() &&
        text[pos] == kLineFeed) {
      ++pos;
    }
  }
  return lines;
}

std::string ReadAdvertisementText(platform::Env& env, platform::File& file,
                                  bool lone_line_feed_ends_line) {
  std::string kept;
  std::size_t line_bytes = 0;
  bool skipping = false;  // the rest of an over-long line
  bool after_carriage_return = false;
  std::size_t lines_ended = 0;
  // Holds a whole advertisement of 98 ordinary lines, so one read brings it.
  std::array<std::uint8_t, 16 * 1024> buffer;
  for (;;) {
    env.PollTermination();
    std::size_t got = 0;
    platform::CheckIo(file.Read(buffer, &got));
    if (got == 0) return kept;
    const std::string_view block(reinterpret_cast<const char*>(buffer.data()),
                                 std::min(got, buffer.size()));
    kept.reserve(kept.size() + block.size());  // the most this block can add
    for (std::size_t i = 0; i < block.size();) {
      const char c = block[i];
      if (c == kEndOfFile) return kept;
      const bool line_feed_of_a_pair = after_carriage_return && c == kLineFeed;
      after_carriage_return = c == kCarriageReturn;
      if (c == kCarriageReturn || (lone_line_feed_ends_line && c == kLineFeed)) {
        kept += c;
        ++i;
        if (line_feed_of_a_pair) continue;  // the end of the line counted at its CR
        line_bytes = 0;
        skipping = false;
        if (++lines_ended == kMaxAdvertisementLineCount) return kept;
        continue;
      }
      if (line_feed_of_a_pair) {
        kept += c;  // part of the line end before
        ++i;
        continue;
      }
      // A run of the line's own characters, taken at once: it ends at the
      // next byte that ends a line or the text.
      const std::size_t start = i;
      while (i < block.size() && block[i] != kCarriageReturn && block[i] != kEndOfFile &&
             !(lone_line_feed_ends_line && block[i] == kLineFeed)) {
        ++i;
      }
      if (skipping) continue;
      const std::size_t run = i - start;
      const std::size_t taken = std::min(run, kMaxLineBytes - line_bytes);
      kept.append(block.substr(start, taken));
      line_bytes += taken;
      if (taken < run) {
        DropCutCharacter(kept);
        skipping = true;
      }
    }
  }
}

}  // namespace app
