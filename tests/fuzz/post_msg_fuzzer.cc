// PostMsg on an arbitrary message base: any bytes and lengths for the five
// files (or a file missing, or a directory in its place), an arbitrary
// message (header fields, board, any number of lines of any bytes), the
// locking situation and at most one injected host failure.
//
// Invariants: the status is 0 to 8; with status 0 the base holds exactly one
// appended message (one record after the last whole record of each parallel file,
// counters raised by one, the text blocks decoding to the stored text, the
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
#include "posting/message.h"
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
std::vector<std::pair<std::string, std::optional<std::string>>> Snapshot(
    test_doubles::MemEnv& env) {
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
                           const posting::Message& message,
                           const std::optional<posting::PostResult>& result) {
  for (const auto& file : after) {
    if (!file) return "a file is gone";
  }
  const std::uint16_t board = message.board;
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
  // A call that ended in a fatal error returned no number.
  if (result && result->number != number) return "the result's number";

  // The stored text packed into 255-byte blocks at the true end.
  const std::string text = hudson::StoredText(message);
  std::string blocks;
  for (std::size_t at = 0; at < text.size(); at += 255) {
    const std::string part = text.substr(at, 255);
    std::string block(hudson::MsgTxtBlock::kSize, '\0');
    block[0] = static_cast<char>(part.size());
    block.replace(1, part.size(), part);
    blocks += block;
  }
  const std::size_t txt_end = WholeRecords(before[kTxt].size(), hudson::MsgTxtBlock::kSize);
  // (No block written, for an empty text, leaves the file as it was.)
  if (*after[kTxt] != (blocks.empty() ? before[kTxt] : before[kTxt].substr(0, txt_end) + blocks)) {
    return "MSGTXT.BBS blocks";
  }

  hudson::MsgIdxRecord idx;
  idx.message_number = number;
  idx.board = static_cast<std::uint8_t>(board);
  hudson::MsgHdrRecord header;
  header.message_number = number;
  header.dest_net = message.dest.net;
  header.dest_node = message.dest.node;
  header.orig_net = message.orig.net;
  header.orig_node = message.orig.node;
  header.dest_zone = static_cast<std::uint8_t>(message.dest.zone);
  header.orig_zone = static_cast<std::uint8_t>(message.orig.zone);
  header.message_attributes = message.attributes;
  header.board = static_cast<std::uint8_t>(board);
  header.post_time.Assign(message.time);
  header.post_date.Assign(message.date);
  header.to_name.Assign(message.to);
  header.from_name.Assign(message.from);
  header.subject.Assign(message.subject);
  header.first_block = static_cast<std::uint16_t>(txt_end / hudson::MsgTxtBlock::kSize);
  header.block_count = static_cast<std::uint16_t>(blocks.size() / hudson::MsgTxtBlock::kSize);
  hudson::MsgToIdxRecord to;
  to.to_name = header.to_name;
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

constexpr test_doubles::FileOp kOps[] = {
    test_doubles::FileOp::kOpen,  test_doubles::FileOp::kRead,     test_doubles::FileOp::kWrite,
    test_doubles::FileOp::kSeek,  test_doubles::FileOp::kTell,     test_doubles::FileOp::kSize,
    test_doubles::FileOp::kAtEnd, test_doubles::FileOp::kTruncate, test_doubles::FileOp::kClose,
    test_doubles::FileOp::kLock,  test_doubles::FileOp::kUnlock,   test_doubles::FileOp::kFindFirst,
    test_doubles::FileOp::kCreate};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);

  // Control values come from the end of the input, file contents from the front.
  const std::uint8_t presence_bits = input.ConsumeIntegral<std::uint8_t>();
  const std::uint8_t directory_bits = input.ConsumeIntegral<std::uint8_t>();
  const std::uint16_t board = input.ConsumeIntegral<std::uint16_t>() % 256;
  const std::size_t line_count = input.ConsumeIntegralInRange<std::size_t>(0, 215);
  const bool tracing = input.ConsumeBool();
  const bool locking_supported = input.ConsumeBool();
  const bool foreign_lock = input.ConsumeIntegralInRange<int>(0, 15) == 0;
  const bool inject_fault = input.ConsumeBool();
  test_doubles::Fault fault;
  fault.op = kOps[input.ConsumeIntegralInRange<std::size_t>(0, std::size(kOps) - 1)];
  const std::size_t fault_file = input.ConsumeIntegralInRange<std::size_t>(0, kFiles.size() + 1);
  fault.file_name = fault_file < kFiles.size()    ? kFiles[fault_file].name
                    : fault_file == kFiles.size() ? "DEBUG001.KVD"
                                                  : "";
  fault.occurrence = input.ConsumeIntegralInRange<int>(1, 12);
  fault.error = static_cast<platform::DosError>(input.ConsumeIntegral<std::uint16_t>());
  if (fault.error == platform::kOk) fault.error = platform::kGeneralFailure;
  if (input.ConsumeBool()) fault.short_count = input.ConsumeIntegralInRange<std::size_t>(0, 255);

  test_doubles::MemEnv env;
  env.AddDirectory("/msg");
  env.AddDirectory("/trace");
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

  posting::Message message;
  std::array<std::uint8_t, hudson::MsgHdrRecord::kSize> fields{};
  const std::vector<std::uint8_t> field_bytes = input.ConsumeBytes<std::uint8_t>(fields.size());
  std::copy(field_bytes.begin(), field_bytes.end(), fields.begin());
  const hudson::MsgHdrRecord decoded = hudson::MsgHdrRecord::Decode(fields);
  message.from = decoded.from_name.str();
  message.to = decoded.to_name.str();
  message.subject = decoded.subject.str();
  message.date = decoded.post_date.str();
  message.time = decoded.post_time.str();
  message.attributes = decoded.message_attributes;
  message.orig = {decoded.orig_zone, decoded.orig_net, decoded.orig_node};
  message.dest = {decoded.dest_zone, decoded.dest_net, decoded.dest_node};
  message.board = board;
  message.program_id = input.ConsumeBool() ? "Kavrix 4.1" : "";
  for (std::size_t i = 0; i < line_count && input.remaining_bytes() > 0; ++i) {
    message.text.push_back(input.ConsumeRandomLengthString(100));
  }
  if (input.ConsumeBool()) message.tear_line = "--- X";
  const posting::Message given = message;

  doorkit::DoorKit kit;
  kit.env = &env;
  kit.tracing = tracing;
  kit.trace_dir = "/trace/";
  doorkit::KitTrace trace(kit);
  if (inject_fault) env.InjectFault(fault);

  const auto snapshot = Snapshot(env);
  std::optional<std::uint16_t> status;
  posting::PostResult result;
  try {
    result = hudson::PostMsg(env, trace, message, kBaseDir);
    status = result.status;
  } catch (const platform::FatalIoError&) {
  }

  FUZZ_REQUIRE(env.HeldLocks(PathOf(kInfo)).empty());
  FUZZ_REQUIRE(env.OpenFileCount() == 0);
  FUZZ_REQUIRE(message == given);
  if (status && *status != hudson::kPosted) {
    FUZZ_REQUIRE(result.reason.code != platform::kOk || !result.reason.detail.empty());
  }

  std::array<std::optional<std::string>, 5> after;
  for (std::size_t i = 0; i < kFiles.size(); ++i) after[i] = env.FileContents(PathOf(i));
  const bool unchanged = Snapshot(env) == snapshot;
  const char* mismatch = AppendMismatch(
      before, after, message, status ? std::optional<posting::PostResult>(result) : std::nullopt);
  const bool appended = mismatch == nullptr;
  if (!status) {
    FUZZ_REQUIRE(unchanged || appended);
    return 0;
  }
  FUZZ_REQUIRE(*status <= hudson::kInvalidRequest);
  if (*status == hudson::kPosted) {
    if (!appended) std::fprintf(stderr, "posted, but %s disagrees\n", mismatch);
    FUZZ_REQUIRE(appended);
    FUZZ_REQUIRE(board >= 1 && board <= 200 && message.text.size() < 210);
  } else {
    FUZZ_REQUIRE(unchanged);
  }
  if (*status == hudson::kInvalidRequest) {
    FUZZ_REQUIRE(board < 1 || board > 200 ||
                 message.text.size() + !message.tear_line.empty() > 210);
  }
  return 0;
}
