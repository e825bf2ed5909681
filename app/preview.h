// --preview: the message a posting run would post now, as the base would
// hold it, and what the advertisement lost on the way. Reads VOCERAL.CFG and
// the advertisement only: no claim, no schedule, no door kit, nothing
// written.
#ifndef VOCERAL_APP_PREVIEW_H_
#define VOCERAL_APP_PREVIEW_H_

#include <string>
#include <string_view>

#include "app/advertisement_text.h"
#include "app/config_record.h"
#include "platform/env.h"
#include "posting/message.h"

namespace app {

// The preview's lines, each ended by "\n" (code page 437): the header
// fields, every text line as stored (a byte the console would act on shown
// as "^" and a letter), then the warnings: lines cut, lines past the 98th
// dropped (`more_lines`), characters folded or replaced by "?", and a text
// taken as code page 437 that has bytes 0x80 and above ("is it Latin-1?").
std::string PreviewText(platform::Env& env, const ConfigRecord& config,
                        const posting::Message& message, const AdvertisementNotes& notes,
                        bool more_lines);

// Prints PreviewText of VOCERAL.CFG's advertisement read in `charset`
// (empty: the automatic rule) and returns 0; without the configuration or
// the advertisement prints the line a posting run prints, its reason, and
// returns 1. A file that cannot be read raises FatalIoError, naming the step
// and path.
int PreviewAdvertisement(platform::Env& env, std::string_view charset);

}  // namespace app

#endif  // VOCERAL_APP_PREVIEW_H_
