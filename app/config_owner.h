// The first step of every run that reads VOCERAL.CFG (the posting run,
// setup, --show, and any later action that reads what the configuration
// names): a run started as root acts from here on with the rights of the
// user who owns VOCERAL.CFG (Env::ActAsOwnerOf), so that whoever may write
// the configuration decides nothing beyond what that user may read and
// write. A configuration of root's, or none at all, keeps the run as it
// was started; so does a run that is not root's.
#ifndef VOCERAL_APP_CONFIG_OWNER_H_
#define VOCERAL_APP_CONFIG_OWNER_H_

#include <optional>

#include "platform/env.h"

namespace app {

// The run could not take the owner's identity: nothing was read (sysexits
// EX_NOPERM; no DOS error number, signal or other exit code of the program
// is 77).
inline constexpr int kExitNotTheOwner = 77;
inline constexpr char kNotTheOwnerLine[] =
    "\xFE No se pudo actuar como el dueno de VOCERAL.CFG: se cancela!";

// Takes the identity of VOCERAL.CFG's owner, before anything else of the run
// is opened (the door kit's trace log included, so that it too is the
// owner's). nullopt: go on. Otherwise the run ends with the returned exit
// code (kExitNotTheOwner); kNotTheOwnerLine and the reason are on the error
// stream.
std::optional<int> ActAsConfigOwner(platform::Env& env);

}  // namespace app

#endif  // VOCERAL_APP_CONFIG_OWNER_H_
