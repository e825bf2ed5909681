#include "app/file_exists.h"

namespace app {

std::unique_ptr<platform::File> OpenIfExists(platform::Env& env, std::string_view name) {
  std::unique_ptr<platform::File> file;
  if (name.empty() || env.Open(name, platform::kOpenReadOnly, &file) != platform::kOk) {
    return nullptr;
  }
  return file;
}

}  // namespace app
