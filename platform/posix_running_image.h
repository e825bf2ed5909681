// The running program's file as a ProgramImage on an ELF host: the bytes of
// the loaded read-only segments are handed out where the loader mapped them;
// the rest of the file (the writable segment, which the loader has changed
// by relocating it, the padding between segments and everything after the
// last one, the seal among it) is read from the file.
#ifndef VOCERAL_PLATFORM_POSIX_RUNNING_IMAGE_H_
#define VOCERAL_PLATFORM_POSIX_RUNNING_IMAGE_H_

#include <memory>

#include "platform/env.h"
#include "platform/posix_fd.h"

namespace platform {

// Whether the loaded segments are handed out where they are. Not under
// AddressSanitizer: it marks the gaps it leaves between global objects in
// those very segments as unreadable, and reading a segment whole is then
// reported as an overflow; such a build reads every byte from the file.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kRunningImageInPlace = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kRunningImageInPlace = false;
#else
inline constexpr bool kRunningImageInPlace = true;
#endif
#else
inline constexpr bool kRunningImageInPlace = true;
#endif

// `file` must be open for reading on the very file the program runs from
// (the kernel's /proc/self/exe link is; a path may name a newer file since).
// A program whose code the loader patches in place (text relocations) is
// read from the file whole. Errors: the file's status cannot be read.
DosError OpenRunningImage(UniqueFd file, std::unique_ptr<ProgramImage>* image);

}  // namespace platform

#endif  // VOCERAL_PLATFORM_POSIX_RUNNING_IMAGE_H_
