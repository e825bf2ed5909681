#include "app/integrity_check.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "app/exe_seal.h"

namespace app {

std::optional<std::string> CheckExecutable(platform::Env& env) {
  const std::string prefix = "\xFE No se pudo verificar el programa: ";
  const auto with_error = [](platform::DosError error) {
    return " (error " + std::to_string(platform::DosNumber(error)) + ")";
  };
  // The file mapped, not read: no buffer to fill and fault in (none on the
  // stack either, where a large one would not fit a small stack limit), and
  // the checksum runs straight over the file's pages.
  std::unique_ptr<platform::FileMapping> mapping;
  if (const platform::DosError error = env.MapExecutable(&mapping); error != platform::kOk) {
    std::string path;
    if (const platform::DosError unnamed = env.GetExecutablePath(&path); unnamed != platform::kOk) {
      return prefix + "no se encuentra su archivo" + with_error(unnamed);
    }
    return prefix + "no se puede leer " + path + with_error(error);
  }
  return EndsInItsSeal(mapping->bytes()) ? std::nullopt
                                         : std::optional<std::string>(kIntegrityFailedLine);
}

}  // namespace app
