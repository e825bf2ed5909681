// PostMsg on an arbitrary message base: any bytes and lengths for the five
// files (or a file missing, or a directory in its place), an arbitrary
// outgoing record, board, line count and line table, the sharing situation
// and at most one injected host failure.
//
// Invariants: the status is 0 to 8; with status 0 the base holds exactly one
// appended message (one record after the last whole record of each parallel file,
// counters raised by one, the text blocks decoding to entries 0..n, the
// header pointing at them); with any other status all five files are
// byte-identical to before; a fatal error leaves one of the two. No lock and
// no file stays open afterwards.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "doorkit/door_kit.h"
#include "fuzz_check.h"
#include "hudson/post_msg.h"
#include "hudson/records.h"
#include "platform/dos_error.h"
#include "testing/mem_env.h"

namespace {

constexpr char kBaseDir[] = "/msg/";
constexpr std::size_t kMaxFileBytes = 8192;

struct BaseFile {
  const char* name;
  std::size_t record_size;
};
constexpr std::array<BaseFile, 5> kFiles = {{{"MSGINFO.BBS", hudson::MsgInfoRecord::kSize},
                                             {"MSGIDX.BBS", hudson::MsgIdxRecord::kSize},
                                             {"MSGHDR.BBS", hudson::MsgHdrRecord::kSize},
                                             {"MSGTXT.BBS", hudson::MsgTxtBlock::kSize},
                                             {"MSGTOIDX.BBS", hudson::MsgToIdxRecord::kSize}}};
enum { kInfo, kIdx, kHdr, kTxt, kToIdx };

enum class Presence { kFile, kMissing, kDirectory };

std::string PathOf(std::size_t i) { return std::string(kBaseDir) + kFiles[i].name; }

template <typename Record>
std::string Encoded(const Record& record) {
  std::array<std::uint8_t, Record::kSize> bytes{};
  record.Encode(bytes);
  return std::string(bytes.begin(), bytes.end());
}

// Everything in the base directory, as (path, content or nullopt for a directory).
std::vector<std::pair<std::string, std::optional<std::string>>> Snapshot(platform::MemEnv& env) {
  std::vector<std::pair<std::string, std::optional<std::string>>> entries;
  for (const std::string& path : env.FilePaths()) {
    if (path.rfind(kBaseDir, 0) == 0) entries.emplace_back(path, env.FileContents(path));
  }
  for (std::size_t i = 0; i < kFiles.size(); ++i) {
    if (env.DirectoryExistsAt(PathOf(i))) entries.emplace_back(PathOf(i), std::nullopt);
  }
  return entries;
}

std::size_t WholeRecords(std::size_t bytes, std::size_t record) { return bytes / record * record; }

// `after` is `before` up to its last whole record, then one record: a
// fragment of a record at the end (a writer that died mid-record) is
// overwritten, so records stay aligned. Returns that record, or nullopt when
// the file does not have that shape.
std::optional<std::string> AppendedRecord(const std::string& before, const std::string& after,
                                          std::size_t record) {
  const std::size_t end = WholeRecords(before.size(), record);
  if (after.size() != end + record) return std::nullopt;
  if (after.compare(0, end, before, 0, end) != 0) return std::nullopt;
  return after.substr(end);
}

// Null when the base after the call holds exactly the message PostMsg was
// asked to append to the base before it; otherwise what disagrees.
const char* AppendMismatch(const std::array<std::string, 5>& before,
                           const std::array<std::optional<std::string>, 5>& after,
                           const hudson::PostingState& state, std::int16_t line_count) {
  for (const auto& file : after) {
    if (!file) return "a file is gone";
  }
  const std::uint8_t board = state.outgoing.board;
  if (board < 1 || board > hudson::kBoardCount) return "board out of range";
  // MSGINFO.BBS: counters raised by one in the first record, the rest as it was.
  const std::string& info = *after[kInfo];
  if (before[kInfo].size() < hudson::MsgInfoRecord::kSize || info.size() != before[kInfo].size() ||
      info.compare(hudson::MsgInfoRecord::kSize, std::string::npos, before[kInfo],
                   hudson::MsgInfoRecord::kSize) != 0) {
    return "MSGINFO.BBS size or tail";
  }
  std::array<std::uint8_t, hudson::MsgInfoRecord::kSize> raw{};
  std::copy_n(before[kInfo].begin(), raw.size(), raw.begin());
  hudson::MsgInfoRecord counters = hudson::MsgInfoRecord::Decode(raw);
  ++counters.highest_message;
  ++counters.total_messages;
  ++counters.board_totals[board - 1];
  if (info.compare(0, hudson::MsgInfoRecord::kSize, Encoded(counters)) != 0) {
    return "MSGINFO.BBS counters";
  }
  const std::uint16_t number = counters.highest_message;
  if (state.outgoing.message_number != number) return "outgoing message_number";

  // The text: entries 0..n packed into 255-byte blocks at the true end.
  std::string text;
  for (int i = 0; i <= line_count; ++i) text += state.lines[static_cast<std::size_t>(i)].view();
  std::string blocks;
  for (std::size_t at = 0; at < text.size(); at += 255) {
    const std::string part = text.substr(at, 255);
    std::string block(hudson::MsgTxtBlock::kSize, '\0');
    block[0] = static_cast<char>(part.size());
    block.replace(1, part.size(), part);
    blocks += block;
  }
  const std::size_t txt_end = WholeRecords(before[kTxt].size(), hudson::MsgTxtBlock::kSize);
  // (No block written, as for a negative line count, leaves the file as it was.)
  if (*after[kTxt] != (blocks.empty() ? before[kTxt] : before[kTxt].substr(0, txt_end) + blocks)) {
    return "MSGTXT.BBS blocks";
  }

  hudson::MsgIdxRecord idx;
  idx.message_number = number;
  idx.board = board;
  hudson::MsgHdrRecord header = state.outgoing;
  header.first_block = static_cast<std::uint16_t>(txt_end / hudson::MsgTxtBlock::kSize);
  header.block_count = static_cast<std::uint16_t>(blocks.size() / hudson::MsgTxtBlock::kSize);
  hudson::MsgToIdxRecord to;
  to.to_name = state.outgoing.to_name;
  if (AppendedRecord(before[kIdx], *after[kIdx], hudson::MsgIdxRecord::kSize) != Encoded(idx)) {
    return "MSGIDX.BBS record";
  }
  if (AppendedRecord(before[kHdr], *after[kHdr], hudson::MsgHdrRecord::kSize) != Encoded(header)) {
    return "MSGHDR.BBS record";
  }
  if (AppendedRecord(before[kToIdx], *after[kToIdx], hudson::MsgToIdxRecord::kSize) !=
      Encoded(to)) {
    return "MSGTOIDX.BBS record";
  }
  return nullptr;
}

constexpr platform::FileOp kOps[] = {
    platform::FileOp::kOpen,  platform::FileOp::kRead,     platform::FileOp::kWrite,
    platform::FileOp::kSeek,  platform::FileOp::kTell,     platform::FileOp::kSize,
    platform::FileOp::kAtEnd, platform::FileOp::kTruncate, platform::FileOp::kClose,
    platform::FileOp::kLock,  platform::FileOp::kUnlock,   platform::FileOp::kFindFirst,
    platform::FileOp::kCreate};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);

  // Control values come from the end of the input, file contents from the front.
  const std::uint8_t presence_bits = input.ConsumeIntegral<std::uint8_t>();
  const std::uint8_t directory_bits = input.ConsumeIntegral<std::uint8_t>();
  const std::uint8_t switch_bits = input.ConsumeIntegral<std::uint8_t>();
  const std::uint8_t board = input.ConsumeIntegral<std::uint8_t>();
  const auto line_count = input.ConsumeIntegral<std::int16_t>();
  const bool tracing = input.ConsumeBool();
  const bool share_installed = input.ConsumeBool();
  const bool locking_supported = input.ConsumeBool();
  const bool foreign_lock = input.ConsumeIntegralInRange<int>(0, 15) == 0;
  const bool inject_fault = input.ConsumeBool();
  platform::Fault fault;
  fault.op = kOps[input.ConsumeIntegralInRange<std::size_t>(0, std::size(kOps) - 1)];
  const std::size_t fault_file = input.ConsumeIntegralInRange<std::size_t>(0, kFiles.size() + 1);
  fault.file_name = fault_file < kFiles.size()    ? kFiles[fault_file].name
                    : fault_file == kFiles.size() ? "DEBUG001.KVD"
                                                  : "";
  fault.occurrence = input.ConsumeIntegralInRange<int>(1, 12);
  fault.error = static_cast<platform::DosError>(input.ConsumeIntegral<std::uint16_t>());
  if (fault.error == platform::kOk) fault.error = platform::kGeneralFailure;
  if (input.ConsumeBool()) fault.short_count = input.ConsumeIntegralInRange<std::size_t>(0, 255);

  platform::MemEnv env;
  env.AddDirectory("/msg");
  env.AddDirectory("/trace");
  env.SetShareInstalled(share_installed);
  env.SetLockingSupported(locking_supported);

  std::array<Presence, 5> presence{};
  std::array<std::string, 5> before;
  for (std::size_t i = 0; i < kFiles.size(); ++i) {
    presence[i] = (presence_bits >> i & 1) == 0    ? Presence::kFile
                  : (directory_bits >> i & 1) == 0 ? Presence::kMissing
                                                   : Presence::kDirectory;
    before[i] = input.ConsumeRandomLengthString(kMaxFileBytes);
    if (presence[i] == Presence::kFile) env.AddFile(PathOf(i), before[i]);
    if (presence[i] == Presence::kDirectory) env.AddDirectory(PathOf(i));
  }
  if (foreign_lock) env.HoldForeignLock(PathOf(kInfo), 407, 1);

  hudson::PostingState state;
  std::array<std::uint8_t, hudson::MsgHdrRecord::kSize> outgoing{};
  const std::vector<std::uint8_t> outgoing_bytes =
      input.ConsumeBytes<std::uint8_t>(outgoing.size());
  std::copy(outgoing_bytes.begin(), outgoing_bytes.end(), outgoing.begin());
  state.outgoing = hudson::MsgHdrRecord::Decode(outgoing);
  state.outgoing.board = board;
  state.switches.posting_switch_a = switch_bits & 1;
  state.switches.posting_switch_b = switch_bits & 2;
  state.switches.posting_switch_c = switch_bits & 4;
  state.switches.posting_switch_d = switch_bits & 8;
  state.switches.posting_switch_e = switch_bits & 16;
  state.switches.posting_switch_f = switch_bits & 32;
  // Entries 1..: raw short strings, length byte included (it may exceed 80).
  for (std::size_t i = 1; i < state.lines.size() && input.remaining_bytes() > 0; ++i) {
    const std::vector<std::uint8_t> raw =
        input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange<std::size_t>(0, 81));
    std::array<std::uint8_t, hudson::MessageLine::kEncodedSize> entry{};
    std::copy(raw.begin(), raw.end(), entry.begin());
    state.lines[i].Decode(entry, 0);
  }
  const hudson::PostingState given = state;

  doorkit::DoorKit kit;
  kit.env = &env;
  kit.tracing = tracing;
  kit.trace_dir = "/trace/";
  kit.file_mode = platform::kOpenReadOnly;
  if (inject_fault) env.InjectFault(fault);

  const auto snapshot = Snapshot(env);
  std::optional<std::uint16_t> status;
  try {
    status = hudson::PostMsg(kit, state, line_count, kBaseDir);
  } catch (const platform::FatalIoError&) {
  }

  FUZZ_REQUIRE(env.HeldLocks(PathOf(kInfo)).empty());
  FUZZ_REQUIRE(env.OpenFileCount() == 0);
  FUZZ_REQUIRE(kit.file_mode == platform::kOpenReadOnly);
  // (A fatal failure of the very first trace line comes before entry 0 is set.)
  if (status) FUZZ_REQUIRE(state.lines[0].view() == hudson::kProgramIdLine);
  for (std::size_t i = 1; i < state.lines.size(); ++i)
    FUZZ_REQUIRE(state.lines[i] == given.lines[i]);

  std::array<std::optional<std::string>, 5> after;
  for (std::size_t i = 0; i < kFiles.size(); ++i) after[i] = env.FileContents(PathOf(i));
  const bool unchanged = Snapshot(env) == snapshot;
  const char* mismatch = AppendMismatch(before, after, state, line_count);
  const bool appended = mismatch == nullptr;
  if (!status) {
    FUZZ_REQUIRE(unchanged || appended);
    return 0;
  }
  FUZZ_REQUIRE(*status <= hudson::kInvalidRequest);
  if (*status == hudson::kPosted) {
    if (!appended) std::fprintf(stderr, "posted, but %s disagrees\n", mismatch);
    FUZZ_REQUIRE(appended);
    FUZZ_REQUIRE(board >= 1 && board <= 200 && line_count <= 210);
  } else {
    FUZZ_REQUIRE(unchanged);
  }
  if (!given.switches.any()) FUZZ_REQUIRE(*status == hudson::kNotEnabled);
  if (*status == hudson::kInvalidRequest)
    FUZZ_REQUIRE(board < 1 || board > 200 || line_count > 210);
  return 0;
}
