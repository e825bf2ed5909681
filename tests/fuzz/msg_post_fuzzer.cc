// PostMsgArea on an arbitrary, hostile *.MSG directory: entries chosen from
// names that matter (0.MSG, the last 8.3 number, numbers no 8.3 name holds,
// leading zeros, either letter case, journals N.MJN, directories of a
// message's name) or made of the input, each a file of any bytes or a
// directory; an arbitrary message, the locking situation, a writer holding
// a message's lock, and at most one injected host failure.
//
// Invariants: the status is one a *.MSG posting gives; with status 0 the
// directory holds exactly one message more, named by the number it answers
// in a letter case of ".MSG", at least 2 and above every message number
// that was there (unless a journal was taken over: then the journal's own
// message), every other entry unchanged and no journal of the posting
// left; with any other status, and without a journal found first, every
// entry is as before. No lock and no file stays open.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "area_post_fuzz.h"
#include "fuzz_check.h"
#include "msg/post_msg.h"
#include "msg/records.h"
#include "platform/dos_error.h"
#include "posting/message.h"
#include "testing/mem_env.h"

namespace {

constexpr char kDir[] = "/echo/ads/";
constexpr std::size_t kMaxFileBytes = 1024;

constexpr std::array<const char*, 16> kNames = {
    "0.MSG",        "1.msg",           "2.msg",          "2.MSG",  "7.msg",  "0007.msg",
    "99999999.msg", "99999999999.MSG", "4294967297.msg", "12.mjn", "12.msg", "3.MJN",
    "3.msg",        "notes.msg",       "VOCERAL.CFG",    ".msg"};

std::map<std::string, std::string> Area(const test_doubles::MemEnv& env) {
  std::map<std::string, std::string> files;
  for (const std::string& path : env.FilePaths()) {
    if (path.rfind(kDir, 0) == 0) files[path.substr(sizeof kDir - 1)] = *env.FileContents(path);
  }
  return files;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::size_t entries = input.ConsumeIntegralInRange<std::size_t>(0, 8);
  const bool locking_supported = input.ConsumeBool();
  const bool inject_fault = input.ConsumeBool();
  test_doubles::Fault fault;
  fault.op = area_fuzz::ConsumeOp(input, std::size(area_fuzz::kHostOps));
  fault.occurrence = input.ConsumeIntegralInRange<int>(1, 4);
  area_fuzz::ConsumeFaultError(input, fault);

  test_doubles::MemEnv env;
  env.AddDirectory("/echo/ads");
  env.SetLockingSupported(locking_supported);
  env.SetNow({2026, 3, 14, 9, 30, 15, 0, -180});
  bool journal_present = false;
  std::optional<std::uint32_t> highest;
  for (std::size_t i = 0; i < entries; ++i) {
    std::string name = input.ConsumeBool()
                           ? kNames[input.ConsumeIntegralInRange<std::size_t>(0, kNames.size() - 1)]
                           : input.ConsumeRandomLengthString(14);
    if (name.empty() || name.find_first_of("/\\:") != std::string::npos || name == "." ||
        name == "..") {
      continue;
    }
    const std::string path = kDir + name;
    if (env.FileExistsAt(path) || env.DirectoryExistsAt(path)) continue;
    if (input.ConsumeIntegralInRange<int>(0, 5) == 0) {
      env.AddDirectory(path);
    } else {
      env.AddFile(path, input.ConsumeRandomLengthString(kMaxFileBytes));
    }
    if (input.ConsumeIntegralInRange<int>(0, 7) == 0) env.HoldForeignLock(path, 0, 1);
    journal_present = journal_present || msg::JournalNumber(name).has_value();
    if (const std::optional<std::uint32_t> n = msg::MessageNumber(name)) {
      highest = std::max(highest.value_or(0), *n);
    }
  }
  fault.file_name = input.ConsumeBool() ? "" : std::to_string(highest.value_or(1) + 1) + ".msg";

  const posting::Message message = area_fuzz::ConsumeMessage(input, {.from = 60,
                                                                     .to = 60,
                                                                     .subject = 90,
                                                                     .board = false,
                                                                     .line = 90,
                                                                     .lines = 40,
                                                                     .closing_lines = false});

  const std::map<std::string, std::string> before = Area(env);
  if (inject_fault) env.InjectFault(fault);
  posting::NoTrace trace;
  const area_fuzz::Outcome outcome = area_fuzz::PostCatchingFatal(
      [&] { return msg::PostMsgArea(env, trace, message, "\\ECHO\\ADS\\*.MSG"); });
  const bool fatal = outcome.fatal;
  const posting::PostResult& result = outcome.result;
  FUZZ_REQUIRE(env.OpenFileCount() == 0);
  for (const auto& [name, bytes] : before) FUZZ_REQUIRE(env.HeldLocks(kDir + name).empty());
  const std::map<std::string, std::string> after = Area(env);
  area_fuzz::RequireStatusIn(outcome, {posting::kPosted, posting::kInfoFailed, posting::kTextFailed,
                                       posting::kLockRefused});
  if (journal_present) return 0;  // a journal found first may have put a file back
  if (!fatal && result.status == posting::kPosted) {
    FUZZ_REQUIRE(after.size() == before.size() + 1);
    std::optional<std::string> added;
    for (const auto& [name, bytes] : after) {
      if (!before.contains(name)) {
        added = name;
      } else {
        FUZZ_REQUIRE(before.at(name) == bytes);
      }
    }
    FUZZ_REQUIRE(added.has_value());
    FUZZ_REQUIRE(*added == std::to_string(result.number) + ".msg" ||
                 *added == std::to_string(result.number) + ".MSG");
    FUZZ_REQUIRE(result.number >= 2 && result.number > highest.value_or(0));
    FUZZ_REQUIRE(msg::StoredMessage(message, env.Now()) ==
                 std::vector<std::uint8_t>(after.at(*added).begin(), after.at(*added).end()));
  } else if (!fatal) {
    FUZZ_REQUIRE(after == before);
  } else {
    // A fatal error may leave the claim, empty.
    std::map<std::string, std::string> without_claim = after;
    for (const auto& [name, bytes] : after) {
      if (!before.contains(name) && bytes.empty()) without_claim.erase(name);
    }
    FUZZ_REQUIRE(without_claim == before || after.size() == before.size() + 1);
  }
  return 0;
}
