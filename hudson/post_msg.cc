// PostMsg: appends one message to a Hudson message base.
//
// Phases: checks with no file open (steps 1 to 4); MSGINFO.BBS open and the
// region lock taken (5 to 8); the locked update (9 to 28: read MSGINFO, check
// the last header, raise the counters, append the index, text, header and
// recipient-index records); unlock and close (29 to 31). The step numbers in
// the comments below are those of the posting procedure.
//
// Every seek, read and write of the locked update that fails ends the call
// with the step's status and an "Error <n><suffix>" trace line. Before that,
// still under the lock, the base is put back to its bytes before the call:
// MSGINFO.BBS gets its 406 bytes as read, and each of the other four files
// that was written to is cut back to the length it had when the lock was
// taken, with any record fragment at its end written back. A fatal I/O error inside the locked
// update rolls back the same way before it propagates, so no failure leaves a half-written base
// behind.
//
// The lock is released before the files are closed on every path (closing
// MSGINFO.BBS would drop a classic POSIX lock anyway, but the unlock must come
// first, and MSGINFO.BBS is opened exactly once per call; see region_lock.h).
#include "hudson/post_msg.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hudson/region_lock.h"
#include "platform/env.h"
#include "platform/record_file.h"

namespace hudson {

namespace {

using platform::DosError;
using platform::kOk;
using platform::RecordFile;

// The byte every writer of the base locks for the whole update: one past the
// 406 bytes of MSGINFO.BBS, so it guards no data and serves as a token only.
constexpr std::uint32_t kLockOffset = 407;
constexpr std::uint32_t kLockLength = 1;

enum BaseFileIndex { kInfo, kIdx, kHdr, kTxt, kToIdx, kBaseFileCount };

struct BaseFileSpec {
  const char* file_name;   // appended to the base directory
  const char* trace_name;  // in rollback trace lines
  std::size_t record_size;
  std::uint16_t missing_status;
};

constexpr std::array<BaseFileSpec, kBaseFileCount> kBaseFiles = {{
    {kBaseFileNames[0], "MsgInfo.BBS", MsgInfoRecord::kSize, kMsgInfoFailed},
    {kBaseFileNames[1], "MsgIdx.BBS", MsgIdxRecord::kSize, kMsgIdxFailed},
    {kBaseFileNames[2], "MsgHdr.BBS", MsgHdrRecord::kSize, kMsgHdrFailed},
    {kBaseFileNames[3], "MsgTxt.BBS", MsgTxtBlock::kSize, kMsgTxtFailed},
    {kBaseFileNames[4], "MsgToIdx.BBS", MsgToIdxRecord::kSize, kMsgToIdxFailed},
}};

// A seek, read or write of the locked update failed. Thrown by the steps and
// caught in PostMsg; never leaves this file.
struct StepFailure {
  std::uint16_t status;
  DosError error;
  std::string suffix;
};

void Check(DosError error, std::uint16_t status, std::string_view suffix) {
  if (error != kOk) throw StepFailure{status, error, std::string(suffix)};
}

// Existence test of a base file: a directory search for the full name (no
// length cut); files and directories both count.
bool PathExists(platform::Env& env, const std::string& name) { return env.FindFirst(name) == kOk; }

// Sets the kit's open mode to 66 (read/write, deny none) for the call and
// restores the mode in force before on every way out.
class OpenModeScope {
 public:
  explicit OpenModeScope(doorkit::DoorKit& kit) : kit_(kit), saved_(kit.file_mode) {
    kit_.file_mode = platform::kOpenReadWrite;
  }
  OpenModeScope(const OpenModeScope&) = delete;
  OpenModeScope& operator=(const OpenModeScope&) = delete;
  ~OpenModeScope() { kit_.file_mode = saved_; }

 private:
  doorkit::DoorKit& kit_;
  platform::OpenMode saved_;
};

// The five files of the base. Files still open when this goes away are
// closed, ignoring errors.
class BaseFiles {
 public:
  BaseFiles(const doorkit::DoorKit& kit, std::string_view base_dir)
      : kit_(kit), base_dir_(base_dir) {}

  // Opens one file with the kit's open mode; failure is fatal.
  void Open(BaseFileIndex i) {
    std::unique_ptr<platform::File> file;
    platform::CheckIo(kit_.env->Open(base_dir_ + kBaseFiles[i].file_name, kit_.file_mode, &file));
    files_[i].emplace(std::move(file), kBaseFiles[i].record_size);
  }
  RecordFile& operator[](BaseFileIndex i) { return *files_[i]; }

