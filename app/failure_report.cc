#include "app/failure_report.h"

namespace app {

std::string ReasonLine(const platform::Failure& failure) {
  return "\xFE Motivo: " + platform::DescribeFailure(failure);
}

void ReportReason(const doorkit::DoorKit& kit, platform::Console& console,
                  const platform::Failure& failure) {
  console.WriteError(ReasonLine(failure));
  try {
    doorkit::Trace(kit, "Motivo: " + platform::DescribeFailure(failure));
  } catch (const platform::FatalIoError&) {
    // Told on the error stream already.
  }
}

platform::Failure PostingFailure(std::uint16_t status, const platform::Failure& reason) {
  if (!reason.ok() || !reason.operation.empty() || !reason.detail.empty()) return reason;
  return {platform::kOk, "publicar", "",
          "la publicacion fallo con estado " + std::to_string(status) +
              " (el registro de /DEBUG dice el paso)"};
}

std::string HostPathOf(platform::Env& env, std::string_view name) { return env.HostPath(name); }

}  // namespace app
