// hudson-dump [BASE_DIR]: shows a Hudson message base in readable form and
// checks its consistency. Exit 0 consistent, 1 not, 2 wrong arguments or a
// file that cannot be read.
#include <exception>
#include <string>
#include <string_view>

#include "hudson/dump/base_dump.h"
#include "platform/dos_error.h"
#include "platform/posix_env.h"

namespace {

constexpr char kUsage[] = "usage: hudson-dump [BASE_DIR]";

int Run(platform::Env& env, int argc, char** argv) {
  if (argc > 2) {
    env.console().WriteError(kUsage);
    return 2;
  }
  const std::string_view arg = argc == 2 ? argv[1] : "";
  if (arg == "-h" || arg == "--help") {
    env.console().WriteLine(kUsage);
    return 0;
  }
  if (arg.starts_with("-")) {
    env.console().WriteError(kUsage);
    return 2;
  }
  std::string dump;
  bool consistent = false;
  try {
    consistent = hudson::DumpBase(env, arg, &dump);
  } catch (const hudson::DumpError& e) {
    env.console().WriteError(std::string("hudson-dump: ") + e.what());
    return 2;
  }
  env.console().Write(dump);
  return consistent ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const auto env = platform::NewPosixEnv(argc > 0 ? argv[0] : "hudson-dump");
    return Run(*env, argc, argv);
  } catch (const platform::RunExit& e) {
    return e.exit_code();
  } catch (const std::exception&) {
    return 2;
  }
}
