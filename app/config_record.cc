#include "app/config_record.h"

#include <memory>

#include "app/failure_report.h"
#include "platform/byte_order.h"
#include "platform/dos_error.h"
#include "platform/file_replacement.h"
#include "platform/record_file.h"

namespace app {

ConfigRecord ConfigRecord::Decode(std::span<const std::uint8_t, kSize> bytes) {
  ConfigRecord r;
  r.FromName.Decode(bytes, kFromNameOffset);
  r.ToName.Decode(bytes, kToNameOffset);
  r.Subject.Decode(bytes, kSubjectOffset);
  r.AdFile.Decode(bytes, kAdFileOffset);
  r.BaseDir.Decode(bytes, kBaseDirOffset);
  r.Board = bytes[kBoardOffset];
  r.IntervalDays = platform::GetU16(bytes, kIntervalDaysOffset);
  r.LastYear = platform::GetU16(bytes, kLastYearOffset);
  r.LastDay = platform::GetU16(bytes, kLastDayOffset);
  r.Zone = platform::GetU16(bytes, kZoneOffset);
  r.Net = platform::GetU16(bytes, kNetOffset);
  r.Node = platform::GetU16(bytes, kNodeOffset);
  return r;
}

void ConfigRecord::Encode(std::span<std::uint8_t, kSize> bytes) const {
  FromName.Encode(bytes, kFromNameOffset);
  ToName.Encode(bytes, kToNameOffset);
  Subject.Encode(bytes, kSubjectOffset);
  AdFile.Encode(bytes, kAdFileOffset);
  BaseDir.Encode(bytes, kBaseDirOffset);
  bytes[kBoardOffset] = Board;
  platform::PutU16(bytes, kIntervalDaysOffset, IntervalDays);
  platform::PutU16(bytes, kLastYearOffset, LastYear);
  platform::PutU16(bytes, kLastDayOffset, LastDay);
  platform::PutU16(bytes, kZoneOffset, Zone);
  platform::PutU16(bytes, kNetOffset, Net);
  platform::PutU16(bytes, kNodeOffset, Node);
}

std::array<std::uint8_t, ConfigRecord::kSize> ConfigRecord::Encoded() const {
  std::array<std::uint8_t, kSize> bytes{};
  Encode(bytes);
  return bytes;
}

// The field offsets follow from the field sizes; a slip in either shows here.
static_assert(ConfigRecord::kToNameOffset ==
              ConfigRecord::kFromNameOffset + platform::ShortString<35>::kEncodedSize);
static_assert(ConfigRecord::kSubjectOffset ==
              ConfigRecord::kToNameOffset + platform::ShortString<35>::kEncodedSize);
static_assert(ConfigRecord::kAdFileOffset ==
              ConfigRecord::kSubjectOffset + platform::ShortString<72>::kEncodedSize);
static_assert(ConfigRecord::kBaseDirOffset ==
              ConfigRecord::kAdFileOffset + platform::ShortString<255>::kEncodedSize);
static_assert(ConfigRecord::kBoardOffset ==
              ConfigRecord::kBaseDirOffset + platform::ShortString<255>::kEncodedSize);
static_assert(ConfigRecord::kNodeOffset + 2 == ConfigRecord::kSize);

ConfigRecord LoadConfig(platform::Env& env) {
  std::unique_ptr<platform::File> file;
  platform::CheckIo(env.Open(kConfigFileName, platform::kOpenReadOnly, &file));
  return LoadConfig(std::move(file));
}

ConfigRecord LoadConfig(std::unique_ptr<platform::File> file) {
  platform::RecordFile records(std::move(file), ConfigRecord::kSize);
  std::array<std::uint8_t, ConfigRecord::kSize> bytes{};
  platform::CheckIo(records.Read(bytes));
  platform::CheckIo(records.Close());
  return ConfigRecord::Decode(bytes);
}

std::unique_ptr<platform::PreparedReplacement> PrepareConfigStore(
    platform::Env& env, const ConfigRecord& config, const platform::FileClaim* claim) {
  const std::array<std::uint8_t, ConfigRecord::kSize> bytes = config.Encoded();
  std::unique_ptr<platform::PreparedReplacement> store;
  const platform::DosError error =
      claim != nullptr
          ? platform::PrepareReplacement(env, claim->status(), bytes, &store, nullptr, true)
          : platform::PrepareReplacement(env, kConfigFileName, bytes, &store);
  if (error != platform::kOk) {
    throw platform::FatalIoError(error, "guardar", HostPathOf(env, kConfigFileName));
  }
  return store;
}

void StoreConfig(platform::Env& env, const ConfigRecord& config) {
  const std::array<std::uint8_t, ConfigRecord::kSize> bytes = config.Encoded();
  platform::Failure why;
  const platform::DosError stored =
      platform::ReplaceFileContents(env, kConfigFileName, bytes, &why);
  if (stored != platform::kOk) {
    throw platform::FatalIoError(stored, why.operation.empty() ? "guardar" : why.operation,
                                 HostPathOf(env, why.path.empty() ? kConfigFileName : why.path));
  }
}

}  // namespace app
