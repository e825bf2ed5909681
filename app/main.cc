// The program's entry point: the host environment, one run, its exit code.
#include <string>
#include <vector>

#include "app/host_terminal.h"
#include "app/run.h"
#include "platform/host_env.h"

int main(int argc, char** argv) {
  const std::unique_ptr<platform::Env> env = platform::NewHostEnv(argc > 0 ? argv[0] : "");
  const std::vector<std::string> args = platform::ProgramArguments(argc, argv);
  return app::RunProgram(*env, args, app::TerminalOpener(app::OpenHostTerminal));
}
