// region-lock-holder: holds the lock of a message base (byte 407 of
// MSGINFO.BBS) through the host layer of the build it belongs to, so that
// the end-to-end tests can hold it from a Linux process and from a Windows
// process under Wine.
//
//   region-lock-holder MSGINFO_PATH
//
// Prints "locked" once the lock is held, then holds it until standard input
// ends (or a line arrives), releases it and exits 0. When the lock cannot be
// taken: prints "refused <DOS error>" and exits 1.
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "platform/host_env.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: region-lock-holder MSGINFO_PATH\n");
    return 2;
  }
  const std::unique_ptr<platform::Env> env = platform::NewHostEnv(argv[0]);
  std::unique_ptr<platform::File> file;
  if (const platform::DosError error = env->Open(argv[1], platform::kOpenReadWrite, &file);
      error != platform::kOk) {
    std::printf("refused %d\n", static_cast<int>(error));
    return 1;
  }
  if (const platform::DosError error = file->LockRegion(407, 1); error != platform::kOk) {
    std::printf("refused %d\n", static_cast<int>(error));
    return 1;
  }
  std::printf("locked\n");
  std::fflush(stdout);
  std::string line;
  std::getline(std::cin, line);
  // Closing releases the lock as well; the exit code says nothing of either.
  (void)file->UnlockRegion(407, 1);
  (void)file->Close();
  return 0;
}
