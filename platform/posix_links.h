// Host paths and symbolic links on a POSIX host, for the files that follow
// or walk a link themselves (the program's own path, the owner of a file).
#ifndef VOCERAL_PLATFORM_POSIX_LINKS_H_
#define VOCERAL_PLATFORM_POSIX_LINKS_H_

#include <unistd.h>

#include <cstddef>
#include <string>
#include <vector>

#include "platform/dos_names.h"

namespace platform {

// Reads the target of the symbolic link `link` (such as /proc/self/exe) as
// it is written in the link. False when `link` is not a readable link
// (errno tells why).
inline bool ReadLink(const char* link, std::string* target) {
  std::vector<char> buf(256);
  for (;;) {
    const ssize_t n = ::readlink(link, buf.data(), buf.size());
    if (n < 0) return false;
    if (static_cast<std::size_t>(n) < buf.size()) {
      target->assign(buf.data(), static_cast<std::size_t>(n));
      return true;
    }
    buf.resize(buf.size() * 2);
  }
}

// The directory holding a host path; "." for a bare relative name.
inline std::string DirectoryOf(const std::string& path) {
  return path.find('/') == std::string::npos ? std::string(".") : HostParent(path);
}

}  // namespace platform

#endif  // VOCERAL_PLATFORM_POSIX_LINKS_H_
