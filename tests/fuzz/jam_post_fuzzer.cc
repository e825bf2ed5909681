// PostJam on an arbitrary JAM area: any bytes and lengths for its three
// files (or a file missing, or a directory in its place; the signature may
// be put in front to get past the first check), any bytes for a journal
// beside them, an arbitrary message, the locking situation and at most one
// injected host failure.
//
// Invariants: the status is one of those a JAM posting gives; with status
// 0 the area holds exactly one message more (the text appended to the
// .JDT file, a header of the next number pointing at it appended to the
// .JHR file with a RECEIVERNAME subfield, an index record keyed by that
// name pointing at the header, the fixed header's counters raised by one
// and every other byte of it kept); with any other status, and without a
// journal to roll back first, every file is byte-identical to before; a
// fatal error leaves one of the two. No lock and no file stays open.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "jam/post_msg.h"
#include "jam/records.h"
#include "platform/byte_order.h"
#include "platform/dos_error.h"
#include "posting/message.h"
#include "testing/mem_env.h"

namespace {

constexpr std::size_t kMaxFileBytes = 8192;
constexpr std::array<const char*, 3> kPaths = {"/jam/area.jhr", "/jam/area.jdt", "/jam/area.jdx"};
enum { kHdr, kTxt, kIdx };
constexpr char kJournal[] = "/jam/AREA.VJN";

using Files = std::array<std::optional<std::string>, 3>;

Files Read(const test_doubles::MemEnv& env) {
  Files files;
  for (std::size_t i = 0; i < kPaths.size(); ++i) files[i] = env.FileContents(kPaths[i]);
  return files;
}

std::uint32_t U32(std::string_view bytes, std::size_t at) {
  return platform::GetU32({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, at);
}

// Null when `after` is `before` with exactly `message` appended as message
// `number`; otherwise what disagrees.
const char* AppendMismatch(const Files& before, const Files& after, const posting::Message& message,
                           std::uint32_t number) {
  for (std::size_t i = 0; i < kPaths.size(); ++i) {
    if (!before[i] || !after[i]) return "a file is missing";
  }
  const std::string& hdr0 = *before[kHdr];
  const std::string& hdr = *after[kHdr];
  const std::string& txt0 = *before[kTxt];
  const std::string& idx0 = *before[kIdx];
  std::string text;
  for (const std::string& line : message.text) text += line + "\r";
  if (!message.tear_line.empty()) text += message.tear_line + "\r";
  if (!message.origin_line.empty()) text += message.origin_line + "\r";
  if (*after[kTxt] != txt0 + text) return ".JDT is not the text appended";
  if (hdr0.size() < jam::BaseHeader::kSize) return "posted into a short header file";
  if (hdr.size() < hdr0.size() + jam::MessageHeader::kSize ||
      hdr.compare(24, hdr0.size() - 24, hdr0, 24) != 0 || hdr.compare(0, 8, hdr0, 0, 8) != 0 ||
      hdr.compare(16, 8, hdr0, 16, 8) != 0) {
    return ".JHR: more changed than the counters and the appended header";
  }
  if (U32(hdr, 8) != U32(hdr0, 8) + 1 || U32(hdr, 12) != U32(hdr0, 12) + 1) {
    return ".JHR: ModCounter or ActiveMsgs not raised by one";
  }
  if (idx0.size() % jam::IndexRecord::kSize != 0) return "posted beside a partial index record";
  if (number != U32(hdr0, 20) + idx0.size() / jam::IndexRecord::kSize) return "wrong number";
  std::array<std::uint8_t, jam::MessageHeader::kSize> raw{};
  std::copy(hdr.begin() + static_cast<std::ptrdiff_t>(hdr0.size()),
            hdr.begin() + static_cast<std::ptrdiff_t>(hdr0.size() + raw.size()), raw.begin());
  const jam::MessageHeader h = jam::MessageHeader::Decode(raw);
  if (!h.has_signature() || h.message_number != number || h.txt_offset != txt0.size() ||
      h.txt_len != text.size() ||
      h.subfield_len != hdr.size() - hdr0.size() - jam::MessageHeader::kSize ||
      (h.attribute & jam::kMsgSent) != 0) {
    return "appended header fields";
  }
  const std::string_view sub(hdr.data() + hdr0.size() + raw.size(), h.subfield_len);
  std::optional<std::string> to;
  for (const jam::Subfield& s :
       jam::DecodeSubfields({reinterpret_cast<const std::uint8_t*>(sub.data()), sub.size()})) {
    if (s.lo_id == jam::kReceiverName) to = s.data;
  }
  if (to != message.to.substr(0, 100)) return "RECEIVERNAME";
  jam::IndexRecord index;
  index.to_crc = jam::JamCrcLowered(*to);
  index.header_offset = static_cast<std::uint32_t>(hdr0.size());
  std::array<std::uint8_t, jam::IndexRecord::kSize> record{};
  index.Encode(record);
  if (*after[kIdx] != idx0 + std::string(record.begin(), record.end())) return ".JDX record";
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

  // Control values come from the end of the input, file contents from the front.
  const std::uint8_t presence_bits = input.ConsumeIntegral<std::uint8_t>();
  const std::uint8_t directory_bits = input.ConsumeIntegral<std::uint8_t>();
  const bool signed_header = input.ConsumeBool();
  const bool journal_present = input.ConsumeIntegralInRange<int>(0, 7) == 0;
  const std::size_t line_count = input.ConsumeIntegralInRange<std::size_t>(0, 120);
  const bool locking_supported = input.ConsumeBool();
  const bool foreign_lock = input.ConsumeIntegralInRange<int>(0, 15) == 0;
  const bool inject_fault = input.ConsumeBool();
  test_doubles::Fault fault;
  fault.op = kOps[input.ConsumeIntegralInRange<std::size_t>(0, std::size(kOps) - 1)];
  const std::size_t fault_file = input.ConsumeIntegralInRange<std::size_t>(0, kPaths.size() + 1);
  fault.file_name = fault_file < kPaths.size()    ? std::string(kPaths[fault_file]).substr(5)
                    : fault_file == kPaths.size() ? "AREA.VJN"
                                                  : "";
  fault.occurrence = input.ConsumeIntegralInRange<int>(1, 8);
  fault.error = static_cast<platform::DosError>(input.ConsumeIntegral<std::uint16_t>());
  if (fault.error == platform::kOk) fault.error = platform::kGeneralFailure;
  if (input.ConsumeBool()) fault.short_count = input.ConsumeIntegralInRange<std::size_t>(0, 255);

  test_doubles::MemEnv env;
  env.AddDirectory("/jam");
  env.SetLockingSupported(locking_supported);
  env.SetNow({2026, 3, 14, 9, 30, 15, 0, -180});
  for (std::size_t i = 0; i < kPaths.size(); ++i) {
    std::string bytes = input.ConsumeRandomLengthString(kMaxFileBytes);
    if (i == kHdr && signed_header && bytes.size() >= 4)
      bytes.replace(0, 4, std::string("JAM\0", 4));
    if ((presence_bits >> i & 1) != 0) continue;  // missing
    if ((directory_bits >> i & 1) != 0 && (presence_bits >> 4 & 1) != 0) {
      env.AddDirectory(kPaths[i]);
      continue;
    }
    env.AddFile(kPaths[i], bytes);
  }
  if (journal_present) env.AddFile(kJournal, input.ConsumeRandomLengthString(kMaxFileBytes));
  if (foreign_lock) env.HoldForeignLock(kPaths[kHdr], 0, 1);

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
    result = jam::PostJam(env, trace, message, "\\JAM\\AREA.JHR");
  } catch (const platform::FatalIoError&) {
    fatal = true;
  }
  FUZZ_REQUIRE(env.HeldLocks(kPaths[kHdr]).empty());
  FUZZ_REQUIRE(env.OpenFileCount() == 0);
  const Files after = Read(env);
  if (!fatal) {
    const std::uint16_t s = result.status;
    FUZZ_REQUIRE(s == posting::kPosted || s == posting::kInfoFailed || s == posting::kIndexFailed ||
                 s == posting::kHeaderFailed || s == posting::kTextFailed ||
                 s == posting::kLockRefused);
    FUZZ_REQUIRE(s == posting::kPosted || !result.reason.ok() || !result.reason.detail.empty());
  }
  // A journal found first may have put the base back before the posting.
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
