// The steps a format's plan (base_update.h) takes on the open files: a
// read that must get every byte it asks for, and the refusal of a base
// that cannot take the message. Both raise StepFailure naming the file by
// its entry name.
#ifndef VOCERAL_POSTING_PLAN_STEPS_H_
#define VOCERAL_POSTING_PLAN_STEPS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos_error.h"
#include "posting/base_update.h"
#include "posting/message_base.h"

namespace posting {

// Reads `n` bytes at `offset` of file `i`; a failure or a short read is a
// step failure of that file with `status` (operation "leer", trace suffix
// " Reading <name>"). n = 0 reads nothing.
std::vector<std::uint8_t> ReadForPlan(OpenFiles& files, std::size_t i, std::uint64_t offset,
                                      std::size_t n, PostStatus status);

// The length of every file; a failure is a step failure of that file with
// its missing_status (operation "medir", trace suffix " Measuring <name>").
std::vector<std::uint64_t> MeasureForPlan(OpenFiles& files);

// A base the update cannot take; nothing is written. The operation is
// "comprobar"; `suffix` names file `i` with %s (" %s Full").
[[noreturn]] void RefuseForPlan(const OpenFiles& files, PostStatus status, platform::DosError error,
                                std::size_t i, std::string suffix, std::string detail);

// The steps above bound to a format's open files, for its planner to build
// on: Name is a file's entry name, Refuse and ReadAt are RefuseForPlan and
// ReadForPlan on these files.
class PlanSteps {
 protected:
  explicit PlanSteps(OpenFiles& files) : files_(files) {}

  const std::string& Name(std::size_t i) const { return files_.spec(i).entry_name; }
  [[noreturn]] void Refuse(PostStatus status, platform::DosError error, std::size_t i,
                           std::string suffix, std::string detail) const {
    RefuseForPlan(files_, status, error, i, std::move(suffix), std::move(detail));
  }
  std::vector<std::uint8_t> ReadAt(std::size_t i, std::uint64_t offset, std::size_t n,
                                   PostStatus status) {
    return ReadForPlan(files_, i, offset, n, status);
  }

  OpenFiles& files_;
};

}  // namespace posting

#endif  // VOCERAL_POSTING_PLAN_STEPS_H_
