#include "app/advertisement_text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "app/failure_report.h"
#include "platform/charset_to_utf8.h"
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

// Whether text follows a line end: `rest` is what the block read holds
// after it, the file is read on when that is too little to tell.
bool TextFollows(platform::File& file, std::string_view rest, bool after_carriage_return) {
  std::string next(rest.substr(0, 2));
  if (next.size() < 2) {
    std::array<std::uint8_t, 2> more{};
    std::size_t got = 0;
    platform::CheckIo(file.Read(std::span(more).first(2 - next.size()), &got));
    next.append(reinterpret_cast<const char*>(more.data()), std::min(got, more.size()));
  }
  if (after_carriage_return && next.starts_with(kLineFeed)) next.erase(0, 1);
  return !next.empty() && next[0] != kEndOfFile;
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

std::optional<std::string> CheckAdCharset(std::string_view name) {
  if (platform::IsCp437CharsetName(name)) return std::nullopt;
  // The bytes the line and text ends are found by, and some letters.
  constexpr std::string_view kProbe = "Az09 \r\n\x1A";
  std::string converted;
  if (platform::ConvertToUtf8(name, kProbe, &converted) != platform::kOk) {
    return "juego de caracteres desconocido: " + std::string(name);
  }
  if (converted != kProbe) {
    return "juego de caracteres que no conserva ASCII: " + std::string(name);
  }
  return std::nullopt;
}

std::vector<std::string> DecodeAdvertisement(std::string_view bytes, bool lone_line_feed_ends_line,
                                             std::string_view charset, AdvertisementNotes* notes) {
  AdvertisementNotes noted;
  std::string_view text = bytes.substr(0, bytes.find(kEndOfFile));
  std::string converted;
  bool utf8 = false;
  if (charset.empty()) {
    utf8 = IsUtf8Advertisement(text);
  } else if (!platform::IsCp437CharsetName(charset)) {
    // Checked by CheckAdCharset; a set the host then refuses reads as code
    // page 437.
    utf8 = platform::ConvertToUtf8(charset, text, &converted) == platform::kOk;
    if (utf8) text = converted;
  }
  if (utf8 && text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  noted.utf8 = utf8;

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
    LineNote note;
    note.line = lines.size() + 1;
    std::string line = utf8 ? platform::FoldUtf8ToCp437(raw, &note.fold) : std::string(raw);
    if (!utf8 && charset.empty() && noted.first_high_byte_line == 0 &&
        std::any_of(raw.begin(), raw.end(), [](char c) { return (c & 0x80) != 0; })) {
      noted.first_high_byte_line = note.line;
    }
    if (line.size() > kMaxAdvertisementLineText) {
      line.resize(kMaxAdvertisementLineText);
      note.cut = true;
    }
    if (note.cut || note.fold.folded != 0 || note.fold.replaced != 0) noted.lines.push_back(note);
    lines.push_back(std::move(line));
    pos = stop;
    if (pos < text.size() && text[pos++] == kCarriageReturn && pos < text.size() &&
        text[pos] == kLineFeed) {
      ++pos;
    }
  }
  if (notes != nullptr) *notes = std::move(noted);
  return lines;
}

std::string ReadAdvertisementText(platform::Env& env, platform::File& file,
                                  bool lone_line_feed_ends_line, bool* more_lines) {
  if (more_lines != nullptr) *more_lines = false;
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
        if (++lines_ended == kMaxAdvertisementLineCount) {
          if (more_lines != nullptr) {
            *more_lines = TextFollows(file, block.substr(i), c == kCarriageReturn);
          }
          return kept;
        }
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
    // Fewer bytes than asked: the file ended (File::Read).
    if (got < buffer.size()) return kept;
  }
}

}  // namespace app
