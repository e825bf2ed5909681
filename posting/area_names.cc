#include "posting/area_names.h"

#include <algorithm>

#include "platform/dos_names.h"

namespace posting {

std::string_view LastComponent(std::string_view name) {
  const std::size_t cut = name.find_last_of("\\/");
  return cut == std::string_view::npos ? name : name.substr(cut + 1);
}

bool NamesFileWithExtension(std::string_view name, std::string_view extension) {
  const std::string_view last = LastComponent(name);
  return last.size() > extension.size() &&
         platform::EqualIgnoringAsciiCase(last.substr(last.size() - extension.size()), extension);
}

std::string CompanionName(std::string_view file_name, std::string_view extension) {
  const std::string_view own = file_name.substr(file_name.size() - extension.size());
  std::string name(file_name.substr(0, file_name.size() - extension.size()));
  for (std::size_t i = 0; i < extension.size(); ++i) {
    const char c = extension[i];
    const bool lower = own[i] >= 'a' && own[i] <= 'z';
    name += lower && c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return name;
}

std::optional<PostResult> RefuseMixedNames(platform::Env& env, TraceSink& trace,
                                           std::span<const BaseFile> files) {
  std::string family;
  for (const BaseFile& file : files) {
    if (env.FindFirst(file.name) != platform::kOk) return std::nullopt;
    const std::string host = env.HostPath(file.name);
    const std::string_view base = platform::HostBaseName(host);
    const std::string stem(base.substr(0, base.size() - std::min<std::size_t>(4, base.size())));
    if (family.empty()) {
      family = stem;
    } else if (stem != family) {
      trace.Trace("Mixed Names " + std::string(base));
      return PostResult{
          kInfoFailed, 0,
          platform::Failure{platform::kOk, "buscar", host,
                            "los archivos del area no son de una familia: " + family + ".* y " +
                                std::string(base) + " (nombres que solo difieren en mayusculas)"}};
    }
  }
  return std::nullopt;
}

}  // namespace posting
