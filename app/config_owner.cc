#include "app/config_owner.h"

#include "app/config_record.h"
#include "app/failure_report.h"
#include "doorkit/door_kit.h"
#include "platform/failure.h"

namespace app {

std::optional<int> ActAsConfigOwner(platform::Env& env) {
  platform::Failure why;
  if (env.ActAsOwnerOf(kConfigFileName, &why) == platform::kOk) return std::nullopt;
  env.console().WriteError(kNotTheOwnerLine);
  // No door kit has started yet: the reason goes to the error stream only.
  ReportReason(doorkit::DoorKit{}, env.console(), why);
  return kExitNotTheOwner;
}

}  // namespace app
