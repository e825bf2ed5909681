#include "app/file_exists.h"

#include <memory>

namespace app {

bool FileExists(platform::Env& env, std::string_view name) {
  if (name.empty()) return false;
  std::unique_ptr<platform::File> file;
  if (env.Open(name, platform::kOpenReadOnly, &file) != platform::kOk) return false;
  return file->Close() == platform::kOk;
}

}  // namespace app
