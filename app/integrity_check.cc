#include "app/integrity_check.h"

#include <cstdint>
#include <memory>
#include <string>

#include "app/exe_seal.h"

namespace app {

std::optional<std::string> CheckExecutable(platform::Env& env) {
  const std::string prefix = "\xFE No se pudo verificar el programa: ";
  const auto with_error = [](platform::DosError error) {
    return " (error " + platform::DosNumberText(error) + ")";
  };
  // A file that could not be read: named by its path, or said to be not
  // found when even its path is unknown.
  const auto unreadable = [&](platform::DosError error) {
    std::string path;
    if (const platform::DosError unnamed = env.GetExecutablePath(&path); unnamed != platform::kOk) {
      return prefix + "no se encuentra su archivo" + with_error(unnamed);
    }
    return prefix + "no se puede leer " + path + with_error(error);
  };
  std::unique_ptr<platform::File> file;
  if (const platform::DosError error = env.OpenExecutable(&file); error != platform::kOk) {
    return unreadable(error);
  }
  bool sealed = false;
  if (const platform::DosError error = FileEndsInItsSeal(*file, &sealed); error != platform::kOk) {
    return unreadable(error);
  }
  return sealed ? std::nullopt : std::optional<std::string>(kIntegrityFailedLine);
}

}  // namespace app
