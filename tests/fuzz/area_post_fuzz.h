// What the fuzz targets of the area formats' postings share: the injected
// host failure, the arbitrary message, the call with its fatal error
// caught, the statuses a posting may give, and the whole target of a
// format whose area is a fixed set of files (see FuzzFileArea). Every value
// is taken from the input in the order the committed seeds
// (make_seeds.py) lay it out.
#ifndef VOCERAL_TESTS_FUZZ_AREA_POST_FUZZ_H_
#define VOCERAL_TESTS_FUZZ_AREA_POST_FUZZ_H_

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>

#include "fuzz_check.h"
#include "platform/dos_error.h"
#include "platform/failure.h"
#include "posting/message.h"
#include "posting/message_base.h"
#include "testing/mem_env.h"

namespace area_fuzz {

// The host operations a fault may hit; an area of files uses the first
// kFileOpCount, a directory area all of them.
inline constexpr test_doubles::FileOp kHostOps[] = {
    test_doubles::FileOp::kOpen,      test_doubles::FileOp::kRead,
    test_doubles::FileOp::kWrite,     test_doubles::FileOp::kSeek,
    test_doubles::FileOp::kSize,      test_doubles::FileOp::kTruncate,
    test_doubles::FileOp::kSync,      test_doubles::FileOp::kClose,
    test_doubles::FileOp::kLock,      test_doubles::FileOp::kUnlock,
    test_doubles::FileOp::kFindFirst, test_doubles::FileOp::kCreate,
    test_doubles::FileOp::kRemove,    test_doubles::FileOp::kSyncEntry,
    test_doubles::FileOp::kList,      test_doubles::FileOp::kInspect};
inline constexpr std::size_t kFileOpCount = 14;

inline test_doubles::FileOp ConsumeOp(FuzzedDataProvider& input, std::size_t op_count) {
  return kHostOps[input.ConsumeIntegralInRange<std::size_t>(0, op_count - 1)];
}

// The error of an injected fault (never kOk) and, maybe, its short count.
inline void ConsumeFaultError(FuzzedDataProvider& input, test_doubles::Fault& fault) {
  fault.error = static_cast<platform::DosError>(input.ConsumeIntegral<std::uint16_t>());
  if (fault.error == platform::kOk) fault.error = platform::kGeneralFailure;
  if (input.ConsumeBool()) fault.short_count = input.ConsumeIntegralInRange<std::size_t>(0, 255);
}

// How long an arbitrary message's fields may be, and which it has.
struct MessageShape {
  std::size_t from = 120;
  std::size_t to = 120;
  std::size_t subject = 120;
  bool board = true;          // an arbitrary board number
  std::size_t line = 100;     // a text line
  std::size_t lines = 0;      // the most lines, when their count is taken here
  bool closing_lines = true;  // maybe a tear line and an origin line
};

// An arbitrary message of `shape`. Its line count is `line_count`, or,
// without one, taken from the input right before the lines.
inline posting::Message ConsumeMessage(FuzzedDataProvider& input, const MessageShape& shape,
                                       std::optional<std::size_t> line_count = std::nullopt) {
  posting::Message message;
  message.from = input.ConsumeRandomLengthString(shape.from);
  message.to = input.ConsumeRandomLengthString(shape.to);
  message.subject = input.ConsumeRandomLengthString(shape.subject);
  message.orig = {input.ConsumeIntegral<std::uint16_t>(), input.ConsumeIntegral<std::uint16_t>(),
                  input.ConsumeIntegral<std::uint16_t>()};
  if (shape.board) message.board = input.ConsumeIntegral<std::uint16_t>();
  message.program_id = input.ConsumeBool() ? "Kavrix 4.1" : "";
  const std::size_t lines =
      line_count ? *line_count : input.ConsumeIntegralInRange<std::size_t>(0, shape.lines);
  for (std::size_t i = 0; i < lines; ++i) {
    message.text.push_back(input.ConsumeRandomLengthString(shape.line));
  }
  if (shape.closing_lines) {
    if (input.ConsumeBool()) message.tear_line = "--- X";
    if (input.ConsumeBool()) message.origin_line = " * Origin: Y (1:2/3)";
  }
  return message;
}

// The message's text as a base of files stores it: each line, the tear
// line and the origin line ended by a carriage return.
inline std::string StoredText(const posting::Message& message) {
  std::string text;
  for (const std::string& line : message.text) text += line + "\r";
  if (!message.tear_line.empty()) text += message.tear_line + "\r";
  if (!message.origin_line.empty()) text += message.origin_line + "\r";
  return text;
}

// A posting's result, or that it ended in a fatal error.
struct Outcome {
  bool fatal = false;
  posting::PostResult result;
  bool Posted() const { return !fatal && result.status == posting::kPosted; }
};

template <class Post>
Outcome PostCatchingFatal(Post&& post) {
  Outcome outcome;
  try {
    outcome.result = post();
  } catch (const platform::FatalIoError&) {
    outcome.fatal = true;
  }
  return outcome;
}

// A posting that returned gave one of `statuses`, and a reason unless it
// posted.
inline void RequireStatusIn(const Outcome& outcome, std::initializer_list<std::uint16_t> statuses) {
  if (outcome.fatal) return;
  const std::uint16_t s = outcome.result.status;
  FUZZ_REQUIRE(std::find(statuses.begin(), statuses.end(), s) != statuses.end());
  FUZZ_REQUIRE(s == posting::kPosted || !outcome.result.reason.ok() ||
               !outcome.result.reason.detail.empty());
}

template <std::size_t N>
using Files = std::array<std::optional<std::string>, N>;

// A format whose area is N files in one directory, the first of them the
// one whose byte 0 is the area's lock.
template <std::size_t N>
struct FileArea {
  const char* dir;                   // "/jam", holding the files
  std::array<const char*, N> paths;  // the files, each in `dir`
  const char* journal_name;          // the posting's journal, in `dir`
  // Makes the first file's bytes look like the format's, to get past its
  // first checks.
  void (*make_plausible)(std::string& first_file);
  posting::PostResult (*post)(test_doubles::MemEnv& env, posting::TraceSink& trace,
                              const posting::Message& message);
  // Null when `after` is `before` with exactly `message` appended as
  // message `number`; otherwise what disagrees.
  const char* (*append_mismatch)(const Files<N>& before, const Files<N>& after,
                                 const posting::Message& message, std::uint32_t number);
};

// The whole target of a FileArea format: any bytes and lengths for its
// files (or a file missing, or a directory in its place; the first maybe
// made plausible), any bytes for a journal beside them, an arbitrary
// message, the locking situation and at most one injected host failure.
//
// Invariants: the status is one of those a posting of files gives; with
// status 0 the area holds exactly the message appended (append_mismatch)
// and no journal; with any other status, and without a journal to roll
// back first, every file is byte-identical to before; a fatal error leaves
// one of the two. No lock and no file stays open.
template <std::size_t N>
int FuzzFileArea(const FileArea<N>& area, const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kMaxFileBytes = 8192;
  FuzzedDataProvider input(data, size);
  const std::string dir = std::string(area.dir) + "/";
  const std::string journal = dir + area.journal_name;
  const auto read = [&](const test_doubles::MemEnv& env) {
    Files<N> files;
    for (std::size_t i = 0; i < N; ++i) files[i] = env.FileContents(area.paths[i]);
    return files;
  };

  // Control values come from the end of the input, file contents from the front.
  const std::uint8_t presence_bits = input.ConsumeIntegral<std::uint8_t>();
  const std::uint8_t directory_bits = input.ConsumeIntegral<std::uint8_t>();
  const bool plausible = input.ConsumeBool();
  const bool journal_present = input.ConsumeIntegralInRange<int>(0, 7) == 0;
  const std::size_t line_count = input.ConsumeIntegralInRange<std::size_t>(0, 120);
  const bool locking_supported = input.ConsumeBool();
  const bool foreign_lock = input.ConsumeIntegralInRange<int>(0, 15) == 0;
  const bool inject_fault = input.ConsumeBool();
  test_doubles::Fault fault;
  fault.op = ConsumeOp(input, kFileOpCount);
  const std::size_t fault_file = input.ConsumeIntegralInRange<std::size_t>(0, N + 1);
  fault.file_name = fault_file < N    ? std::string(area.paths[fault_file]).substr(dir.size())
                    : fault_file == N ? area.journal_name
                                      : "";
  fault.occurrence = input.ConsumeIntegralInRange<int>(1, 8);
  ConsumeFaultError(input, fault);

  test_doubles::MemEnv env;
  env.AddDirectory(area.dir);
  env.SetLockingSupported(locking_supported);
  env.SetNow({2026, 3, 14, 9, 30, 15, 0, -180});
  for (std::size_t i = 0; i < N; ++i) {
    std::string bytes = input.ConsumeRandomLengthString(kMaxFileBytes);
    if (i == 0 && plausible) area.make_plausible(bytes);
    if ((presence_bits >> i & 1) != 0) continue;  // missing
    if ((directory_bits >> i & 1) != 0 && (presence_bits >> 4 & 1) != 0) {
      env.AddDirectory(area.paths[i]);
      continue;
    }
    env.AddFile(area.paths[i], bytes);
  }
  if (journal_present) env.AddFile(journal, input.ConsumeRandomLengthString(kMaxFileBytes));
  if (foreign_lock) env.HoldForeignLock(area.paths[0], 0, 1);

  const posting::Message message = ConsumeMessage(input, MessageShape{}, line_count);

  const Files<N> before = read(env);
  if (inject_fault) env.InjectFault(fault);
  posting::NoTrace trace;
  const Outcome outcome = PostCatchingFatal([&] { return area.post(env, trace, message); });
  FUZZ_REQUIRE(env.HeldLocks(area.paths[0]).empty());
  FUZZ_REQUIRE(env.OpenFileCount() == 0);
  RequireStatusIn(outcome, {posting::kPosted, posting::kInfoFailed, posting::kIndexFailed,
                            posting::kHeaderFailed, posting::kTextFailed, posting::kLockRefused});
  // A journal found first may have put the area back before the posting.
  if (journal_present) return 0;
  const Files<N> after = read(env);
  const char* mismatch = area.append_mismatch(before, after, message, outcome.result.number);
  if (outcome.Posted()) {
    if (mismatch != nullptr) {
      std::fprintf(stderr, "posted, but: %s\n", mismatch);
      FUZZ_REQUIRE(false);
    }
    FUZZ_REQUIRE(!env.FileExistsAt(journal));
  } else if (!outcome.fatal) {
    FUZZ_REQUIRE(after == before);
    FUZZ_REQUIRE(!env.FileExistsAt(journal));
  } else {
    FUZZ_REQUIRE(after == before || mismatch == nullptr);
  }
  return 0;
}

}  // namespace area_fuzz

#endif  // VOCERAL_TESTS_FUZZ_AREA_POST_FUZZ_H_
