// The reason of a failure, told to the sysop: one line on standard error,
// after the console line the run prints for it (standard output keeps its
// lines), and the same text in the trace log when tracing is on.
//
//   "\xFE Motivo: <step> <host path>: <detail>; error <n> (<meaning>)"
#ifndef VOCERAL_APP_FAILURE_REPORT_H_
#define VOCERAL_APP_FAILURE_REPORT_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "doorkit/door_kit.h"
#include "platform/dos_error.h"
#include "platform/env.h"
#include "platform/failure.h"

namespace app {

std::string ReasonLine(const platform::Failure& failure);

// Writes ReasonLine on the error stream and traces "Motivo: ..." when the
// kit traces. A trace file that fails here is not reported again: the
// reason is on the error stream already.
void ReportReason(const doorkit::DoorKit& kit, platform::Console& console,
                  const platform::Failure& failure);

// The reason of a posting that failed: the posting's own reason when it
// gives one, else its status number.
platform::Failure PostingFailure(std::uint16_t status, const platform::Failure& reason);

// The host path `name` resolves to, for reports (Env::HostPath).
std::string HostPathOf(platform::Env& env, std::string_view name);

// Runs `step`; a FatalIoError from it that names no step is raised again
// naming `operation` and the host path of `name` (HostPathOf, looked up
// only then: a step that succeeds costs no lookup).
template <typename Step>
decltype(auto) NamingFailures(std::string_view operation, platform::Env& env, std::string_view name,
                              Step&& step) {
  try {
    return std::forward<Step>(step)();
  } catch (const platform::FatalIoError& error) {
    if (!error.operation().empty()) throw;
    throw platform::FatalIoError(error.code(), std::string(operation), HostPathOf(env, name));
  }
}

}  // namespace app

#endif  // VOCERAL_APP_FAILURE_REPORT_H_
