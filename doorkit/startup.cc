// The kit's start-up, in its fixed order: defaults, trace directory, the
// command-line switches left to right, the environment (KV_DEBUG, RASEM,
// OUTBUFF), the tracing notice and the closing trace line.
#include <string>

#include "doorkit/door_kit.h"
#include "platform/dos_names.h"

namespace doorkit {
namespace {

constexpr int kStartUpFailedExit = 6;
constexpr int kNoticeWaitMs = 2000;
constexpr std::size_t kNodeWidth = 3;

// "Drive and directory" of the program's own path, ending in its separator;
// "" (the current directory) when the path is unknown or has no directory,
// or when it is a system directory.
std::string TraceDirectory(platform::Env& env) {
  std::string exe;
  if (env.GetExecutablePath(&exe) != platform::kOk) return "";
  const std::size_t cut = exe.find_last_of("/\\");
  if (cut == std::string::npos) return "";
  std::string dir = exe.substr(0, cut + 1);
  return IsSystemProgramDirectory(dir) ? "" : dir;
}

// The node text of a "/N" switch: the rest of the argument, cut to 3
// characters, zero-padded on the left to 3 when 1 or 2 long ("" stays "").
std::string NodeFromSwitch(std::string_view arg) {
  std::string node(arg.substr(2, kNodeWidth));
  if (!node.empty() && node.size() < kNodeWidth) node.insert(0, kNodeWidth - node.size(), '0');
  return node;
}

bool IsNodeSwitch(std::string_view arg) {
  return arg.size() >= 2 && arg[0] == '/' && (arg[1] == 'N' || arg[1] == 'n');
}

bool IsDebugSwitch(std::string_view arg) { return arg == "/DEBUG" || arg == "/debug"; }

// The RASEM value as a directory: one trailing "\" dropped; "" means none.
std::string RasemDirectory(std::string value) {
  if (!value.empty() && value.back() == '\\') value.pop_back();
  return value;
}

[[noreturn]] void FailToLocate(const DoorKit& kit, platform::Env& env, const std::string& dir) {
  platform::Console& console = env.console();
  console.SetColor(platform::Color::kBrightWhite, platform::Color::kBlack);
  console.WriteLine("A Directory Change error has occured trying to locate");
  console.SetColor(platform::Color::kLightGreen, platform::Color::kBlack);
  console.WriteLine(dir);
  env.Sleep(kNoticeWaitMs);
  Trace(kit, "Error Locating : " + dir);
  if (kit.tracing) env.Sleep(kNoticeWaitMs);
  throw platform::RunExit(kStartUpFailedExit);
}

// RASEM names a directory that must exist: it is entered, and the current
// directory restored afterwards.
void CheckRasem(const DoorKit& kit, platform::Env& env) {
  const std::optional<std::string> value = env.GetEnvironmentVariable("RASEM");
  if (!value) return;
  const std::string dir = RasemDirectory(*value);
  if (dir.empty()) return;

  std::string saved;
  if (env.GetCurrentDirectory(&saved) != platform::kOk) {
    throw platform::RunExit(kStartUpFailedExit);
  }
  if (env.SetCurrentDirectory(dir) != platform::kOk) FailToLocate(kit, env, dir);
  // Not coming back would make every later relative name (the configuration
  // file among them) point into the RASEM directory.
  if (env.SetCurrentDirectory(saved) != platform::kOk) {
    throw platform::RunExit(kStartUpFailedExit);
  }
}

}  // namespace

bool IsSystemProgramDirectory(std::string_view dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.remove_suffix(1);
  for (const std::string_view system :
       {"/usr/bin", "/usr/local/bin", "/bin", "/usr/sbin", "/usr/local/sbin", "/sbin"}) {
    if (dir == system) return true;
  }
  return false;
}

void StartUp(DoorKit& kit, platform::Env& env, std::span<const std::string> args) {
  kit = DoorKit{};  // the defaults: tracing off, node "001"
  kit.env = &env;
  // The log's directory is looked up when tracing is switched on; a run
  // without tracing never needs it.
  const auto start_tracing = [&kit, &env] {
    if (kit.tracing) return;
    kit.tracing = true;
    kit.trace_dir = TraceDirectory(env);
  };

  for (const std::string& arg : args) {
    if (IsNodeSwitch(arg)) {
      kit.node = NodeFromSwitch(arg);
      Trace(kit, "GetThisNode = " + kit.node);
    } else if (IsDebugSwitch(arg)) {
      start_tracing();
    }
  }

  const std::optional<std::string> kv_debug = env.GetEnvironmentVariable("KV_DEBUG");
  if (kv_debug && platform::EqualIgnoringAsciiCase(*kv_debug, "ON")) start_tracing();
  CheckRasem(kit, env);
  // OUTBUFF sizes the kit's serial output buffer; this program never uses
  // serial output, so the variable has no effect.

  if (kit.tracing) {
    platform::Console& console = env.console();
    console.SetColor(platform::Color::kBrightWhite, platform::Color::kBlack);
    console.WriteLine("Debugging Log enabled - DEBUG" + kit.node + ".KVD");
    env.Sleep(kNoticeWaitMs);
  }
  Trace(kit, "Kavrix Unit Initialization Complete");
}

}  // namespace doorkit