  // Closes one file; failure is fatal.
  void Close(BaseFileIndex i) {
    const DosError error = files_[i]->Close();
    files_[i].reset();
    platform::CheckIo(error);
  }
  void CloseIgnoringErrors(BaseFileIndex i) {
    if (!files_[i]) return;
    // Only on the way out of a failed or refused call, whose status or
    // exception is what the caller is told.
    static_cast<void>(files_[i]->Close());
    files_[i].reset();
  }

 private:
  const doorkit::DoorKit& kit_;
  std::string base_dir_;
  std::array<std::optional<RecordFile>, kBaseFileCount> files_;
};

// Releases the region lock, without trace lines, if the call leaves through
// an exception while it is held. Declared after BaseFiles, so it runs before
// the files are closed.
class LockRelease {
 public:
  LockRelease() = default;
  LockRelease(const LockRelease&) = delete;
  LockRelease& operator=(const LockRelease&) = delete;
  ~LockRelease() {
    // The exception in flight is what counts; closing the file drops the lock
    // in any case.
    if (file_ != nullptr) static_cast<void>(file_->UnlockRegion(kLockOffset, kLockLength));
  }
  void Arm(platform::File& file) { file_ = &file; }
  void Disarm() { file_ = nullptr; }

 private:
  platform::File* file_ = nullptr;
};

// What is needed to put the base back as it was when the lock was taken.
class Rollback {
 public:
  // The length of one of the four appended files as its first positioning
  // found it, before anything was written to it (all under the lock, so it is
  // the length the lock was taken with), and the bytes of a record fragment
  // at its end: the append lands on the last whole record and overwrites
  // such a fragment, so cutting the file back to its length alone would not
  // bring the fragment back. Only the first call per file counts.
  void RecordLength(BaseFileIndex i, RecordFile& records, std::uint64_t length) {
    if (recorded_[i]) return;
    recorded_[i] = true;
    lengths_[i] = length;
    fragments_[i].resize(static_cast<std::size_t>(length % records.record_size()));
    if (fragments_[i].empty()) return;
    std::size_t got = 0;
    platform::CheckIo(records.file().Seek(length - fragments_[i].size()));
    platform::CheckIo(records.file().Read(fragments_[i], &got));
    if (got != fragments_[i].size()) throw platform::FatalIoError(platform::kShortRead);
  }
  void KeepInfo(const std::array<std::uint8_t, MsgInfoRecord::kSize>& bytes) { info_ = bytes; }
  // Called before every write: only files written to are restored.
  void Touch(BaseFileIndex i) { touched_[i] = true; }

  // Restores every touched file; returns one trace line per failure. Never
  // throws.
  std::vector<std::string> Restore(BaseFiles& files) {
    std::vector<std::string> failures;
    if (touched_[kInfo]) {
      DosError error = files[kInfo].Seek(0);
      if (error == kOk) error = files[kInfo].Write(info_);
      if (error != kOk) failures.push_back(FailureLine(error, "Restoring", kInfo));
    }
    for (BaseFileIndex i : {kIdx, kHdr, kTxt, kToIdx}) {
      // A file is always positioned, and so measured, before it is written.
      if (!touched_[i] || !recorded_[i]) continue;
      platform::File& file = files[i].file();
      const DosError error = file.Truncate(lengths_[i]);
      if (error != kOk) {
        failures.push_back(FailureLine(error, "Truncating", i));
        continue;
      }
      if (fragments_[i].empty()) continue;
      // Within the old length, so the file does not grow.
      std::size_t put = 0;
      DosError rewrite = file.Seek(lengths_[i] - fragments_[i].size());
      if (rewrite == kOk) rewrite = file.Write(fragments_[i], &put);
      if (rewrite == kOk && put != fragments_[i].size()) rewrite = platform::kShortWrite;
      if (rewrite != kOk) failures.push_back(FailureLine(rewrite, "Restoring", i));
    }
    touched_.fill(false);
    return failures;
  }

 private:
  static std::string FailureLine(DosError error, const char* action, BaseFileIndex i) {
    return "Rollback failed " + std::to_string(platform::DosNumber(error)) + " " + action + " " +
           kBaseFiles[i].trace_name;
  }

