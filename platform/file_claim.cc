#include "platform/file_claim.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace platform {
namespace {

// The live claims of this process (a run has one; they never outlive their
// Env). The store looks up the claim on the file it replaces here.
std::vector<FileClaim*>& LiveClaims() {
  static std::vector<FileClaim*> claims;
  return claims;
}

// Opens `name` for the claim: read/write, else read-only when writing is
// refused (a read-only file, a symbolic link of another user's).
DosError OpenToClaim(Env& env, std::string_view name, std::unique_ptr<File>* file) {
  const DosError error = env.Open(name, kOpenReadWrite, file);
  if (error != kAccessDenied && error != kForeignLink) return error;
  return env.Open(name, kOpenReadOnly, file);
}

}  // namespace

FileClaim::FileClaim(Env& env, std::unique_ptr<File> file, const FileStatus& status)
    : env_(env), file_(std::move(file)), status_(status) {
  LiveClaims().push_back(this);
}

FileClaim::~FileClaim() {
  std::erase(LiveClaims(), this);
  static_cast<void>(file_->Close());  // which releases the lock
}

FileClaim* FileClaim::Holding(const Env& env, const FileId& id) {
  for (FileClaim* claim : LiveClaims()) {
    if (&claim->env_ == &env && claim->status_.id == id) return claim;
  }
  return nullptr;
}

void FileClaim::MoveTo(std::unique_ptr<File> file, const FileId& id) {
  static_cast<void>(file_->Close());
  file_ = std::move(file);
  status_.id = id;
  status_.links = 1;
}

DosError ClaimFile(Env& env, std::string_view name, int timeout_ms,
                   std::unique_ptr<FileClaim>* claim) {
  int waited_ms = 0;
  for (;;) {
    std::unique_ptr<File> file;
    if (const DosError error = OpenToClaim(env, name, &file); error != kOk) return error;
    const DosError locked = file->LockRegion(kClaimOffset, kClaimLength);
    if (locked == kOk) {
      FileId held;
      FileStatus now;
      if (const DosError error = file->Identity(&held); error != kOk) return error;
      if (const DosError error = env.Inspect(name, &now); error != kOk) return error;
      if (now.exists && now.id == held) {
        *claim = std::make_unique<FileClaim>(env, std::move(file), now);
        return kOk;
      }
      continue;  // replaced meanwhile: claim the file the name leads to now
    }
    if (locked != kLockViolation) return locked;
    file.reset();
    if (waited_ms >= timeout_ms) return kLockViolation;
    const int pause = std::min(kClaimPauseMs, timeout_ms - waited_ms);
    env.Sleep(pause);
    waited_ms += pause;
  }
}

}  // namespace platform
