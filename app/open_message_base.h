// The one place that chooses the message base format for the configured
// base directory.
#ifndef VOCERAL_APP_OPEN_MESSAGE_BASE_H_
#define VOCERAL_APP_OPEN_MESSAGE_BASE_H_

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/env.h"
#include "posting/message_base.h"

namespace app {

// The base that `base_dir` (BaseDir of the configuration) names, for posting
// to `board`: the JAM base whose header file it is, when its last component
// ends in ".JHR" in any case (the board is then not used: a JAM base is one
// area); otherwise a Hudson base in that directory. Nothing is opened yet; the
// base's files are opened by Post. `env` and `trace` must outlive it.
std::unique_ptr<posting::MessageBase> OpenMessageBase(platform::Env& env, posting::TraceSink& trace,
                                                      std::string_view base_dir,
                                                      std::uint16_t board);

// Whether the base that `base_dir` names stores a MSGID with a posting (a
// JAM base does; the Hudson base, as the DOS program wrote it, does not), so
// that a serial is issued only for a posting that carries one.
bool StoresMsgId(std::string_view base_dir);

}  // namespace app

#endif  // VOCERAL_APP_OPEN_MESSAGE_BASE_H_