  std::array<std::uint64_t, kBaseFileCount> lengths_{};
  std::array<std::vector<std::uint8_t>, kBaseFileCount> fragments_;
  std::array<std::uint8_t, MsgInfoRecord::kSize> info_{};
  std::array<bool, kBaseFileCount> touched_{};
  std::array<bool, kBaseFileCount> recorded_{};
};

// Positions file `i` at its true end: seeks to its record count, then steps
// one record forward while the file says it is not at its end (another process
// may have extended it). Returns the record reached. A failure of the first
// seek (or of the length it needs) gives `first_suffix`, of a forward step
// `step_suffix`; a failing end-of-file test is fatal. The length found is the
// one the rollback restores, when it is the file's first positioning.
std::uint32_t SeekToEnd(const doorkit::DoorKit& kit, BaseFiles& files, BaseFileIndex i,
                        Rollback& rollback, std::uint16_t status, std::string_view first_suffix,
                        std::string_view step_suffix) {
  RecordFile& file = files[i];
  std::uint64_t length = 0;
  Check(file.file().Size(&length), status, first_suffix);
  rollback.RecordLength(i, file, length);
  auto record = static_cast<std::uint32_t>(length / file.record_size());
  Check(file.Seek(record), status, first_suffix);
  for (;;) {
    bool at_end = false;
    platform::CheckIo(file.AtEnd(&at_end));
    if (at_end) return record;
    doorkit::Trace(kit, "Seeking...");
    ++record;
    Check(file.Seek(record), status, step_suffix);
  }
}

// Packs entries 0..line_count of the table into 256-byte blocks (a length
// byte, up to 255 text bytes, zero padding) and writes them at MSGTXT.BBS's
// position. Every block but the last holds 255 bytes; a negative line count
// writes nothing. Returns the number of blocks written.
//
// The full blocks go to the file in one write, the last, partly filled one in
// a second: a long advertisement costs two host calls instead of one per
// block. The outcome is that of writing block by block: one "Writing Text"
// trace line per block reached, and a write that fails or stops short fails
// at the block it reached, with that block's suffix.
std::uint16_t WriteText(const doorkit::DoorKit& kit, const MessageLines& lines,
                        std::int16_t line_count, RecordFile& txt, Rollback& rollback) {
  constexpr std::size_t kBlockText = MsgTxtBlock::kSize - 1;
  std::vector<std::uint8_t> full_blocks;
  std::array<std::uint8_t, MsgTxtBlock::kSize> block{};
  std::size_t filled = 0;
  for (int entry = 0; entry <= line_count; ++entry) {
    for (const char c : lines[static_cast<std::size_t>(entry)].view()) {
      block[1 + filled++] = static_cast<std::uint8_t>(c);
      if (filled == kBlockText) {
        block[0] = static_cast<std::uint8_t>(filled);
        full_blocks.insert(full_blocks.end(), block.begin(), block.end());
        block.fill(0);
        filled = 0;
      }
    }
  }

  const std::size_t full_count = full_blocks.size() / MsgTxtBlock::kSize;
  if (full_count > 0) {
    rollback.Touch(kTxt);
    std::size_t put = 0;
    DosError error = txt.file().Write(full_blocks, &put);
    if (error == kOk && put < full_blocks.size()) error = platform::kShortWrite;
    const std::size_t reached = error == kOk ? full_count : put / MsgTxtBlock::kSize + 1;
    for (std::size_t i = 0; i < reached; ++i) doorkit::Trace(kit, "Writing Text");
    Check(error, kMsgTxtFailed, " Writing MsgTxt");
  }
  auto blocks = static_cast<std::uint16_t>(full_count);
  if (filled > 0) {
    block[0] = static_cast<std::uint8_t>(filled);
    doorkit::Trace(kit, "Writing Text");
    rollback.Touch(kTxt);
    Check(txt.Write(block), kMsgTxtFailed, " Writing MsgTxt(1)");
    ++blocks;
  }
  return blocks;
}

std::string Num(long long value) { return std::to_string(value); }

// Steps 10 to 28: everything done under the lock. Returns nothing; a failing
// seek, read or write throws StepFailure, any other failure FatalIoError.
void UpdateBase(const doorkit::DoorKit& kit, PostingState& state, std::int16_t line_count,
                BaseFiles& files, Rollback& rollback) {
  const std::uint8_t board = state.outgoing.board;
  RecordFile& info = files[kInfo];
  RecordFile& idx = files[kIdx];
  RecordFile& hdr = files[kHdr];
  RecordFile& txt = files[kTxt];
  RecordFile& toidx = files[kToIdx];

  // 10: MSGINFO.BBS record 0.
  std::array<std::uint8_t, MsgInfoRecord::kSize> info_bytes{};
  Check(info.Read(info_bytes), kMsgInfoFailed, " Reading MsgInfo.BBS");
  rollback.KeepInfo(info_bytes);
  MsgInfoRecord counters = MsgInfoRecord::Decode(info_bytes);

  // 11, 12. The header count serves the trace line and the empty-base test
  // only, so it is not asked for when neither needs it.
  std::uint32_t hdr_records = 0;
  if (kit.tracing || counters.total_messages == 0) {
    platform::CheckIo(hdr.RecordCount(&hdr_records));
  }
  doorkit::Trace(kit, "Hdr Records : " + Num(hdr_records));
  doorkit::Trace(kit, "MsgInfo Says # msgs is " + Num(counters.total_messages));

  // An empty base has no last header to read; the two reads of it (13 and
  // 20-21) are skipped. Counters that disagree with the files keep them.
  const bool empty_base = counters.total_messages == 0 && hdr_records == 0;

  // 13: the last message's header must be readable.
  std::array<std::uint8_t, MsgHdrRecord::kSize> hdr_bytes{};
  if (!empty_base) {
    const std::uint16_t last = static_cast<std::uint16_t>(counters.total_messages - 1);
    Check(hdr.Seek(last), kMsgHdrFailed, " Seeking MsgHdr.BBS");
    const DosError error = hdr.Read(hdr_bytes);
    if (error != kOk) {
      doorkit::Trace(kit, "Seek(Msg_Hdr_Z," + Num(last) + ");");
      Check(error, kMsgHdrFailed, " Reading MsgHdr.BBS Board #" + Num(board));
    }
  }

  // 14: counters, 16-bit and wrapping.
  counters.highest_message = static_cast<std::uint16_t>(counters.highest_message + 1);
  counters.total_messages = static_cast<std::uint16_t>(counters.total_messages + 1);
  std::uint16_t& board_total = counters.board_totals[board - 1];
  board_total = static_cast<std::uint16_t>(board_total + 1);
  const std::uint16_t number = counters.highest_message;
  doorkit::Trace(kit, "New Msg Number is " + Num(number));

  // 15, 16
  doorkit::Trace(kit, "Seeking MsgInfo.BBS");
  Check(info.Seek(0), kMsgInfoFailed, " Seeking MsgInfo.BBS");
  doorkit::Trace(kit, "Writing MsgInfo.BBS");
  counters.Encode(info_bytes);
  rollback.Touch(kInfo);
  Check(info.Write(info_bytes), kMsgInfoFailed, " Writing MsgInfo.bbs");
  doorkit::Trace(kit, "Ok");

  // 17
  MsgIdxRecord idx_record;
  idx_record.message_number = number;
  idx_record.board = board;
  state.outgoing.message_number = number;

  // 18, 19
  doorkit::Trace(kit, "Seek MsgIdx");
  SeekToEnd(kit, files, kIdx, rollback, kMsgIdxFailed, " Seeking MsgIdx(1)", " Seeking MsgIdx(2)");
  doorkit::Trace(kit, "Write MsgIdx");
  std::array<std::uint8_t, MsgIdxRecord::kSize> idx_bytes{};
  idx_record.Encode(idx_bytes);
  rollback.Touch(kIdx);
  Check(idx.Write(idx_bytes), kMsgIdxFailed, " Writing MsgIdx");

  // 20, 21: the last header once more, now at the file's true end.
  if (!empty_base) {
    doorkit::Trace(kit, "Seek MsgHdr");
    const std::uint32_t end = SeekToEnd(kit, files, kHdr, rollback, kMsgHdrFailed,
                                        " Seeking MsgHdr(2)", " Seeking MsgHdr(3)");
    Check(hdr.Seek(end == 0 ? 0 : end - 1), kMsgHdrFailed, " Seeking MsgHdr(4)");
    doorkit::Trace(kit, "Read MsgHdr");
    Check(hdr.Read(hdr_bytes), kMsgHdrFailed, " Reading MsgHdr");
  }

  // 22, 23
  doorkit::Trace(kit, "Seek MsgTxt");
  SeekToEnd(kit, files, kTxt, rollback, kMsgTxtFailed, " Seeking MsgTxt", " Seeking MsgTxt(1)");
  doorkit::Trace(kit, "Gather and write message text");
  const std::uint16_t blocks = WriteText(kit, state.lines, line_count, txt, rollback);

  // 24: the header, pointing at the blocks just written.
  MsgHdrRecord header = state.outgoing;
  header.message_number = number;
  std::uint32_t txt_position = 0;
  platform::CheckIo(txt.Position(&txt_position));
  header.first_block = static_cast<std::uint16_t>(txt_position - blocks);
  header.block_count = blocks;

  // 25, 26
  doorkit::Trace(kit, "Seek HDR");
  SeekToEnd(kit, files, kHdr, rollback, kMsgHdrFailed, " Seeking MsgHdr(5)", " Seeking MsgHdr(6)");
  doorkit::Trace(kit, "Write HDR");
  header.Encode(hdr_bytes);
  rollback.Touch(kHdr);
  Check(hdr.Write(hdr_bytes), kMsgHdrFailed, " Writing MsgHdr");

  // 27, 28
  doorkit::Trace(kit, "Seek IDX");
  SeekToEnd(kit, files, kToIdx, rollback, kMsgToIdxFailed, " Seeking MsgToIdx",
            " Seeking MsgToIdx(1)");
  MsgToIdxRecord to_record;
  to_record.to_name = state.outgoing.to_name;
  std::array<std::uint8_t, MsgToIdxRecord::kSize> to_bytes{};
  to_record.Encode(to_bytes);
  doorkit::Trace(kit, "Write IDX");
  rollback.Touch(kToIdx);
  Check(toidx.Write(to_bytes), kMsgToIdxFailed, " Writing MsgToIdx");
}

// Steps 5 to 30. Returns the status; the caller writes the final line.
std::uint16_t OpenLockAndUpdate(doorkit::DoorKit& kit, PostingState& state, std::int16_t line_count,
                                std::string_view base_dir) {
  OpenModeScope mode(kit);  // 5
  // A termination request from here on takes effect only after the files are
  // closed (this object outlives them).
  platform::CriticalUpdate critical(*kit.env);
  BaseFiles files(kit, base_dir);
  LockRelease lock_release;

  // 6 to 8
  files.Open(kInfo);
  doorkit::Trace(kit, "Locking Message Base");
  const DosError lock = LockFileRegion(kit, files[kInfo].file(), kLockOffset, kLockLength);
  if (lock == kOk) lock_release.Arm(files[kInfo].file());
  doorkit::Trace(kit, "Returned " + Num(platform::DosNumber(lock)));
  if (lock != kOk) {
    files.Close(kInfo);
    return kLockRefused;
  }

  // 9 to 28
  doorkit::Trace(kit, "Assigning and Opening Message Base Files");
  Rollback rollback;
  try {
    for (BaseFileIndex i : {kIdx, kHdr, kTxt, kToIdx}) files.Open(i);
    UpdateBase(kit, state, line_count, files, rollback);
  } catch (const StepFailure& failure) {
    const std::vector<std::string> rollback_failures = rollback.Restore(files);
    doorkit::Trace(kit, "Error " + Num(platform::DosNumber(failure.error)) + failure.suffix);
    for (const std::string& line : rollback_failures) doorkit::Trace(kit, line);
    lock_release.Disarm();
    UnlockFileRegion(kit, files[kInfo].file(), kLockOffset, kLockLength);
    for (BaseFileIndex i : {kIdx, kHdr, kTxt, kToIdx, kInfo}) files.CloseIgnoringErrors(i);
    return failure.status;
  } catch (...) {
    // A fatal error: undo, still under the lock; the trace may be what
    // failed, so rollback failures go unreported here.
    rollback.Restore(files);
    throw;
  }

  // 29, 30
  doorkit::Trace(kit, "Unlocking Message Base");
  lock_release.Disarm();
  UnlockFileRegion(kit, files[kInfo].file(), kLockOffset, kLockLength);
  for (BaseFileIndex i : {kInfo, kIdx, kHdr, kTxt, kToIdx}) files.Close(i);
  return kPosted;
}

}  // namespace

std::uint16_t PostMsg(doorkit::DoorKit& kit, PostingState& state, std::int16_t line_count,
                      std::string_view base_dir) {
  // 1 to 3
  doorkit::Trace(kit, "Message Base Location : " + std::string(base_dir));
  state.lines[0].Assign(kProgramIdLine);
  if (!state.switches.any()) return kNotEnabled;

  // The board must have a count in MSGINFO.BBS and the lines must lie in the
  // table; checked before any file is touched.
  const std::uint8_t board = state.outgoing.board;
  if (board < 1 || board > kBoardCount) {
    doorkit::Trace(kit, "Invalid Board # " + Num(board));
    return kInvalidRequest;
  }
  if (line_count > kMessageLineEntries - 1) {
    doorkit::Trace(kit, "Invalid Line Count " + Num(line_count));
    return kInvalidRequest;
  }

  // 4
  for (const BaseFileSpec& spec : kBaseFiles) {
    if (!PathExists(*kit.env, std::string(base_dir) + spec.file_name)) {
      return spec.missing_status;
    }
  }

  const std::uint16_t status = OpenLockAndUpdate(kit, state, line_count, base_dir);
  if (status != kPosted) return status;
  // 31
  doorkit::Trace(kit, "Finished PostMsg Function");
  return kPosted;
}

}  // namespace hudson
