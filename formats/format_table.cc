#include "formats/format_table.h"

#include <array>

#include "hudson/dump/base_dump.h"
#include "hudson/post_msg.h"
#include "jam/dump/base_dump.h"
#include "jam/post_msg.h"
#include "jam/records.h"
#include "msg/dump/base_dump.h"
#include "msg/post_msg.h"
#include "msg/records.h"
#include "squish/dump/base_dump.h"
#include "squish/post_msg.h"
#include "squish/records.h"

namespace formats {

namespace {

const std::array<Format, 4> kFormats = {{
    {"JAM", jam::NamesJamArea, true, true, jam::NewJamFormat,
     [](platform::Env& env, std::string_view name, std::string* out, bool lock) {
       return jam::DumpBase(env, name, out, jam::DumpOptions{.lock = lock});
     }},
    {"Squish", squish::NamesSquishArea, true, true, squish::NewSquishFormat,
     [](platform::Env& env, std::string_view name, std::string* out, bool lock) {
       return squish::DumpBase(env, name, out, squish::DumpOptions{.lock = lock});
     }},
    {"*.MSG", msg::NamesMsgArea, true, true, msg::NewMsgFormat,
     [](platform::Env& env, std::string_view name, std::string* out, bool /*lock*/) {
       return msg::DumpArea(env, name, out);
     }},
    {"Hudson", [](std::string_view) { return true; }, false, false, hudson::NewHudsonFormat,
     [](platform::Env& env, std::string_view dir, std::string* out, bool lock) {
       return hudson::DumpBase(env, dir, out, hudson::DumpOptions{.lock = lock});
     }},
}};

}  // namespace

const Format& FormatOf(std::string_view base_dir) {
  for (const Format& format : kFormats) {
    if (format.names(base_dir)) return format;
  }
  return kFormats.back();
}

std::unique_ptr<posting::MessageBase> OpenMessageBase(platform::Env& env, posting::TraceSink& trace,
                                                      std::string_view base_dir,
                                                      const posting::UpdateOptions& options) {
  return std::make_unique<posting::JournaledBase>(env, trace, FormatOf(base_dir).open(base_dir),
                                                  options);
}

}  // namespace formats
