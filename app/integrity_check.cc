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
  // A file that could not be read: named by its path, or said to be not
  // found when even its path is unknown.
  const auto unreadable = [&](platform::DosError error) {
    std::string path;
    if (const platform::DosError unnamed = env.GetExecutablePath(&path); unnamed != platform::kOk) {
      return prefix + "no se encuentra su archivo" + with_error(unnamed);
    }
    return prefix + "no se puede leer " + path + with_error(error);
  };
  // No buffer holds the whole file (nor the stack, where one would not fit
  // a small stack limit): the hash runs over the pieces as the host hands
  // them out, most of them where the program is mapped already.
  std::unique_ptr<platform::ProgramImage> image;
  bool sealed = false;
  if (const platform::DosError error = env.OpenProgramImage(&image); error != platform::kOk) {
    return unreadable(error);
  }
  if (const platform::DosError error = ImageEndsInItsSeal(*image, &sealed);
      error != platform::kOk) {
    return unreadable(error);
  }
  if (sealed) return std::nullopt;
  // The running image differs from its file where a debugger has set a
  // breakpoint, for one: the file itself decides.
  image.reset();
  std::unique_ptr<platform::FileMapping> mapping;
  if (const platform::DosError error = env.MapExecutable(&mapping); error != platform::kOk) {
    return unreadable(error);
  }
  return EndsInItsSeal(mapping->bytes()) ? std::nullopt
                                         : std::optional<std::string>(kIntegrityFailedLine);
}

}  // namespace app
