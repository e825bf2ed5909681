// The terminfo entry parser and the parameterized-string expansion on
// arbitrary input: either the bytes of an entry file, each of whose strings
// is then expanded, or one capability string, with nine parameters.
//
// Invariants: the strings of a parsed entry hold no NUL and have a name; an
// expansion is at most kMaxExpansion bytes, holds a NUL only where the
// capability does, and with fresh variables gives the same bytes again.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "terminal/terminfo_entry.h"
#include "terminal/terminfo_params.h"

namespace {

void CheckExpansion(const std::string& capability, const std::array<int, 9>& parameters) {
  terminal::TerminfoVariables variables;
  const std::string out = terminal::ExpandParameters(capability, parameters, &variables);
  FUZZ_REQUIRE(out.size() <= terminal::kMaxExpansion);
  if (capability.find('\0') == std::string::npos) FUZZ_REQUIRE(out.find('\0') == std::string::npos);
  terminal::TerminfoVariables fresh;
  FUZZ_REQUIRE(terminal::ExpandParameters(capability, parameters, &fresh) == out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const bool entry_file = input.ConsumeBool();
  std::array<int, 9> parameters{};
  for (int& p : parameters) p = input.ConsumeIntegral<int>();
  const std::string bytes = input.ConsumeRemainingBytesAsString();

  if (!entry_file) {
    CheckExpansion(bytes, parameters);
    return 0;
  }
  const auto entry = terminal::ParseTerminfoEntry(bytes);
  if (!entry) return 0;
  for (const auto& [name, value] : entry->strings) {
    FUZZ_REQUIRE(!name.empty());
    FUZZ_REQUIRE(name.find('\0') == std::string::npos && value.find('\0') == std::string::npos);
    CheckExpansion(value, parameters);
  }
  return 0;
}
