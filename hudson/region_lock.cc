#include "hudson/region_lock.h"

#include <string>

namespace hudson {

namespace {

constexpr char kLockNoShare[] = "Lock - Share Not Detected!";
constexpr char kUnlockNoShare[] = "Unlock - Share Not Detected!";

}  // namespace

platform::DosError LockFileRegion(posting::TraceSink& trace, platform::File& file,
                                  std::uint32_t offset, std::uint32_t length, bool* locked) {
  *locked = false;
  const platform::DosError result = file.LockRegion(offset, length);
  if (result == platform::kInvalidFunction) {
    // The file system under this file has no byte-range locking.
    trace.Trace(kLockNoShare);
    return platform::kOk;
  }
  try {
    trace.Trace("Locking File");
  } catch (...) {
    // The trace failure is what propagates; an unlock failure on the way out
    // has nowhere to be reported, and the close that follows drops the lock.
    if (result == platform::kOk) static_cast<void>(file.UnlockRegion(offset, length));
    throw;
  }
  *locked = result == platform::kOk;
  return result;
}

void UnlockFileRegion(posting::TraceSink& trace, platform::File& file, std::uint32_t offset,
                      std::uint32_t length) {
  const platform::DosError result = file.UnlockRegion(offset, length);
  if (result == platform::kInvalidFunction) {
    trace.Trace(kUnlockNoShare);
    return;
  }
  trace.Trace("UnLock File");
  if (result != platform::kOk) {
    trace.Trace("Unlock Error " + std::to_string(platform::DosNumber(result)));
  }
}

}  // namespace hudson
