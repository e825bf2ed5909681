// UniqueHandle: a Win32 handle owned by one object, closed when the object
// ends (an error of that close is not seen: a caller that must know takes
// the handle with release() and closes it itself). Both invalid values of
// the API, INVALID_HANDLE_VALUE (files) and nullptr (other objects), mean
// no handle. UniqueFind is the same for a directory search.
#ifndef VOCERAL_PLATFORM_WINDOWS_HANDLE_H_
#define VOCERAL_PLATFORM_WINDOWS_HANDLE_H_

#include <windows.h>

#include <utility>

namespace platform {

template <BOOL(WINAPI* kClose)(HANDLE)>
class UniqueWin32 {
 public:
  UniqueWin32() = default;
  explicit UniqueWin32(HANDLE handle) : handle_(handle) {}
  UniqueWin32(UniqueWin32&& other) noexcept : handle_(other.release()) {}
  UniqueWin32& operator=(UniqueWin32&& other) noexcept {
    reset(other.release());
    return *this;
  }
  UniqueWin32(const UniqueWin32&) = delete;
  UniqueWin32& operator=(const UniqueWin32&) = delete;
  ~UniqueWin32() { reset(); }

  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  // Gives the handle up without closing it.
  HANDLE release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }
  void reset(HANDLE handle = INVALID_HANDLE_VALUE) {
    if (valid()) kClose(handle_);
    handle_ = handle;
  }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

using UniqueHandle = UniqueWin32<::CloseHandle>;
using UniqueFind = UniqueWin32<::FindClose>;

}  // namespace platform

#endif  // VOCERAL_PLATFORM_WINDOWS_HANDLE_H_
