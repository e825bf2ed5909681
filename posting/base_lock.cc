#include "posting/base_lock.h"

#include <algorithm>
#include <string>

namespace posting {

namespace {

constexpr char kLockNoShare[] = "Lock - Share Not Detected!";
constexpr char kUnlockNoShare[] = "Unlock - Share Not Detected!";

// Another holder's lock, tried again until `wait_ms` have passed. *waited_ms
// is the time spent waiting.
platform::DosError LockWaiting(platform::Env& env, TraceSink& trace, platform::File& file,
                               LockRange range, int wait_ms, int* waited_ms) {
  *waited_ms = 0;
  platform::DosError result = file.LockRegion(range.offset, range.length);
  if (result != platform::kLockViolation || wait_ms <= 0) return result;
  trace.Trace("Lock held by another program, waiting up to " + std::to_string(wait_ms) + " ms");
  while (result == platform::kLockViolation && *waited_ms < wait_ms) {
    const int pause = std::min(kLockPauseMs, wait_ms - *waited_ms);
    env.Sleep(pause);
    *waited_ms += pause;
    result = file.LockRegion(range.offset, range.length);
  }
  return result;
}

}  // namespace

platform::DosError LockBase(platform::Env& env, TraceSink& trace, platform::File& file,
                            LockRange range, int wait_ms, bool* locked) {
  *locked = false;
  int waited_ms = 0;
  const platform::DosError result = LockWaiting(env, trace, file, range, wait_ms, &waited_ms);
  if (result == platform::kInvalidFunction) {
    // The file system under this file has no byte-range locking.
    trace.Trace(kLockNoShare);
    return platform::kOk;
  }
  try {
    trace.Trace("Locking File");
    if (result == platform::kOk && waited_ms > 0) {
      trace.Trace("Lock granted after " + std::to_string(waited_ms) + " ms");
    }
  } catch (...) {
    // The trace failure is what propagates; an unlock failure on the way out
    // has nowhere to be reported, and the close that follows drops the lock.
    if (result == platform::kOk) static_cast<void>(file.UnlockRegion(range.offset, range.length));
    throw;
  }
  *locked = result == platform::kOk;
  return result;
}

void UnlockBase(TraceSink& trace, platform::File& file, LockRange range) {
  const platform::DosError result = file.UnlockRegion(range.offset, range.length);
  if (result == platform::kInvalidFunction) {
    trace.Trace(kUnlockNoShare);
    return;
  }
  trace.Trace("UnLock File");
  if (result != platform::kOk) {
    trace.Trace("Unlock Error " + platform::DosNumberText(result));
  }
}

}  // namespace posting
