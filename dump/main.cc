// hudson-dump [--no-lock] [BASE_DIR | NAME.JHR]: shows a Hudson message
// base (the directory BASE_DIR) or a JAM message base (named by its .JHR
// file, any letter case) in readable form and checks its consistency,
// holding a shared lock on the writers' lock byte while it reads
// (--no-lock: without it). -h, --help and /? print the usage line. Exit 0
// consistent (and for the usage), 1 not, 2 wrong arguments, a
// file that cannot be read, or a base that stayed locked by a writer.
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "formats/format_table.h"
#include "platform/dos_error.h"
#include "platform/host_env.h"
#include "posting/listing_text.h"

namespace {

constexpr char kUsage[] = "usage: hudson-dump [--no-lock] [BASE_DIR | NAME.JHR]";

int Run(platform::Env& env, const std::vector<std::string>& args) {
  bool lock = true;
  std::string_view dir;
  bool have_dir = false;
  for (const std::string& arg : args) {
    if (arg == "-h" || arg == "--help" || arg == "/?") {
      env.console().WriteLine(kUsage);
      return 0;
    }
    if (arg == "--no-lock") {
      lock = false;
    } else if (arg.starts_with("-") || have_dir) {
      env.console().WriteError(kUsage);
      return 2;
    } else {
      dir = arg;
      have_dir = true;
    }
  }
  std::string dump;
  bool consistent = false;
  try {
    consistent = formats::FormatOf(dir).list(env, dir, &dump, lock);
  } catch (const posting::ListingError& e) {
    env.console().WriteError(std::string("hudson-dump: ") + e.what());
    return 2;
  }
  env.console().Write(dump);
  return consistent ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const auto env = platform::NewHostEnv(argc > 0 ? argv[0] : "hudson-dump");
    return Run(*env, platform::ProgramArguments(argc, argv));
  } catch (const platform::RunExit& e) {
    return e.exit_code();
  } catch (const std::exception& e) {
    // Whatever it was (memory, a host failure), say so.
    std::fputs(("hudson-dump: " + std::string(e.what()) + "\n").c_str(), stderr);
    return 2;
  }
}
