#include "platform/posix_owner_identity.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos_error_map.h"
#include "platform/dos_names.h"
#include "platform/posix_links.h"

namespace platform {
namespace {

// As many links as the host follows in one name (Linux: 40).
constexpr int kMaxLinks = 40;

// The user a read of the entry at `path` stands for: the first owner other
// than root on the way from the entry through its symbolic links to the
// file they name (a link of another user is not followed: whatever it
// points to, its planter chose it). 0 when every one of them is root's, or
// when the way ends at a missing entry (nothing is read there). *missing:
// no entry at `path` itself.
DosError DecidingOwner(std::string path, uid_t* owner, bool* missing) {
  *missing = false;
  for (int hop = 0; hop <= kMaxLinks; ++hop) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno != ENOENT && errno != ENOTDIR) return DosErrorFromErrno(errno, HostOp::kOpen);
      *missing = hop == 0;
      *owner = 0;
      return kOk;
    }
    if (st.st_uid != 0 || !S_ISLNK(st.st_mode)) {
      *owner = st.st_uid;
      return kOk;
    }
    std::string target;
    if (!ReadLink(path.c_str(), &target)) return DosErrorFromErrno(errno, HostOp::kOpen);
    path = !target.empty() && target[0] == '/' ? target : JoinHostPath(DirectoryOf(path), target);
  }
  return DosErrorFromErrno(ELOOP, HostOp::kOpen);
}

// The account of `uid`: its name and primary group. False when there is
// none (or the account database cannot be read: *error then tells why).
bool FindAccount(uid_t uid, std::string* name, gid_t* group, int* error) {
  const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  int result = 0;
  while ((result = ::getpwuid_r(uid, &entry, buf.data(), buf.size(), &found)) == ERANGE) {
    buf.resize(buf.size() * 2);
  }
  *error = result;
  if (found == nullptr) return false;
  name->assign(entry.pw_name);
  *group = entry.pw_gid;
  return true;
}

// Whether the real, effective and saved ids are all `uid` and `gid`.
bool AllIdsAre(uid_t uid, gid_t gid) {
  uid_t ruid = 0;
  uid_t euid = 0;
  uid_t suid = 0;
  gid_t rgid = 0;
  gid_t egid = 0;
  gid_t sgid = 0;
  return ::getresuid(&ruid, &euid, &suid) == 0 && ::getresgid(&rgid, &egid, &sgid) == 0 &&
         ruid == uid && euid == uid && suid == uid && rgid == gid && egid == gid && sgid == gid;
}

// Takes the identity of `uid` for good: groups first, while the process may
// still set them.
DosError TakeIdentity(uid_t uid, const ReportPath& report_path, Failure* why) {
  const auto fail = [&](DosError code, std::string detail) {
    *why = {code, kTakeOwnerIdentityStep, report_path(), std::move(detail)};
    return code;
  };
  std::string name;
  gid_t group = 0;
  int lookup_error = 0;
  if (!FindAccount(uid, &name, &group, &lookup_error)) {
    return lookup_error == 0
               ? fail(kAccessDenied, "el usuario " + std::to_string(uid) + " no tiene cuenta")
               : fail(DosErrorFromErrno(lookup_error, HostOp::kOther),
                      "no se pudo leer la cuenta del usuario " + std::to_string(uid));
  }
  if (::initgroups(name.c_str(), group) != 0) {
    return fail(DosErrorFromErrno(errno, HostOp::kOther),
                "no se pudieron tomar los grupos de " + name);
  }
  if (::setresgid(group, group, group) != 0) {
    return fail(DosErrorFromErrno(errno, HostOp::kOther),
                "no se pudo tomar el grupo " + std::to_string(group) + " de " + name);
  }
  if (::setresuid(uid, uid, uid) != 0) {
    return fail(DosErrorFromErrno(errno, HostOp::kOther),
                "no se pudo tomar el usuario " + name + " (" + std::to_string(uid) + ")");
  }
  // For good: root must be out of reach now.
  if (::setuid(0) == 0 || ::seteuid(0) == 0 || !AllIdsAre(uid, group)) {
    return fail(kAccessDenied, "el proceso de " + name + " aun puede volver a ser root");
  }
  return kOk;
}

}  // namespace

DosError ActAsOwnerOfHostPath(const std::string& host_path, const ReportPath& report_path,
                              Failure* why) {
  if (::geteuid() != 0) return kOk;
  uid_t owner = 0;
  bool missing = false;
  if (const DosError error = DecidingOwner(host_path, &owner, &missing); error != kOk) {
    *why = {error, kTakeOwnerIdentityStep, report_path(), "no se pudo ver de quien es"};
    return error;
  }
  if (missing || owner == 0) return kOk;
  return TakeIdentity(owner, report_path, why);
}

}  // namespace platform
