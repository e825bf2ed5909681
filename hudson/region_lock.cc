#include "hudson/region_lock.h"

#include <string>

namespace hudson {

namespace {

constexpr char kLockNoShare[] = "Lock - Share Not Detected!";
constexpr char kUnlockNoShare[] = "Unlock - Share Not Detected!";

}  // namespace

bool ShareInstalled(platform::Env& env) { return env.ShareInstalled(); }

void SetShareRetry(doorkit::DoorKit& kit, std::uint16_t pause_count, std::uint16_t retry_count) {
  if (!kit.sharing_present) return;
  kit.file_mode = platform::kOpenReadWrite;
  kit.env->SetShareRetry(pause_count, retry_count);
}

void InitSharing(doorkit::DoorKit& kit) {
  kit.sharing_present = ShareInstalled(*kit.env);
  SetShareRetry(kit, 10, 8);
}

platform::DosError LockFileRegion(const doorkit::DoorKit& kit, platform::File& file,
                                  std::uint32_t offset, std::uint32_t length, bool* locked) {
  if (locked != nullptr) *locked = false;
  if (!ShareInstalled(*kit.env)) {
    doorkit::Trace(kit, kLockNoShare);
    return platform::kOk;
  }
  const platform::DosError result = file.LockRegion(offset, length);
  if (result == platform::kInvalidFunction) {
    // The file system under this file has no byte-range locking: the same as
    // no sharing support at all.
    doorkit::Trace(kit, kLockNoShare);
    return platform::kOk;
  }
  try {
    doorkit::Trace(kit, "Locking File");
  } catch (...) {
    // The trace failure is what propagates; an unlock failure on the way out
    // has nowhere to be reported, and the close that follows drops the lock.
    if (result == platform::kOk) static_cast<void>(file.UnlockRegion(offset, length));
    throw;
  }
  if (locked != nullptr) *locked = result == platform::kOk;
  return result;
}

void UnlockFileRegion(const doorkit::DoorKit& kit, platform::File& file, std::uint32_t offset,
                      std::uint32_t length) {
  if (!ShareInstalled(*kit.env)) {
    doorkit::Trace(kit, kUnlockNoShare);
    return;
  }
  const platform::DosError result = file.UnlockRegion(offset, length);
  if (result == platform::kInvalidFunction) {
    doorkit::Trace(kit, kUnlockNoShare);
    return;
  }
  doorkit::Trace(kit, "UnLock File");
  if (result != platform::kOk)
    doorkit::Trace(kit, "Unlock Error " + std::to_string(platform::DosNumber(result)));
}

}  // namespace hudson
