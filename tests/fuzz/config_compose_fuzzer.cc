// A posting run's work up to the posting, on arbitrary input: VOCERAL.CFG of any
// length, an advertisement file of any bytes, and a run date. Loads the
// configuration, makes the schedule decision, composes the message line
// table and stores the schedule state.
//
// Invariants: a configuration shorter than 670 bytes fails with 100 and
// nothing else fails; the schedule decision equals a plain 16-bit reading of
// the rules; the table holds exactly the advertisement's lines by the DOS text
// rules, then the tear and origin lines, at most 100 entries, each at most 80
// bytes and ending in CR; the stored file is the loaded 670 bytes with only
// the two schedule fields changed.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/advertisement_text.h"
#include "app/config_record.h"
#include "app/post_advertisement.h"
#include "app/run.h"
#include "app/schedule.h"
#include "fuzz_check.h"
#include "platform/dos_error.h"
#include "testing/mem_env.h"

namespace {

constexpr std::size_t kConfigSize = app::ConfigRecord::kSize;

std::uint16_t Word(std::string_view bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[offset]) |
                                    static_cast<std::uint8_t>(bytes[offset + 1]) << 8);
}

// Day of the year counted month by month.
std::uint16_t ReferenceDayOfYear(unsigned year, unsigned month, unsigned day) {
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const unsigned lengths[] = {31, leap ? 29u : 28u, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  unsigned before = 0;
  for (unsigned m = 1; m < month; ++m) before += lengths[m - 1];
  return static_cast<std::uint16_t>(before + day);
}

// The schedule rules in 16-bit unsigned arithmetic; a year before LastYear is due.
bool ReferenceDue(const app::RunDate& date, std::uint16_t last_year, std::uint16_t last_day,
                  std::uint16_t interval) {
  const std::uint16_t threshold = static_cast<std::uint16_t>(last_day + interval);
  const std::uint16_t today = ReferenceDayOfYear(date.year, date.month, date.day);
  // A real last day later in this year than today: the clock was wrong then.
  if (date.year == last_year) return (last_day > today && last_day <= 366) || today >= threshold;
  if (date.year < last_year) return true;
  std::uint16_t sum = 0;
  for (unsigned y = last_year; y < date.year; ++y) {
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    sum = static_cast<std::uint16_t>(sum + (leap ? 366 : 365));
  }
  sum = static_cast<std::uint16_t>(sum + today);
  return sum >= threshold;
}

// The part of `text` that holds its first 98 lines (line ends as
// ReferenceLines takes them), and the length of its longest line.
std::string_view First98Lines(std::string_view text, bool lone_lf_ends_line, std::size_t* longest) {
  *longest = 0;
  std::size_t at = 0;
  for (int line = 0; line < 98 && at < text.size(); ++line) {
    const std::size_t end =
        std::min(text.find_first_of(lone_lf_ends_line ? "\r\n" : "\r", at), text.size());
    *longest = std::max(*longest, end - at);
    at = end + 1;
    if (end < text.size() && text[end] == '\r' && at < text.size() && text[at] == '\n') ++at;
  }
  return text.substr(0, std::min(at, text.size()));
}

// The advertisement's lines: CR ends a line and one LF after it is skipped
// (where the host says so, a lone LF ends a line too), Ctrl-Z ends the text,
// a last line without a line end counts, 79 bytes per line, 98 lines at most.
std::vector<std::string> ReferenceLines(std::string_view text, bool lone_lf_ends_line) {
  text = text.substr(0, std::min(text.find('\x1A'), text.size()));
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (lines.size() < 98 && at < text.size()) {
    const std::size_t end =
        std::min(text.find_first_of(lone_lf_ends_line ? "\r\n" : "\r", at), text.size());
    lines.emplace_back(text.substr(at, std::min<std::size_t>(end - at, 79)));
    at = end;
    if (at < text.size()) {
      const bool cr = text[at] == '\r';
      ++at;
      if (cr && at < text.size() && text[at] == '\n') ++at;
    }
  }
  return lines;
}

constexpr std::string_view kAdNames[] = {"AD.TXT", "ad.txt", "\\AD.TXT", "/Ad.Txt", "SUB\\AD.TXT"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  platform::DateTime now;
  now.year = input.ConsumeIntegral<std::uint16_t>();
  now.month = input.ConsumeIntegralInRange<std::uint16_t>(1, 12);
  now.day = input.ConsumeIntegralInRange<std::uint16_t>(1, 31);
  now.hour = input.ConsumeIntegralInRange<std::uint16_t>(0, 23);
  now.minute = input.ConsumeIntegralInRange<std::uint16_t>(0, 59);
  const unsigned ad_choice = input.ConsumeIntegralInRange<unsigned>(0, std::size(kAdNames));
  const bool lone_lf_ends_line = input.ConsumeBool();
  std::string config_bytes = input.ConsumeRandomLengthString(2 * kConfigSize);
  const std::string ad_bytes = input.ConsumeRemainingBytesAsString();

  // Most inputs name the advertisement file that exists; the others keep the
  // fuzzed name.
  if (ad_choice < std::size(kAdNames) && config_bytes.size() >= kConfigSize) {
    const std::string_view name = kAdNames[ad_choice];
    config_bytes[app::ConfigRecord::kAdFileOffset] = static_cast<char>(name.size());
    config_bytes.replace(app::ConfigRecord::kAdFileOffset + 1, name.size(), name);
  }

  test_doubles::MemEnv env;
  env.SetNow(now);
  env.SetLoneLineFeedEndsLine(lone_lf_ends_line);
  env.AddFile("/VOCERAL.CFG", config_bytes);
  env.AddFile("/AD.TXT", ad_bytes);
  env.AddFile("/SUB/AD.TXT", ad_bytes);

  app::ConfigRecord config;
  try {
    config = app::LoadConfig(env);
  } catch (const platform::FatalIoError& error) {
    FUZZ_REQUIRE(config_bytes.size() < kConfigSize);
    FUZZ_REQUIRE(error.code() == platform::kShortRead);
    return 0;
  }
  FUZZ_REQUIRE(config_bytes.size() >= kConfigSize);
  const std::array<std::uint8_t, kConfigSize> loaded = config.Encoded();
  FUZZ_REQUIRE(std::equal(loaded.begin(), loaded.end(),
                          reinterpret_cast<const std::uint8_t*>(config_bytes.data())));

  if (app::OpenIfExists(env, config.AdFile.view()) == nullptr) return 0;

  const app::RunDate date{now.year, now.month, now.day};
  const bool due = app::PostingDue(env.console(), date, config);
  FUZZ_REQUIRE(due == ReferenceDue(date, config.LastYear, config.LastDay, config.IntervalDays));
  const bool waiting_line = env.ConsoleOutput() == app::WaitingLine(config.IntervalDays) + "\n";
  FUZZ_REQUIRE(due ? env.ConsoleOutput().empty()
                   : (date.year == config.LastYear ? waiting_line : env.ConsoleOutput().empty()));

  // Composed whether due or not, so every configuration reaches it.
  const posting::Message message = app::ComposeAdvertisement(env, config);
  // A UTF-8 text is converted first (its own tests pin the conversion);
  // every other text is split byte for byte. UTF-8 is judged on what is
  // read: the first 98 lines, of a line longer than 79 four-byte characters
  // only what a line can hold (such texts are left to the reader's tests).
  const std::string_view before_eof =
      std::string_view(ad_bytes).substr(0, std::min(ad_bytes.find('\x1A'), ad_bytes.size()));
  std::size_t longest = 0;
  const std::string_view read = First98Lines(before_eof, lone_lf_ends_line, &longest);
  if (ad_choice < std::size(kAdNames) && longest <= 4 * 79 && !app::IsUtf8Advertisement(read)) {
    FUZZ_REQUIRE(message.text == ReferenceLines(ad_bytes, lone_lf_ends_line));
  }
  FUZZ_REQUIRE(message.text.size() <= 98);
  for (const std::string& line : message.text) {
    FUZZ_REQUIRE(line.size() <= 79 && line.find('\r') == std::string::npos);
  }
  FUZZ_REQUIRE(message.tear_line == app::kTearLine);
  FUZZ_REQUIRE(message.origin_line == app::OriginLine(config));
  FUZZ_REQUIRE(message.program_id == app::kProgramId);
  FUZZ_REQUIRE(message.to == config.ToName.view());
  FUZZ_REQUIRE(message.from == config.FromName.view());
  FUZZ_REQUIRE(message.subject == config.Subject.view());
  FUZZ_REQUIRE(message.board == config.Board);
  FUZZ_REQUIRE(message.dest.zone == config.Zone && message.orig == message.dest);
  FUZZ_REQUIRE(message.date.size() == 8 && message.time.size() == 5);

  // The schedule state after the attempt, stored back.
  app::SetPostedState(date, config);
  app::StoreConfig(env, config);
  const std::optional<std::string> stored = env.FileContents("/VOCERAL.CFG");
  FUZZ_REQUIRE(stored && stored->size() == kConfigSize);
  for (std::size_t i = 0; i < kConfigSize; ++i) {
    if (i >= app::ConfigRecord::kLastYearOffset && i < app::ConfigRecord::kZoneOffset) continue;
    FUZZ_REQUIRE((*stored)[i] == config_bytes[i]);
  }
  FUZZ_REQUIRE(Word(*stored, app::ConfigRecord::kLastYearOffset) == now.year);
  FUZZ_REQUIRE(Word(*stored, app::ConfigRecord::kLastDayOffset) ==
               ReferenceDayOfYear(now.year, now.month, now.day));
  return 0;
}
