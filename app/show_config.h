// --show: VOCERAL.CFG in words on standard output. Every field, the host
// path each name resolves to and whether it exists, the last posting and
// the first day the next posting is due. Reads the file only; no claim, no
// store, no door kit.
#ifndef VOCERAL_APP_SHOW_CONFIG_H_
#define VOCERAL_APP_SHOW_CONFIG_H_

#include <string>

#include "app/config_record.h"
#include "app/schedule.h"
#include "platform/env.h"

namespace app {

// The lines, each ended by "\n" (code page 437).
std::string DescribeConfiguration(platform::Env& env, const ConfigRecord& config,
                                  const RunDate& today);

// Prints DescribeConfiguration of VOCERAL.CFG and returns 0; without the
// file prints the missing-configuration lines and its reason and returns 1.
// A file that cannot be read raises FatalIoError, naming the step and path.
int ShowConfiguration(platform::Env& env, const RunDate& today);

// Without VOCERAL.CFG (`opened`, the error of its open): prints the
// missing-configuration line and, on standard error, the reason naming the
// directory searched; returns 1. A file another program holds open without
// sharing is not missing: FatalIoError (Runtime error 32) with its reason.
int ReportMissingConfiguration(platform::Env& env, platform::DosError opened);

}  // namespace app

#endif  // VOCERAL_APP_SHOW_CONFIG_H_
