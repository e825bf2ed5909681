// The program's own options, read before the door kit starts.
//
// Every argument that begins with "--" is an option of the program, in any
// position, and is taken out before the door kit and the dispatch see the
// arguments: so "voceral --quiet SETUP" runs setup and "voceral /N2 --strict"
// is a posting run with node 2 (the first remaining argument decides, as
// always: "voceral /N2 SETUP" stays a posting run). The door-kit switches
// ("/N<node>", "/DEBUG") keep their meaning in any position.
//
//   --help (also "-h", "-?", "/?" as the first argument)  the usage, exit 0
//   --version                                           one line, exit 0
//   --show     VOCERAL.CFG in words; nothing posted or stored
//   --preview  the message a posting would post now, and what the
//              advertisement loses on the way; nothing posted or stored
//   --ad-charset=NAME  the advertisement's character set (app/
//              advertisement_text.h); an empty NAME is a usage error, one
//              the host does not know is refused before anything runs
//   --quiet    no banner and no "not due" line
//   --strict   a failed posting ends with kExitPostingFailed and leaves the
//              schedule as it was
//   --lock-wait=SECONDS  how long a posting waits for another program's
//              lock on the base (whole seconds, 0 to 86400; 0: one attempt)
//   --force    posts whatever the schedule says (the schedule is stored as
//              after any posting)
//   -C DIR     (also "-CDIR") runs as if started in DIR; several are
//              entered in turn, each relative to the one before (as make -C
//              and git -C); "-C" with an empty DIR changes nothing
//
// Any other "--" argument is a usage error (kExitUsage), and so is a long
// option spelled with one dash ("-quiet"; its line names "--quiet") and a
// "-C" without its directory. Help, version and a usage error end before the
// door kit starts and before "-C" is followed: no banner, no integrity
// check, no trace file, nothing read or written.
#ifndef VOCERAL_APP_COMMAND_LINE_H_
#define VOCERAL_APP_COMMAND_LINE_H_

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "posting/base_lock.h"

namespace app {

// An unknown "--" option. 64 is no DOS error number the program reports and
// no other end of the program.
inline constexpr int kExitUsage = 64;
// A posting that failed, under --strict. 75 is no DOS error number the
// program reports and no other end of the program.
inline constexpr int kExitPostingFailed = 75;

inline constexpr char kVersionLine[] =
    "Voceral v2.0 - Licencia MIT (Expat), Copyright (c) The Voceral developers";

struct CommandLine {
  enum class Action { kRun, kHelp, kVersion, kUsageError, kShow, kPreview };
  Action action = Action::kRun;
  bool quiet = false;
  bool strict = false;
  // --ad-charset's NAME; empty: not given.
  std::string ad_charset;
  int lock_wait_ms = posting::kDefaultLockWaitMs;
  bool force = false;
  // The directories of "-C", in order.
  std::vector<std::string> directories;
  // The first line of a usage error ("voceral: opcion desconocida: --x").
  std::string usage_error;
  // The arguments without the options: for the door kit and the dispatch on
  // SETUP.
  std::vector<std::string> rest;
};

CommandLine ParseCommandLine(std::span<const std::string> args);

// The usage text, lines ended by "\n" (code page 437, plain ASCII).
std::string UsageText();

}  // namespace app

#endif  // VOCERAL_APP_COMMAND_LINE_H_
