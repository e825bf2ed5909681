#include "posting/plan_steps.h"

#include <utility>

namespace posting {

std::vector<std::uint8_t> ReadForPlan(OpenFiles& files, std::size_t i, std::uint64_t offset,
                                      std::size_t n, PostStatus status) {
  std::vector<std::uint8_t> bytes(n);
  if (n == 0) return bytes;
  std::size_t got = 0;
  platform::DosError error = files[i].Seek(offset);
  if (error == platform::kOk) error = files[i].Read(bytes, &got);
  if (error == platform::kOk && got != n) error = platform::kShortRead;
  CheckStep(error, status, i, "leer", " Reading " + files.spec(i).entry_name);
  return bytes;
}

std::vector<std::uint64_t> MeasureForPlan(OpenFiles& files) {
  std::vector<std::uint64_t> sizes(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    CheckStep(files[i].Size(&sizes[i]), files.spec(i).missing_status, i, "medir",
              " Measuring " + files.spec(i).entry_name);
  }
  return sizes;
}

void RefuseForPlan(const OpenFiles& files, PostStatus status, platform::DosError error,
                   std::size_t i, std::string suffix, std::string detail) {
  suffix.replace(suffix.find("%s"), 2, files.spec(i).entry_name);
  throw StepFailure{status, error, i, "comprobar", std::move(suffix), std::move(detail)};
}

}  // namespace posting
