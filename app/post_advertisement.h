// Composition of the advertisement message and its posting: the header
// fields from the configuration and the clock, the lines of the
// advertisement text file, then the tear line and the origin line.
#ifndef VOCERAL_APP_POST_ADVERTISEMENT_H_
#define VOCERAL_APP_POST_ADVERTISEMENT_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/config_record.h"
#include "app/run_state.h"
#include "platform/env.h"
#include "posting/message.h"
#include "posting/message_base.h"

namespace app {

// At most this many lines of the advertisement file are taken, each cut to
// kMaxLineText characters.
inline constexpr int kMaxAdvertisementLines = 98;
inline constexpr std::size_t kMaxLineText = 79;

// The identification of the posting program, stored with the message.
inline constexpr char kProgramId[] = "Kavrix 4.1";
inline constexpr char kTearLine[] = "--- Voceral v2.0";
inline constexpr char kOriginText[] = ">>> Voceral v2.0 By Zarko Velun <<<";
// The board's own origin text, in place of kOriginText.
inline constexpr char kOriginVariable[] = "VOCERAL_ORIGIN";
// The longest origin line (FTS-0004): its text is cut to fit.
inline constexpr std::size_t kMaxOriginLine = 79;
inline constexpr std::uint8_t kAdvertisementAttributes = 96;  // bits 5 and 6

inline constexpr char kPostedLine[] = "\xFE Publicidad agregada con Exito!";
inline constexpr char kPostFailedLine[] = "\xFE Error al agregar la publicidad!";

// Fills the header fields of the message: names, subject and board from
// `config`, date "MM-DD-YY" and time "HH:MM" from `now`, origin and
// destination both the sender's own address, attributes 96.
void FillHeader(const ConfigRecord& config, const platform::DateTime& now,
                posting::Message& message);

// The variable that, set to "1", has a Hudson posting carry the character
// set kludge line (posting::Message::charset_kludge).
inline constexpr char kCharsetKludgeVariable[] = "VOCERAL_CHRS";

// Reads the text file `name` and returns its lines (at most 98): the lines
// of DecodeAdvertisement (app/advertisement_text.h) with the host's line-end
// rule, read in `charset` (empty: the automatic rule). Nothing after the
// 98th line is read. An open, read or close failure raises FatalIoError.
std::vector<std::string> ReadAdvertisementLines(platform::Env& env, std::string_view name,
                                                std::string_view charset = {});
// The same from the file opened already; it is closed (a failure is fatal).
std::vector<std::string> ReadAdvertisementLines(platform::Env& env,
                                                std::unique_ptr<platform::File> file,
                                                std::string_view charset = {});

// " * Origin: " text " (zone:net/node)", each number the full 16-bit value
// in decimal; the text (code page 437) is cut, and the spaces that end it
// then dropped, so that the line is at most kMaxOriginLine characters.
std::string OriginLine(const ConfigRecord& config, std::string_view text = kOriginText);

// The origin's text: the value of VOCERAL_ORIGIN without its leading and
// trailing spaces, converted as an advertisement is (UTF-8 to code page 437,
// app/advertisement_text.h), each control byte (below 32, and 127) as "?";
// kOriginText when the variable is unset or holds only spaces.
std::string OriginText(platform::Env& env);

// The message of the advertisement `lines`: header at `now`, the
// identification, the lines, the tear and origin lines (the origin's text
// OriginText; no MSGID serial, no character set kludge: the posting adds
// them).
posting::Message ComposeMessage(platform::Env& env, const ConfigRecord& config,
                                const platform::DateTime& now, std::vector<std::string> lines);
// The whole message: header (clock read once, now), the identification,
// the advertisement lines, the tear and origin lines (OriginText).
posting::Message ComposeAdvertisement(platform::Env& env, const ConfigRecord& config);
// The same with the advertisement file opened already (the run opened it to
// test that it exists), read in `charset`; it is read and closed.
posting::Message ComposeAdvertisement(platform::Env& env, const ConfigRecord& config,
                                      std::unique_ptr<platform::File> ad_file,
                                      std::string_view charset = {});

// Composes the message from the open advertisement file (in
// run.ad_charset), gives it its MSGID serial when the base stores one
// (AllocateMsgIdSerial) and the character set kludge when
// kCharsetKludgeVariable is "1", and posts it into the base at
// config.BaseDir (formats::OpenMessageBase). Failures of the
// advertisement file are fatal (FatalIoError) and leave nothing posted.
// Nothing follows the posting's return in here, no check point in
// particular: a termination request held back during the update is still
// pending when this returns, and the caller records the posting
// (PostingResultLine, the stored schedule) before it acts on it.
posting::PostResult PostAdvertisement(RunState& run, std::unique_ptr<platform::File> ad_file,
                                      posting::PostingRecord* record);

// The line that tells the posting's result: kPostedLine for status
// posting::kPosted, kPostFailedLine for any other.
std::string_view PostingResultLine(std::uint16_t status);

}  // namespace app

#endif  // VOCERAL_APP_POST_ADVERTISEMENT_H_
