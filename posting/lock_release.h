// LockRelease: the way out of a base update that leaves through an
// exception while the base's region lock is held.
#ifndef VOCERAL_POSTING_LOCK_RELEASE_H_
#define VOCERAL_POSTING_LOCK_RELEASE_H_

#include <cstdint>

#include "platform/env.h"

namespace posting {

// Releases the region `offset`/`length` of the armed file, without trace
// lines, when destroyed while armed. Declared after the object that owns
// the files, so that it runs before they are closed. The exception in
// flight is what counts, so the unlock's own result is not looked at:
// closing the file drops the lock in any case.
class LockRelease {
 public:
  LockRelease(std::uint32_t offset, std::uint32_t length) : offset_(offset), length_(length) {}
  LockRelease(const LockRelease&) = delete;
  LockRelease& operator=(const LockRelease&) = delete;
  ~LockRelease() {
    if (file_ != nullptr) static_cast<void>(file_->UnlockRegion(offset_, length_));
  }
  void Arm(platform::File& file) { file_ = &file; }
  void Disarm() { file_ = nullptr; }

 private:
  std::uint32_t offset_;
  std::uint32_t length_;
  platform::File* file_ = nullptr;
};

}  // namespace posting

#endif  // VOCERAL_POSTING_LOCK_RELEASE_H_
