// The trace log: one line per call, appended to DEBUG<node>.KVD in the trace
// directory, opening and closing the file every time so that the log is
// complete whenever the run ends.
//
// Line format (code page 437 bytes):
//   " % " MM-DD-YY "  " HH:MM:SS.hh "   " message (at most 255 bytes) CR LF
#include <algorithm>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "doorkit/door_kit.h"
#include "platform/dos_error.h"

namespace doorkit {
namespace {

constexpr std::size_t kMaxMessage = 255;

std::string StampedLine(platform::Env& env, std::string_view message) {
  const platform::DateTime now = env.Now();
  std::string line = " % ";
  line += DateText(now);
  line += "  ";
  line += TimeTextHundredths(now);
  line += "   ";
  line += message.substr(0, kMaxMessage);
  line += "\r\n";
  return line;
}

bool ForbiddenInFileName(char c) {
  return static_cast<unsigned char>(c) < 32 ||
         std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos;
}

// Opens the log `name` for appending, or creates it.
platform::DosError OpenForAppending(platform::Env& env, const std::string& name,
                                    std::unique_ptr<platform::File>* file) {
  if (env.Open(name, platform::kOpenReadWrite, file) == platform::kOk) {
    std::uint64_t size = 0;
    const auto path = [&] { return env.HostPath(name); };
    platform::CheckIo((*file)->Size(&size), "medir el registro", path);
    platform::CheckIo((*file)->Seek(size), "medir el registro", path);
    return platform::kOk;
  }
  return env.Create(name, file);
}

}  // namespace

std::string TraceFileName(const DoorKit& kit) {
  std::string node = kit.node;
  for (char& c : node) {
    if (ForbiddenInFileName(c)) c = '_';
  }
  return "DEBUG" + node + ".KVD";
}

void Trace(const DoorKit& kit, std::string_view message) {
  if (!kit.tracing || kit.env == nullptr) return;
  platform::Env& env = *kit.env;

  std::string line = StampedLine(env, message);
  const std::string here = TraceFileName(kit);
  const bool moved =
      std::find(kit.moved_logs.begin(), kit.moved_logs.end(), here) != kit.moved_logs.end();
  std::string name = moved ? here : kit.trace_dir + here;
  std::unique_ptr<platform::File> file;
  const platform::DosError opened = OpenForAppending(env, name, &file);
  if (opened != platform::kOk) {
    const std::string refused = env.HostPath(name);
    if (moved || kit.trace_dir.empty()) platform::CheckIo(opened, "crear el registro", refused);
    // Beside the program it cannot be: the current directory takes it.
    if (OpenForAppending(env, here, &file) != platform::kOk) {
      platform::CheckIo(opened, "crear el registro", refused);
    }
    kit.moved_logs.push_back(here);
    name = here;
    const std::string moved = "Trace log " + env.HostPath(here) + ": " + refused +
                              " could not be created (DOS error " +
                              platform::DosNumberText(opened) + ")";
    env.console().WriteError("\xFE El registro va en " + env.HostPath(here) +
                             ": no se puede crear " + refused + " (error " +
                             platform::DosNumberText(opened) + ")");
    line = StampedLine(env, moved) + line;
  }
  const std::string path = env.HostPath(name);
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(line.data()),
                                            line.size());
  std::size_t put = 0;
  platform::CheckIo(file->Write(bytes, &put), "escribir el registro", path);
  if (put != bytes.size()) {
    throw platform::FatalIoError(platform::kShortWrite, "escribir el registro", path);
  }
  platform::CheckIo(file->Close(), "escribir el registro", path);
}

void KitTrace::Trace(std::string_view line) { doorkit::Trace(kit_, line); }

}  // namespace doorkit
