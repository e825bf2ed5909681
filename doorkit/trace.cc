// The trace log: one line per call, appended to DEBUG<node>.KVD in the trace
// directory, opening and closing the file every time so that the log is
// complete whenever the run ends.
//
// Line format (code page 437 bytes):
//   " % " MM-DD-YY "  " HH:MM:SS.hh "   " message (at most 255 bytes) CR LF
#include <memory>
#include <span>
#include <string>

#include "doorkit/door_kit.h"
#include "platform/dos_error.h"

namespace doorkit {
namespace {

constexpr std::size_t kMaxMessage = 255;

}  // namespace

std::string TraceFileName(const DoorKit& kit) {
  std::string node = kit.node;
  for (char& c : node) {
    if (c == '/' || c == '\\' || c == ':') c = '_';
  }
  return "DEBUG" + node + ".KVD";
}

void Trace(const DoorKit& kit, std::string_view message) {
  if (!kit.tracing || kit.env == nullptr) return;
  platform::Env& env = *kit.env;

  const platform::DateTime now = env.Now();
  std::string line = " % ";
  line += DateText(now);
  line += "  ";
  line += TimeTextHundredths(now);
  line += "   ";
  line += message.substr(0, kMaxMessage);
  line += "\r\n";

  // Append to an existing log; when it cannot be opened, create it anew.
  const std::string name = kit.trace_dir + TraceFileName(kit);
  std::unique_ptr<platform::File> file;
  if (env.Open(name, platform::kOpenReadWrite, &file) == platform::kOk) {
    std::uint64_t size = 0;
    platform::CheckIo(file->Size(&size));
    platform::CheckIo(file->Seek(size));
  } else {
    platform::CheckIo(env.Create(name, &file));
  }
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(line.data()),
                                            line.size());
  std::size_t put = 0;
  platform::CheckIo(file->Write(bytes, &put));
  if (put != bytes.size()) throw platform::FatalIoError(platform::kShortWrite);
  platform::CheckIo(file->Close());
}

void KitTrace::Trace(std::string_view line) { doorkit::Trace(kit_, line); }

}  // namespace doorkit
