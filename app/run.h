// The program's run sequence: door-kit start-up, the date, the banner, the
// integrity check, and then either the set-up questionnaire or a posting run
// (configuration, advertisement file, schedule, posting, stored schedule).
//
// Exit codes: 0 nothing due or a posting attempted (posted or not; under
// --strict only posted), help or version shown; 1 set-up
// finished, or VOCERAL.CFG or the advertisement file missing; 2 integrity
// check failed; 6 door-kit start-up failed; 64 (kExitUsage) an unknown
// option; 75 (kExitPostingFailed) a posting failed under --strict; 99 set-up without a usable
// terminal (kExitNoTerminal); 77 (kExitNotTheOwner, config_owner.h) the
// identity of VOCERAL.CFG's owner could not be taken; 120 (kExitConfigBusy) another run kept
// VOCERAL.CFG for longer than kConfigWaitMs; 255 Ctrl-C; 128 + n ended by
// signal n (SIGTERM 143, SIGHUP 129); any other value the DOS error number of
// a failed file operation ("Runtime error <n>").
#ifndef VOCERAL_APP_RUN_H_
#define VOCERAL_APP_RUN_H_

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "app/run_state.h"
#include "platform/env.h"
#include "platform/short_string.h"
#include "platform/terminal.h"

namespace app {

// Opens the full-screen text terminal; called only by the set-up command.
using TerminalOpener = std::function<std::unique_ptr<platform::Terminal>(platform::Env&)>;

inline constexpr char kBannerTitle[] = "Voceral v2.0 by Zarko Velun";
inline constexpr char kSetupCommand[] = "SETUP";

// How long a posting run waits for another run of the same VOCERAL.CFG to
// store it, and how the run ends when that takes longer: the line and exit
// code 120 (no DOS error number, no signal's code).
inline constexpr int kConfigWaitMs = 30'000;
inline constexpr char kConfigBusyLine[] =
    "\xFE VOCERAL.CFG sigue en uso por otra ejecucion tras 30 segundos: se cancela!";
inline constexpr int kExitConfigBusy = 120;

// The four banner lines, each with its line end.
std::string BannerText();

// --- Text and file routines of the run (code page 437 bytes) ---------------

// A copy in which "a".."z" become "A".."Z"; every other byte, the accented
// letters of code page 437 included, is copied unchanged.
std::string UpperCase(std::string_view text);

template <std::size_t Max>
platform::ShortString<Max> UpperCase(const platform::ShortString<Max>& text) {
  return platform::MakeShortString<Max>(UpperCase(text.view()));
}

// `text` preceded by (80 - length) div 2 spaces; a text of 80 characters or
// more gets none.
std::string CenterText(std::string_view text);

// The existence test of the run sequence: opens the file read-only, and the
// run reads it through that same handle. nullptr for an empty name and for
// any failure to open (file or path not found, access denied, a directory,
// ...); nothing is printed.
std::unique_ptr<platform::File> OpenIfExists(platform::Env& env, std::string_view name);
// The same, telling why it failed: kFileNotFound for an empty name, else the
// open's error; *file is set only with kOk.
platform::DosError OpenIfExists(platform::Env& env, std::string_view name,
                                std::unique_ptr<platform::File>* file);

// One run. `args` are the arguments after the program name. Returns the exit
// code of the ordinary ends; the others leave as exceptions: FatalIoError
// (exit code = its DOS error number) and RunExit (its exit code).
int Run(platform::Env& env, std::span<const std::string> args, const TerminalOpener& open_terminal);

// Run with every end turned into the exit code: a FatalIoError prints
// "Runtime error <n>" on the error stream; every end resets the console
// colours to light grey on black.
int RunProgram(platform::Env& env, std::span<const std::string> args,
               const TerminalOpener& open_terminal);

// The set-up command: checks that VOCERAL.CFG can be stored (a FatalIoError
// before any question when not), runs the questionnaire on a terminal from
// `open_terminal`, and once the terminal is restored writes a warning on the
// error stream for each answer that names nothing that exists (or the busy
// line when another run kept the configuration). Ends the run with RunExit;
// never returns.
[[noreturn]] void RunSetupCommand(RunState& run, const TerminalOpener& open_terminal);

}  // namespace app

#endif  // VOCERAL_APP_RUN_H_
