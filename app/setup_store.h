// How setup stores what it asked: it learns before the first question
// whether VOCERAL.CFG can be written, keeps the file it replaces as
// VOCERAL.BAK, takes the configuration's claim for the store (as a posting
// run does, so a run under way cannot store its old record over the new
// one), and names the answers that point at nothing.
#ifndef VOCERAL_APP_SETUP_STORE_H_
#define VOCERAL_APP_SETUP_STORE_H_

#include <string>
#include <vector>

#include "app/config_record.h"
#include "platform/env.h"

namespace app {

// The earlier configuration, kept when setup replaces it.
inline constexpr char kConfigBackupName[] = "VOCERAL.BAK";

// Prepares a store of every file StoreSetupConfig would write (VOCERAL.CFG,
// and VOCERAL.BAK when VOCERAL.CFG exists) and abandons them, changing
// nothing, under the configuration's claim (waiting for it as a posting
// run does). False when another run kept the claim beyond the wait. A store
// that cannot be made (a read-only file, a directory that takes no new
// file, a full disk, ...) raises FatalIoError naming the step and the path.
bool CheckConfigWritable(platform::Env& env);

// Stores `config` as VOCERAL.CFG under the configuration's claim, waiting
// for another run as a posting run does; an earlier VOCERAL.CFG is first
// copied to VOCERAL.BAK byte for byte. Returns false, storing nothing, when
// another run kept the claim for longer than kConfigWaitMs. Failures raise
// FatalIoError naming the step and the path.
bool StoreSetupConfig(platform::Env& env, const ConfigRecord& config);

// One line for each answer that names nothing that exists: an advertisement
// file that is not there, a base directory without MSGINFO.BBS, a JAM base
// whose .JHR file is not there.
std::vector<std::string> SetupWarnings(platform::Env& env, const ConfigRecord& config);

}  // namespace app

#endif  // VOCERAL_APP_SETUP_STORE_H_
