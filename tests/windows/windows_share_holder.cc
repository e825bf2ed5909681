// share-holder: holds a file open the way another Windows program may, with
// a sharing mode that denies others, so that the end-to-end tests can see
// what a run makes of a file it cannot open for that reason.
//
//   share-holder none FILE    open for reading and writing, sharing nothing
//   share-holder read FILE    the same, letting others only read
//
// Prints "locked" once it holds, then holds until standard input ends (or
// a line arrives) and exits 0. When it cannot open: prints "refused
// <Win32 error>" and exits 1.
#include <windows.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

int main(int argc, char** argv) {
  const std::string_view sharing = argc == 3 ? argv[1] : "";
  if (sharing != "none" && sharing != "read") {
    std::fprintf(stderr, "usage: share-holder none|read FILE\n");
    return 2;
  }
  const HANDLE file =
      ::CreateFileA(argv[2], GENERIC_READ | GENERIC_WRITE, sharing == "read" ? FILE_SHARE_READ : 0,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::printf("refused %lu\n", ::GetLastError());
    return 1;
  }
  std::printf("locked\n");
  std::fflush(stdout);
  std::string line;
  std::getline(std::cin, line);
  ::CloseHandle(file);
  return 0;
}
