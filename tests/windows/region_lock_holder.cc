// region-lock-holder: holds the lock of a message base (byte 407 of
// MSGINFO.BBS), or the claim of a configuration, through the host layer of
// the build it belongs to, so that the end-to-end tests can hold it from a
// Linux process and from a Windows process under Wine.
//
//   region-lock-holder MSGINFO_PATH          the base's lock
//   region-lock-holder --jam JHR_PATH        a JAM area's lock (byte 0 of its .JHR file)
//   region-lock-holder --squish SQD_PATH     a Squish area's lock (byte 0 of its .SQD file)
//   region-lock-holder --claim FILE          platform::ClaimFile, without waiting
//
// Prints "locked" once it holds, then holds until standard input ends (or
// a line arrives), releases and exits 0. When it cannot take it: prints
// "refused <DOS error>" and exits 1.
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>

#include "platform/file_claim.h"
#include "platform/host_env.h"

namespace {

int Refused(platform::DosError error) {
  std::printf("refused %d\n", static_cast<int>(error));
  return 1;
}

void HoldUntilInputEnds() {
  std::printf("locked\n");
  std::fflush(stdout);
  std::string line;
  std::getline(std::cin, line);
}

}  // namespace

int main(int argc, char** argv) {
  const bool claim = argc == 3 && std::string_view(argv[1]) == "--claim";
  // A JAM and a Squish area are both locked on byte 0 of their first file.
  const bool jam = argc == 3 && (std::string_view(argv[1]) == "--jam" ||
                                 std::string_view(argv[1]) == "--squish");
  if (argc != 2 && !claim && !jam) {
    std::fprintf(stderr,
                 "usage: region-lock-holder MSGINFO_PATH | --jam JHR_PATH | --squish SQD_PATH | "
                 "--claim FILE\n");
    return 2;
  }
  const std::uint32_t offset = jam ? 0 : 407;
  const char* const path = jam ? argv[2] : argv[1];
  const std::unique_ptr<platform::Env> env = platform::NewHostEnv(argv[0]);
  if (claim) {
    std::unique_ptr<platform::FileClaim> held;
    if (const platform::DosError error = platform::ClaimFile(*env, argv[2], 0, &held);
        error != platform::kOk) {
      return Refused(error);
    }
    HoldUntilInputEnds();
    return 0;
  }
  std::unique_ptr<platform::File> file;
  if (const platform::DosError error = env->Open(path, platform::kOpenReadWrite, &file);
      error != platform::kOk) {
    return Refused(error);
  }
  if (const platform::DosError error = file->LockRegion(offset, 1); error != platform::kOk) {
    return Refused(error);
  }
  HoldUntilInputEnds();
  // Closing releases the lock as well; the exit code says nothing of either.
  (void)file->UnlockRegion(offset, 1);
  (void)file->Close();
  return 0;
}
