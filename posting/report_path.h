// The path a failure's reason names for a file of the base.
#ifndef VOCERAL_POSTING_REPORT_PATH_H_
#define VOCERAL_POSTING_REPORT_PATH_H_

#include <string>
#include <string_view>

#include "platform/env.h"

namespace posting {

// The host path that `name` (a DOS-style name as the configuration gives
// it) stands for, for the sysop's report.
inline std::string ReportPath(platform::Env& env, std::string_view name) {
  return env.HostPath(name);
}

}  // namespace posting

#endif  // VOCERAL_POSTING_REPORT_PATH_H_
