#include "app/open_message_base.h"

#include <string>

#include "hudson/post_msg.h"

namespace app {

std::unique_ptr<posting::MessageBase> OpenMessageBase(platform::Env& env, posting::TraceSink& trace,
                                                      std::string_view base_dir,
                                                      std::uint16_t /*board*/) {
  return std::make_unique<hudson::HudsonBase>(env, trace, std::string(base_dir));
}

}  // namespace app
