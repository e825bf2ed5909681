// The door kit services the program uses: start-up (switches, environment,
// tracing), the trace log and the clock texts.
//
// All kit state lives in one DoorKit object that the run owns and passes
// down; nothing is global, so tests can run many independent kits.
#ifndef VOCERAL_DOORKIT_DOOR_KIT_H_
#define VOCERAL_DOORKIT_DOOR_KIT_H_

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"
#include "posting/message_base.h"

namespace doorkit {

struct DoorKit {
  platform::Env* env = nullptr;
  bool tracing = false;
  std::string node = "001";  // node text: 3 characters, or fewer when given so
  // Directory of the trace logs, ending in a separator ("" = current
  // directory): the program's own, or the current directory for a program
  // in a system directory (IsSystemProgramDirectory).
  std::string trace_dir;
  // The log names (TraceFileName) that trace_dir refused: each of these
  // logs is in the current directory for the rest of the run (Trace), so
  // this may change in a const kit. Any other node's log still goes to
  // trace_dir.
  mutable std::vector<std::string> moved_logs;
};

// The kit's trace log as the sink the message base formats write to.
class KitTrace final : public posting::TraceSink {
 public:
  explicit KitTrace(const DoorKit& kit) : kit_(kit) {}
  void Trace(std::string_view line) override;

 private:
  const DoorKit& kit_;
};

// Runs the kit's start-up on `kit` (which it resets first): tracing off,
// node "001", the switches "/N..." and "/DEBUG" in `args` (the arguments
// after the program name), the environment variables KV_DEBUG, RASEM and
// OUTBUFF, the tracing notice, and the last trace line "Kavrix Unit
// Initialization Complete". Tracing, once switched on, takes its directory
// from the program's own path: the directory of the program, or the current
// directory when that is a system directory (so a run as root never writes
// under /usr). Ends the run with RunExit(6) when the current directory
// cannot be read or RASEM cannot be entered.
void StartUp(DoorKit& kit, platform::Env& env, std::span<const std::string> args);

// Appends one trace line to DEBUG<node>.KVD in the trace directory when
// tracing is on; does nothing otherwise. When the log can be neither opened
// nor created in the trace directory (a program in a directory the user may
// not write, a directory in the log's place), that log is in the current
// directory for the rest of the run: the first line written there says
// where the log is and why, and the same is said once on the error stream.
// The logs of other nodes are still tried in the trace directory first. A
// trace file that cannot be created in the current directory either, or
// written, raises FatalIoError naming the step and the host path.
void Trace(const DoorKit& kit, std::string_view message);

// Whether `dir` (a directory, with or without its closing separator) is one
// where a system installs programs: /usr/bin, /usr/local/bin, /bin,
// /usr/sbin, /usr/local/sbin, /sbin. Spelt as the host names them; any
// other directory, and every Windows path, is not.
bool IsSystemProgramDirectory(std::string_view dir);

// Name of the trace log: "DEBUG" + node text + ".KVD", with every character
// a Windows file name forbids in the node text ("<", ">", ":", """, "/",
// "\", "|", "?", "*" and the control characters 1 to 31) replaced by "_",
// on every host, so a node text never names another file or fails the open.
std::string TraceFileName(const DoorKit& kit);

// "MM-DD-YY", "HH:MM:SS" and "HH:MM:SS.hh" of a clock reading.
std::string DateText(const platform::DateTime& now);
std::string TimeText(const platform::DateTime& now);
std::string TimeTextHundredths(const platform::DateTime& now);

}  // namespace doorkit

#endif  // VOCERAL_DOORKIT_DOOR_KIT_H_
