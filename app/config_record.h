// The configuration file VOCERAL.CFG: exactly one 670-byte record, no header.
//
//   offset size field
//      0   36  FromName      short string, at most 35
//     36   36  ToName        short string, at most 35
//     72   73  Subject       short string, at most 72
//    145  256  AdFile        short string, at most 255
//    401  256  BaseDir       short string, at most 255 (ends in "\" or is empty)
//    657    1  Board         u8
//    658    2  IntervalDays  u16
//    660    2  LastYear      u16
//    662    2  LastDay       u16
//    664    2  Zone          u16
//    666    2  Net           u16
//    668    2  Node          u16
//
// Numbers are little-endian. Text fields keep their raw bytes (the length
// byte and everything behind the text), so a record read and written back is
// byte-identical apart from the fields the program changes.
#ifndef VOCERAL_APP_CONFIG_RECORD_H_
#define VOCERAL_APP_CONFIG_RECORD_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/env.h"
#include "platform/file_claim.h"
#include "platform/file_replacement.h"
#include "platform/short_string.h"

namespace app {

// The configuration file, in the current directory.
inline constexpr char kConfigFileName[] = "VOCERAL.CFG";

struct ConfigRecord {
  static constexpr std::size_t kSize = 670;

  static constexpr std::size_t kFromNameOffset = 0;
  static constexpr std::size_t kToNameOffset = 36;
  static constexpr std::size_t kSubjectOffset = 72;
  static constexpr std::size_t kAdFileOffset = 145;
  static constexpr std::size_t kBaseDirOffset = 401;
  static constexpr std::size_t kBoardOffset = 657;
  static constexpr std::size_t kIntervalDaysOffset = 658;
  static constexpr std::size_t kLastYearOffset = 660;
  static constexpr std::size_t kLastDayOffset = 662;
  static constexpr std::size_t kZoneOffset = 664;
  static constexpr std::size_t kNetOffset = 666;
  static constexpr std::size_t kNodeOffset = 668;

  // The fields carry the record's documented names (PascalCase, as in the
  // table above and the set-up screen), unlike the snake_case Hudson records.
  platform::ShortString<35> FromName;
  platform::ShortString<35> ToName;
  platform::ShortString<72> Subject;
  platform::ShortString<255> AdFile;
  platform::ShortString<255> BaseDir;
  std::uint8_t Board = 0;
  std::uint16_t IntervalDays = 0;
  std::uint16_t LastYear = 0;
  std::uint16_t LastDay = 0;
  std::uint16_t Zone = 0;
  std::uint16_t Net = 0;
  std::uint16_t Node = 0;

  static ConfigRecord Decode(std::span<const std::uint8_t, kSize> bytes);
  void Encode(std::span<std::uint8_t, kSize> bytes) const;
  std::array<std::uint8_t, kSize> Encoded() const;

  friend bool operator==(const ConfigRecord&, const ConfigRecord&) = default;
};

// Opens VOCERAL.CFG read-only, reads one record and closes it. A file shorter
// than one record fails with FatalIoError(kShortRead); a longer one is read
// from its first 670 bytes. Every other open, read or close failure raises
// FatalIoError with its DOS error number.
ConfigRecord LoadConfig(platform::Env& env);
// The same from VOCERAL.CFG opened already; the file is closed.
ConfigRecord LoadConfig(std::unique_ptr<platform::File> file);

// Replaces VOCERAL.CFG with exactly the 670 bytes of `config`, atomically: on
// any failure the previous file stays byte-identical and FatalIoError is
// raised with the DOS error number (kAccessDenied for a read-only file or
// directory).
void StoreConfig(platform::Env& env, const ConfigRecord& config);
// The first step of that store (platform/file_replacement.h): every
// failure that can be foreseen happens here, and raises FatalIoError with
// its step and host path; the store happens at the returned object's
// Commit. With `claim` (this run's claim of VOCERAL.CFG) the file is the one
// the claim found, not looked up again.
std::unique_ptr<platform::PreparedReplacement> PrepareConfigStore(
    platform::Env& env, const ConfigRecord& config, const platform::FileClaim* claim = nullptr);

}  // namespace app

#endif  // VOCERAL_APP_CONFIG_RECORD_H_
