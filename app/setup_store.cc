#include "app/setup_store.h"

#include <array>
#include <memory>
#include <string_view>
#include <vector>

#include "app/failure_report.h"
#include "app/run.h"
#include "app/show_config.h"
#include "formats/format_table.h"
#include "platform/dos_error.h"
#include "platform/file_claim.h"
#include "platform/file_replacement.h"
#include "platform/record_file.h"

namespace app {
namespace {

[[noreturn]] void Raise(platform::DosError error, const platform::Failure& why,
                        std::string_view operation, std::string_view name, platform::Env& env) {
  throw platform::FatalIoError(
      error, why.operation.empty() ? std::string(operation) : why.operation,
      HostPathOf(env, why.path.empty() ? name : std::string_view(why.path)));
}

// The whole content of the file `name`, or nullopt when there is none.
std::optional<std::string> Contents(platform::Env& env, std::string_view name) {
  std::unique_ptr<platform::File> file;
  const platform::DosError opened = env.Open(name, platform::kOpenReadOnly, &file);
  if (opened == platform::kFileNotFound) return std::nullopt;
  const auto path = [&] { return HostPathOf(env, name); };
  platform::CheckIo(opened, "leer", path);
  std::string bytes;
  std::array<std::uint8_t, 4096> block;
  for (;;) {
    std::size_t got = 0;
    platform::CheckIo(file->Read(block, &got), "leer", path);
    if (got == 0) break;
    bytes.append(reinterpret_cast<const char*>(block.data()), got);
  }
  platform::CheckIo(file->Close(), "leer", path);
  return bytes;
}

void Store(platform::Env& env, std::string_view name, std::span<const std::uint8_t> bytes,
           bool claim_held) {
  platform::Failure why;
  const platform::DosError stored =
      platform::ReplaceFileContents(env, name, bytes, &why, claim_held);
  if (stored != platform::kOk) Raise(stored, why, "guardar", name, env);
}

}  // namespace

bool CheckConfigWritable(platform::Env& env) {
  // Under the configuration's claim, as the store itself: a run under way
  // is waited for, and its temporary file is never taken for a stale one.
  std::unique_ptr<platform::FileClaim> claim;
  const platform::DosError claimed =
      platform::ClaimFile(env, kConfigFileName, kConfigWaitMs, &claim);
  if (claimed == platform::kLockViolation) return false;
  // The files StoreSetupConfig writes: VOCERAL.BAK only when there is an
  // earlier VOCERAL.CFG to keep in it.
  std::vector<std::string_view> written = {kConfigFileName};
  if (env.FindFirst(kConfigFileName) == platform::kOk) written.push_back(kConfigBackupName);
  const std::array<std::uint8_t, ConfigRecord::kSize> bytes{};
  for (const std::string_view name : written) {
    std::unique_ptr<platform::PreparedReplacement> prepared;
    platform::Failure why;
    const platform::DosError error =
        platform::PrepareReplacement(env, name, bytes, &prepared, &why, claim != nullptr);
    if (error != platform::kOk) Raise(error, why, "guardar", name, env);
    // Destroyed uncommitted: the prepared file is removed, the old one stays.
  }
  return true;
}

bool StoreSetupConfig(platform::Env& env, const ConfigRecord& config) {
  std::unique_ptr<platform::FileClaim> claim;
  const platform::DosError claimed =
      platform::ClaimFile(env, kConfigFileName, kConfigWaitMs, &claim);
  if (claimed == platform::kLockViolation) return false;
  // No file yet (nobody else can be storing it), or no locks on this file
  // system: the store goes on alone.
  if (claimed != platform::kOk && claimed != platform::kFileNotFound &&
      claimed != platform::kInvalidFunction) {
    platform::CheckIo(claimed, "reservar", HostPathOf(env, kConfigFileName));
  }
  if (const std::optional<std::string> earlier = Contents(env, kConfigFileName)) {
    Store(env, kConfigBackupName,
          std::span(reinterpret_cast<const std::uint8_t*>(earlier->data()), earlier->size()),
          claim != nullptr);
  }
  const std::array<std::uint8_t, ConfigRecord::kSize> bytes = config.Encoded();
  Store(env, kConfigFileName, bytes, claim != nullptr);
  return true;
}

std::vector<std::string> SetupWarnings(platform::Env& env, const ConfigRecord& config) {
  std::vector<std::string> warnings;
  const auto missing = [&](std::string_view label, std::string_view name, std::string_view what) {
    warnings.push_back("\xFE Aviso: " + std::string(label) + " " + std::string(what) + " " +
                       HostPathOf(env, name) + " no existe");
  };
  const std::string_view ad = config.AdFile.view();
  if (ad.empty()) {
    warnings.push_back("\xFE Aviso: File: no se dio el archivo del anuncio");
  } else if (env.FindFirst(ad) != platform::kOk) {
    missing("File:", ad, "el anuncio");
  }
  const std::string base_dir = config.BaseDir.str();
  // The base's first file: the one a posting opens and locks first.
  const formats::Format& format = formats::FormatOf(base_dir);
  const std::string first = format.open(base_dir)->Files().front().name;  // copied at once
  if (env.FindFirst(first) != platform::kOk) {
    missing("Dir:", first, "la base " + std::string(format.label));
  }
  return warnings;
}

}  // namespace app
