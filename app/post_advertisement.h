// Composition of the advertisement message and its posting: the outgoing
// message record from the configuration and the clock, the message lines from
// the advertisement text file, then the tear line and the origin line.
#ifndef VOCERAL_APP_POST_ADVERTISEMENT_H_
#define VOCERAL_APP_POST_ADVERTISEMENT_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "app/config_record.h"
#include "app/run_state.h"
#include "hudson/records.h"
#include "platform/env.h"

namespace app {

// At most this many lines of the advertisement file are taken, each cut to
// kMaxLineText characters; every entry then ends in a carriage return.
inline constexpr int kMaxAdvertisementLines = 98;
inline constexpr std::size_t kMaxLineText = 79;

inline constexpr char kTearLine[] = "--- Voceral v2.0\r";
inline constexpr char kOriginPrefix[] = " * Origin: >>> Voceral v2.0 By Zarko Velun <<< (";
inline constexpr std::uint8_t kAdvertisementAttributes = 96;  // bits 5 and 6

inline constexpr char kPostedLine[] = "\xFE Publicidad agregada con Exito!";
inline constexpr char kPostFailedLine[] = "\xFE Error al agregar la publicidad!";

// Fills the header fields of the outgoing message record: names, subject and
// board from `config`, date "MM-DD-YY" and time "HH:MM" from `now`, origin and
// destination both the sender's own address (zones cut to their low 8 bits),
// attributes 96, replies and cost 0. message_number, first_block, block_count
// and times_read are left as they are.
void FillOutgoingHeader(const ConfigRecord& config, const platform::DateTime& now,
                        hudson::MsgHdrRecord& outgoing);

// Reads the DOS text file `name` into entries 1..n of `lines` and returns n
// (at most 98). A line ends at a carriage return, and one line feed right
// after it is skipped; a line feed alone is an ordinary character; byte 26
// (Ctrl-Z) ends the file; a last line without a line end counts. Each entry
// is the line's first 79 bytes followed by a carriage return. Nothing after
// the 98th line is read. An open, read or close failure raises FatalIoError.
std::uint8_t ReadAdvertisementLines(platform::Env& env, std::string_view name,
                                    hudson::MessageLines& lines);
// The same from the file opened already; it is closed (a failure is fatal).
std::uint8_t ReadAdvertisementLines(platform::Env& env, std::unique_ptr<platform::File> file,
                                    hudson::MessageLines& lines);

// " * Origin: >>> Voceral v2.0 By Zarko Velun <<< (zone:net/node)" and a
// carriage return, each number the full 16-bit value in decimal.
std::string OriginLine(const ConfigRecord& config);

// The whole message in `posting`: header (clock read once, now), the
// advertisement lines, the tear and origin lines, posting_switch_d on.
// Returns the line count to post, n + 2.
int ComposeAdvertisement(platform::Env& env, const ConfigRecord& config,
                         hudson::PostingState& posting);
// The same with the advertisement file opened already (the run opened it to
// test that it exists); it is read and closed.
int ComposeAdvertisement(platform::Env& env, const ConfigRecord& config,
                         std::unique_ptr<platform::File> ad_file, hudson::PostingState& posting);

// Composes the message from the open advertisement file, posts it into the
// base at config.BaseDir and returns PostMsg's status. Failures of the
// advertisement file are fatal (FatalIoError) and leave nothing posted.
// Nothing follows PostMsg's return in here, no check point in particular: a
// termination request held back during the update is still pending when
// this returns, and the caller records the posting (PostingResultLine, the
// stored schedule) before it acts on it.
std::uint16_t PostAdvertisement(RunState& run, std::unique_ptr<platform::File> ad_file);

// The line that tells the posting's result: kPostedLine for status
// hudson::kPosted, kPostFailedLine for any other.
std::string_view PostingResultLine(std::uint16_t status);

}  // namespace app

#endif  // VOCERAL_APP_POST_ADVERTISEMENT_H_
