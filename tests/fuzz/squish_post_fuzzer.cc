// PostSquish on an arbitrary Squish area: any bytes and lengths for its
// two files (or a file missing, or a directory in its place; a plausible
// base header may be put in front to get past the first checks), any bytes
// for a journal beside them, an arbitrary message, the locking situation
// and at most one injected host failure.
//
// Invariants: the status is one of those a Squish posting gives; with
// status 0 the area holds exactly one message more (a frame appended at
// the old end_frame holding the message's recipient and text, linked after
// the old last frame, an index record appended pointing at it, the header's
// num_msg raised by one, every byte before the old end_frame kept except
// the header and the old last frame's link); with any other status, and
// without a journal to roll back first, every file is byte-identical to
// before; a fatal error leaves one of the two. No lock and no file stays
// open.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "platform/dos_error.h"
#include "posting/message.h"
#include "squish/post_msg.h"
#include "testing/mem_env.h"
#include "tests/squish/squish_reader.h"

namespace {

namespace reader = squish::test_reader;

constexpr std::size_t kMaxFileBytes = 8192;
constexpr std::array<const char*, 2> kPaths = {"/sq/area.sqd", "/sq/area.sqi"};
enum { kSqd, kSqi };
constexpr char kJournal[] = "/sq/AREA.VSJ";

using Files = std::array<std::optional<std::string>, 2>;

Files Read(const test_doubles::MemEnv& env) {
  return {env.FileContents(kPaths[0]), env.FileContents(kPaths[1])};
}

// Null when `after` is `before` with `message` appended as message
// `number`; otherwise what disagrees.
const char* AppendMismatch(const Files& before, const Files& after, const posting::Message& message,
                           std::uint32_t number) {
  if (!before[kSqd] || !before[kSqi] || !after[kSqd] || !after[kSqi]) return "a file is missing";
  const std::string& d0 = *before[kSqd];
  const std::string& d = *after[kSqd];
  const std::string& i0 = *before[kSqi];
  const std::string& i = *after[kSqi];
  if (d0.size() < 256) return "posted into a short data file";
  const reader::Header h0 = reader::ReadHeader(d0);
  const reader::Header h = reader::ReadHeader(d);
  if (h.num_msg != h0.num_msg + 1 || number != h.num_msg) return "num_msg or the number";
  if (h.last_frame != h0.end_frame || h.end_frame <= h0.end_frame) return "last_frame, end_frame";
  if (i.size() != i0.size() + 12 || i.compare(0, i0.size(), i0) != 0) return "index append";
  if (reader::U32(i, i0.size()) != h0.end_frame) return "index record's frame";
  // Everything before the old end_frame but the header and the link.
  std::string kept = d.substr(0, h0.end_frame);
  kept.replace(0, 256, d0.substr(0, 256));
  if (h0.num_msg != 0) kept.replace(h0.last_frame + 4, 4, d0.substr(h0.last_frame + 4, 4));
  if (kept != d0.substr(0, h0.end_frame)) return "bytes before end_frame changed";
  const std::size_t x = h0.end_frame + 28;
  if (d.size() < x + 238) return "no whole XMSG";
  if (reader::U32(d, h0.end_frame) != 0xAFAE4453U) return "frame id";
  if (reader::Str(d, x + 40, 36) != message.to.substr(0, 35).substr(0, message.to.find('\0'))) {
    return "recipient";
  }
  if ((reader::U32(d, x) & 0x0008) != 0) return "SENT set";
  std::string text;
  for (const std::string& line : message.text) text += line + "\r";
  if (!message.tear_line.empty()) text += message.tear_line + "\r";
  if (!message.origin_line.empty()) text += message.origin_line + "\r";
  text += '\0';
  const std::uint32_t msg_length = reader::U32(d, h0.end_frame + 16);
  const std::uint32_t clen = reader::U32(d, h0.end_frame + 20);
  if (msg_length < 238 + clen || d.compare(x + 238 + clen, msg_length - 238 - clen, text) != 0) {
    return "text";
  }
  return nullptr;
}

constexpr test_doubles::FileOp kOps[] = {
    test_doubles::FileOp::kOpen,      test_doubles::FileOp::kRead,
    test_doubles::FileOp::kWrite,     test_doubles::FileOp::kSeek,
    test_doubles::FileOp::kSize,      test_doubles::FileOp::kTruncate,
    test_doubles::FileOp::kSync,      test_doubles::FileOp::kClose,
    test_doubles::FileOp::kLock,      test_doubles::FileOp::kUnlock,
    test_doubles::FileOp::kFindFirst, test_doubles::FileOp::kCreate,
    test_doubles::FileOp::kRemove,    test_doubles::FileOp::kSyncEntry};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);

  const std::uint8_t presence_bits = input.ConsumeIntegral<std::uint8_t>();
  const std::uint8_t directory_bits = input.ConsumeIntegral<std::uint8_t>();
  const bool plausible_header = input.ConsumeBool();
  const bool journal_present = input.ConsumeIntegralInRange<int>(0, 7) == 0;
  const std::size_t line_count = input.ConsumeIntegralInRange<std::size_t>(0, 120);
  const bool locking_supported = input.ConsumeBool();
  const bool foreign_lock = input.ConsumeIntegralInRange<int>(0, 15) == 0;
  const bool inject_fault = input.ConsumeBool();
  test_doubles::Fault fault;
  fault.op = kOps[input.ConsumeIntegralInRange<std::size_t>(0, std::size(kOps) - 1)];
  const std::size_t fault_file = input.ConsumeIntegralInRange<std::size_t>(0, kPaths.size() + 1);
  fault.file_name = fault_file < kPaths.size()    ? std::string(kPaths[fault_file]).substr(4)
                    : fault_file == kPaths.size() ? "AREA.VSJ"
                                                  : "";
  fault.occurrence = input.ConsumeIntegralInRange<int>(1, 8);
  fault.error = static_cast<platform::DosError>(input.ConsumeIntegral<std::uint16_t>());
  if (fault.error == platform::kOk) fault.error = platform::kGeneralFailure;
  if (input.ConsumeBool()) fault.short_count = input.ConsumeIntegralInRange<std::size_t>(0, 255);

  test_doubles::MemEnv env;
  env.AddDirectory("/sq");
  env.SetLockingSupported(locking_supported);
  env.SetNow({2026, 3, 14, 9, 30, 15, 0, -180});
  for (std::size_t i = 0; i < kPaths.size(); ++i) {
    std::string bytes = input.ConsumeRandomLengthString(kMaxFileBytes);
    if (i == kSqd && plausible_header && bytes.size() >= 256) {
      reader::Put16(bytes, 0, 256);
      reader::Put16(bytes, 130, 28);
      reader::Put32(bytes, 120, static_cast<std::uint32_t>(bytes.size()));
    }
    if ((presence_bits >> i & 1) != 0) continue;  // missing
    if ((directory_bits >> i & 1) != 0 && (presence_bits >> 4 & 1) != 0) {
      env.AddDirectory(kPaths[i]);
      continue;
    }
    env.AddFile(kPaths[i], bytes);
  }
  if (journal_present) env.AddFile(kJournal, input.ConsumeRandomLengthString(kMaxFileBytes));
  if (foreign_lock) env.HoldForeignLock(kPaths[kSqd], 0, 1);

  posting::Message message;
  message.from = input.ConsumeRandomLengthString(120);
  message.to = input.ConsumeRandomLengthString(120);
  message.subject = input.ConsumeRandomLengthString(120);
  message.orig = {input.ConsumeIntegral<std::uint16_t>(), input.ConsumeIntegral<std::uint16_t>(),
                  input.ConsumeIntegral<std::uint16_t>()};
  message.board = input.ConsumeIntegral<std::uint16_t>();
  message.program_id = input.ConsumeBool() ? "Kavrix 4.1" : "";
  for (std::size_t i = 0; i < line_count; ++i) {
    message.text.push_back(input.ConsumeRandomLengthString(100));
  }
  if (input.ConsumeBool()) message.tear_line = "--- X";
  if (input.ConsumeBool()) message.origin_line = " * Origin: Y (1:2/3)";

  const Files before = Read(env);
  if (inject_fault) env.InjectFault(fault);
  posting::NoTrace trace;
  bool fatal = false;
  posting::PostResult result;
  try {
    result = squish::PostSquish(env, trace, message, "\\SQ\\AREA.SQD");
  } catch (const platform::FatalIoError&) {
    fatal = true;
  }
  FUZZ_REQUIRE(env.HeldLocks(kPaths[kSqd]).empty());
  FUZZ_REQUIRE(env.OpenFileCount() == 0);
  const Files after = Read(env);
  if (!fatal) {
    const std::uint16_t s = result.status;
    FUZZ_REQUIRE(s == posting::kPosted || s == posting::kInfoFailed || s == posting::kIndexFailed ||
                 s == posting::kHeaderFailed || s == posting::kTextFailed ||
                 s == posting::kLockRefused);
    FUZZ_REQUIRE(s == posting::kPosted || !result.reason.ok() || !result.reason.detail.empty());
  }
  if (journal_present) return 0;
  const bool posted = AppendMismatch(before, after, message, result.number) == nullptr;
  if (!fatal && result.status == posting::kPosted) {
    if (const char* why = AppendMismatch(before, after, message, result.number)) {
      std::fprintf(stderr, "posted, but: %s\n", why);
      FUZZ_REQUIRE(false);
    }
    FUZZ_REQUIRE(!env.FileExistsAt(kJournal));
  } else if (!fatal) {
    FUZZ_REQUIRE(after == before);
    FUZZ_REQUIRE(!env.FileExistsAt(kJournal));
  } else {
    FUZZ_REQUIRE(after == before || posted);
  }
  return 0;
}
