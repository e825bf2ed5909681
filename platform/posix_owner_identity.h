// The POSIX side of Env::ActAsOwnerOf (env.h): which user a file stands for,
// and taking that user's identity for good.
#ifndef VOCERAL_PLATFORM_POSIX_OWNER_IDENTITY_H_
#define VOCERAL_PLATFORM_POSIX_OWNER_IDENTITY_H_

#include <functional>
#include <string>

#include "platform/dos_error.h"
#include "platform/failure.h"

namespace platform {

// The step a failure names.
inline constexpr char kTakeOwnerIdentityStep[] = "tomar la identidad del dueno de";

// Env::ActAsOwnerOf for the entry at `host_path` (the host path the name
// resolved to, as Open would open it, a symbolic link not followed yet);
// `report_path` gives the path *why names, asked only for a failure. Does
// nothing unless the effective user is root; no entry at `host_path` is
// nothing to do.
using ReportPath = std::function<std::string()>;
DosError ActAsOwnerOfHostPath(const std::string& host_path, const ReportPath& report_path,
                              Failure* why);

}  // namespace platform

#endif  // VOCERAL_PLATFORM_POSIX_OWNER_IDENTITY_H_
