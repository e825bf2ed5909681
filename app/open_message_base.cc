#include "app/open_message_base.h"

#include <string>

#include "hudson/post_msg.h"
#include "jam/post_msg.h"

namespace app {

std::unique_ptr<posting::MessageBase> OpenMessageBase(platform::Env& env, posting::TraceSink& trace,
                                                      std::string_view base_dir,
                                                      std::uint16_t /*board*/) {
  if (jam::NamesJamBase(base_dir)) {
    return std::make_unique<jam::JamBase>(env, trace, std::string(base_dir));
  }
  return std::make_unique<hudson::HudsonBase>(env, trace, std::string(base_dir));
}

bool StoresMsgId(std::string_view base_dir) { return jam::NamesJamBase(base_dir); }

}  // namespace app
