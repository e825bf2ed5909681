// PostMsg: appends one message to a Hudson message base.
//
// Phases: checks with no file open; MSGINFO.BBS open and the region lock
// taken; the locked update; unlock and close.
//
// The locked update first rolls back an update that a killed writer left
// half done (its journal, journal.h), then works out everything it will
// write without writing anything: it reads the counters, raises them in
// memory, positions each appended file at its true end and builds the
// index record, the text blocks, the header and the recipient-index record.
// It writes all of that to the journal and makes the journal durable, and
// only then writes the base: the counters, the index record, the text
// blocks, the header and the recipient index, in the order readers of the
// base expect them to grow; then it makes every file durable and removes
// the journal. A kill at any point leaves either a base untouched, or a
// journal that lets the next run put the base back.
//
// Every seek, read, write and sync of the locked update that fails ends the
// call with the failing step's status and an "Error <n><suffix>" trace
// line. Before that, still under the lock, the base is put back to its bytes
// before the call: MSGINFO.BBS gets its 406 bytes as read, and each of the
// other four files that was written to is cut back to the length it had,
// with any record fragment at its end written back, but only when its
// length is exactly what this call's writes made it (a program that does
// not lock may have appended meanwhile, and its data is not ours to cut). A
// fatal I/O error inside the locked update rolls back the same way before
// it propagates.
//
// Termination: a request pending when the lock is about to be taken ends
// the call there, with nothing written. From the lock to the close of the
// files the call runs as a critical update and reaches no check point (no
// console output, no wait, no poll), so a request arriving meanwhile takes
// effect after the caller's next check point.
//
// The lock is released before the files are closed on every path (closing
// MSGINFO.BBS would drop a classic POSIX lock anyway, but the unlock must come
// first, and MSGINFO.BBS is opened exactly once per call; see region_lock.h).
#include "hudson/post_msg.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hudson/base_files.h"
#include "hudson/journal.h"
#include "hudson/journal_recovery.h"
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

// The header's first_block is 16-bit: text that would start beyond this
// block cannot be pointed at.
constexpr std::uint64_t kLastAddressableBlock = 65535;

// Positioning a file at its end steps forward while another process is
// extending it; a file that is still growing after this many steps ends
// the update instead of keeping the lock for as long as it grows.
constexpr int kMaxForwardSteps = 64;

// A seek, read, write or sync of the locked update failed. Thrown by the
// steps and caught in PostMsg; never leaves this file.
struct StepFailure {
  PostStatus status;
  DosError error;
  std::string suffix;
};

void Check(DosError error, PostStatus status, std::string_view suffix) {
  if (error != kOk) throw StepFailure{status, error, std::string(suffix)};
}

template <typename Number>
std::string Num(Number value) {
  return std::to_string(value);
}
std::string Num(DosError error) { return std::to_string(platform::DosNumber(error)); }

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

// The update as worked out before its first write: the journal's content
// (old and new MSGINFO.BBS, and for each appended file its length, the
// record fragment at its end and the bytes appended) and how much of the
// text is whole 255-byte blocks.
struct PlannedUpdate {
  Journal journal;
  std::size_t full_text_bytes = 0;

  JournalAppend& append(BaseFileIndex i) { return journal.appends[i - 1]; }
  const JournalAppend& append(BaseFileIndex i) const { return journal.appends[i - 1]; }
};

// Puts the base back as it was when the lock was taken, from the plan and
// from what this call wrote.
class Rollback {
 public:
  explicit Rollback(const PlannedUpdate& plan) : plan_(plan) {}

  // Touch is called before every write, Wrote after it with the offset it
  // wrote at and the bytes it stored.
  void Touch(BaseFileIndex i) { touched_[i] = true; }
  void Wrote(BaseFileIndex i, std::uint64_t offset, std::size_t put) {
    if (i == kInfo || put == 0) return;
    const std::uint64_t end = offset + put;
    if (!written_end_[i] || *written_end_[i] < end) {
      written_end_[i] = std::max(end, plan_.append(i).length);
    }
  }
  bool any_touched() const {
    return std::find(touched_.begin(), touched_.end(), true) != touched_.end();
  }

  // Restores every touched file and syncs it. Returns one trace line per
  // failure or skipped file; *complete is false when the base could not be
  // put back entirely. Never throws.
  std::vector<std::string> Restore(BaseFiles& files, bool* complete) {
    std::vector<std::string> lines;
    *complete = true;
    const auto fail = [&](DosError error, const char* action, BaseFileIndex i) {
      lines.push_back("Rollback failed " + Num(error) + " " + action + " " +
                      kBaseFiles[i].trace_name);
      *complete = false;
    };
    if (touched_[kInfo]) {
      const DosError error = WriteAt(files[kInfo].file(), 0, plan_.journal.old_info);
      if (error != kOk) fail(error, "Restoring", kInfo);
    }
    for (const BaseFileIndex i : kAppendedFiles) {
      if (!touched_[i]) continue;
      const JournalAppend& entry = plan_.append(i);
      platform::File& file = files[i].file();
      std::uint64_t now = 0;
      if (const DosError error = file.Size(&now); error != kOk) {
        fail(error, "Measuring", i);
        continue;
      }
      // Nothing stored, or longer or shorter than our writes left it:
      // somebody else's bytes may lie beyond ours.
      const std::uint64_t ours = written_end_[i].value_or(entry.length);
      if (now != ours) {
        lines.push_back(std::string("Rollback skipped ") + kBaseFiles[i].trace_name);
        *complete = false;
        continue;
      }
      if (now == entry.length && !written_end_[i]) continue;  // nothing written
      if (const DosError error = file.Truncate(entry.length); error != kOk) {
        fail(error, "Truncating", i);
        continue;
      }
      // Within the old length, so the file does not grow.
      if (!entry.fragment.empty()) {
        const DosError error = WriteAt(file, entry.append_offset(), entry.fragment);
        if (error != kOk) fail(error, "Restoring", i);
      }
    }
    for (int i = kInfo; i < kBaseFileCount; ++i) {
      const auto index = static_cast<BaseFileIndex>(i);
      if (!touched_[index]) continue;
      if (const DosError error = files[index].file().Sync(); error != kOk) {
        fail(error, "Syncing", index);
      }
    }
    touched_.fill(false);
    return lines;
  }

 private:
  const PlannedUpdate& plan_;
  std::array<bool, kBaseFileCount> touched_{};
  // Where this call's writes left each file's length (unset: nothing stored).
  std::array<std::optional<std::uint64_t>, kBaseFileCount> written_end_;
};

// --- Working out the update -----------------------------------------------------

// MSGINFO.BBS's one record, and a check that the base's last header is
// readable (a base whose counters run ahead of its headers is not posted
// to). The header count serves the trace line and the empty-base test
// only, so it is not asked for when neither needs it. Returns the counters;
// *empty_base is set when the base holds no message at all (no last header
// to read).
MsgInfoRecord ReadCounters(const doorkit::DoorKit& kit, std::uint8_t board, BaseFiles& files,
                           PlannedUpdate& plan, bool* empty_base) {
  RecordFile& info = files[kInfo];
  RecordFile& hdr = files[kHdr];
  Check(info.Read(plan.journal.old_info), kMsgInfoFailed, " Reading MsgInfo.BBS");
  const MsgInfoRecord counters = MsgInfoRecord::Decode(plan.journal.old_info);

  std::uint64_t hdr_records = 0;
  if (kit.tracing || counters.total_messages == 0) {
    platform::CheckIo(hdr.RecordCount(&hdr_records));
  }
  doorkit::Trace(kit, "Hdr Records : " + Num(hdr_records));
  doorkit::Trace(kit, "MsgInfo Says # msgs is " + Num(counters.total_messages));

  // Counters that disagree with the files keep them.
  *empty_base = counters.total_messages == 0 && hdr_records == 0;
  if (!*empty_base) {
    std::array<std::uint8_t, MsgHdrRecord::kSize> hdr_bytes{};
    const auto last = static_cast<std::uint16_t>(counters.total_messages - 1);
    Check(hdr.Seek(last), kMsgHdrFailed, " Seeking MsgHdr.BBS");
    const DosError error = hdr.Read(hdr_bytes);
    if (error != kOk) {
      doorkit::Trace(kit, "Seek(Msg_Hdr_Z," + Num(last) + ");");
      Check(error, kMsgHdrFailed, " Reading MsgHdr.BBS Board #" + Num(board));
    }
  }
  return counters;
}

// The counters as the new message makes them: highest and total message
// numbers and the board's total, each 16-bit and wrapping. Returns the new
// message's number.
std::uint16_t RaiseCounters(const doorkit::DoorKit& kit, std::uint8_t board, MsgInfoRecord counters,
                            PlannedUpdate& plan) {
  counters.highest_message = static_cast<std::uint16_t>(counters.highest_message + 1);
  counters.total_messages = static_cast<std::uint16_t>(counters.total_messages + 1);
  std::uint16_t& board_total = counters.board_totals[board - 1];
  board_total = static_cast<std::uint16_t>(board_total + 1);
  counters.Encode(plan.journal.new_info);
  doorkit::Trace(kit, "New Msg Number is " + Num(counters.highest_message));
  return counters.highest_message;
}

// Measures file `i`: its length and the record fragment at its end (a
// writer that died mid-record left it; the append lands on the last whole
// record and overwrites it).
void MeasureEnd(BaseFiles& files, BaseFileIndex i, PlannedUpdate& plan, PostStatus status,
                std::string_view suffix) {
  JournalAppend& entry = plan.append(i);
  Check(files[i].file().Size(&entry.length), status, suffix);
  entry.fragment.clear();
  const std::size_t fragment = entry.length % kBaseFiles[i].record_size;
  if (fragment > 0) {
    entry.fragment = ReadExactly(files[i].file(), entry.length - fragment, fragment);
  }
}

// Positions file `i` at its true end: seeks to its record count, then steps
// one record forward while the file says it is not at its end (another
// process may have extended it), at most kMaxForwardSteps times. Returns the
// record reached. A failure of the first seek (or of the length it needs)
// gives `first_suffix`, of a forward step `step_suffix`; a failing
// end-of-file test is fatal. Records the length and fragment where the
// append will land in the plan.
std::uint64_t SeekToEnd(const doorkit::DoorKit& kit, BaseFiles& files, BaseFileIndex i,
                        PlannedUpdate& plan, std::string_view first_suffix,
                        std::string_view step_suffix) {
  const PostStatus status = kBaseFiles[i].status;
  RecordFile& file = files[i];
  MeasureEnd(files, i, plan, status, first_suffix);
  std::uint64_t record = plan.append(i).length / file.record_size();
  Check(file.Seek(record), status, first_suffix);
  for (int steps = 0;; ++steps) {
    bool at_end = false;
    platform::CheckIo(file.AtEnd(&at_end));
    if (at_end) {
      if (steps > 0) {
        // The file grew: measure again where the append now lands.
        MeasureEnd(files, i, plan, status, step_suffix);
        Check(file.Seek(record), status, step_suffix);
      }
      return record;
    }
    if (steps == kMaxForwardSteps) Check(platform::kGeneralFailure, status, step_suffix);
    doorkit::Trace(kit, "Seeking...");
    ++record;
    Check(file.Seek(record), status, step_suffix);
  }
}

// Positions the four appended files at their ends, in the order the writes
// will follow, and reads the last header once more at MSGHDR.BBS's true end.
// Fails with status 5 and "Error 101 MsgTxt.BBS Full" when the text would
// start beyond the last block a header can point at (the base must be
// packed): nothing has been written then.
void PositionForAppends(const doorkit::DoorKit& kit, bool empty_base, BaseFiles& files,
                        PlannedUpdate& plan) {
  doorkit::Trace(kit, "Seek MsgIdx");
  SeekToEnd(kit, files, kIdx, plan, " Seeking MsgIdx(1)", " Seeking MsgIdx(2)");

  if (!empty_base) {
    RecordFile& hdr = files[kHdr];
    std::array<std::uint8_t, MsgHdrRecord::kSize> hdr_bytes{};
    doorkit::Trace(kit, "Seek MsgHdr");
    const std::uint64_t end =
        SeekToEnd(kit, files, kHdr, plan, " Seeking MsgHdr(2)", " Seeking MsgHdr(3)");
    Check(hdr.Seek(end == 0 ? 0 : end - 1), kMsgHdrFailed, " Seeking MsgHdr(4)");
    doorkit::Trace(kit, "Read MsgHdr");
    Check(hdr.Read(hdr_bytes), kMsgHdrFailed, " Reading MsgHdr");
  }

  doorkit::Trace(kit, "Seek MsgTxt");
  const std::uint64_t first_block =
      SeekToEnd(kit, files, kTxt, plan, " Seeking MsgTxt", " Seeking MsgTxt(1)");
  if (first_block > kLastAddressableBlock) {
    Check(platform::kShortWrite, kMsgTxtFailed, " MsgTxt.BBS Full");
  }

  doorkit::Trace(kit, "Seek HDR");
  SeekToEnd(kit, files, kHdr, plan, " Seeking MsgHdr(5)", " Seeking MsgHdr(6)");
  doorkit::Trace(kit, "Seek IDX");
  SeekToEnd(kit, files, kToIdx, plan, " Seeking MsgToIdx", " Seeking MsgToIdx(1)");
}

// Packs entries 0..line_count of the table into 256-byte blocks: a length
// byte, up to 255 text bytes, zero padding. Every block but the last holds
// 255 bytes; a line may be split across two blocks; a negative line count
// gives no block at all. Sets plan.full_text_bytes to the bytes of the
// full blocks.
std::vector<std::uint8_t> PackText(const MessageLines& lines, std::int16_t line_count,
                                   PlannedUpdate& plan) {
  constexpr std::size_t kBlockText = MsgTxtBlock::kSize - 1;
  std::size_t text_bytes = 0;
  for (int entry = 0; entry <= line_count; ++entry) {
    text_bytes += lines[static_cast<std::size_t>(entry)].view().size();
  }
  std::vector<std::uint8_t> blocks;
  blocks.reserve((text_bytes + kBlockText - 1) / kBlockText * MsgTxtBlock::kSize);
  std::size_t block = 0;   // where the block being filled starts
  std::size_t filled = 0;  // its text bytes so far; 0: no block open
  for (int entry = 0; entry <= line_count; ++entry) {
    std::string_view rest = lines[static_cast<std::size_t>(entry)].view();
    while (!rest.empty()) {
      if (filled == 0) {
        block = blocks.size();
        blocks.resize(block + MsgTxtBlock::kSize, 0);  // zero padding included
      }
      const std::size_t taken = std::min(rest.size(), kBlockText - filled);
      std::memcpy(blocks.data() + block + 1 + filled, rest.data(), taken);
      rest.remove_prefix(taken);
      filled += taken;
      blocks[block] = static_cast<std::uint8_t>(filled);
      if (filled == kBlockText) filled = 0;
    }
  }
  plan.full_text_bytes = filled == 0 ? blocks.size() : block;
  return blocks;
}

template <typename Record>
std::vector<std::uint8_t> Encoded(const Record& record) {
  std::array<std::uint8_t, Record::kSize> bytes{};
  record.Encode(bytes);
  return {bytes.begin(), bytes.end()};
}

// The four appends: the index record (number and board), the text blocks,
// the header (a copy of the outgoing message with its number, first block
// and block count; the first block is the one the text lands on) and the
// recipient-index record (the header's to_name).
void BuildRecords(std::uint16_t number, std::int16_t line_count, PostingState& state,
                  PlannedUpdate& plan) {
  MsgIdxRecord idx;
  idx.message_number = number;
  idx.board = state.outgoing.board;
  plan.append(kIdx).bytes = Encoded(idx);

  plan.append(kTxt).bytes = PackText(state.lines, line_count, plan);

  MsgHdrRecord header = state.outgoing;
  header.message_number = number;
  header.first_block =
      static_cast<std::uint16_t>(plan.append(kTxt).append_offset() / MsgTxtBlock::kSize);
  header.block_count =
      static_cast<std::uint16_t>(plan.append(kTxt).bytes.size() / MsgTxtBlock::kSize);
  plan.append(kHdr).bytes = Encoded(header);

  MsgToIdxRecord to;
  to.to_name = state.outgoing.to_name;
  plan.append(kToIdx).bytes = Encoded(to);
}

// Writes the journal and makes it durable (its data, then its directory
// entry) before the base is touched. `name_free`: the recovery look-up
// found no journal of any case, so the name needs no second search.
// *created is set once the file exists.
void WriteJournal(const doorkit::DoorKit& kit, const BaseFiles& files, const PlannedUpdate& plan,
                  bool name_free, bool* created) {
  doorkit::Trace(kit, "Writing Journal");
  const std::vector<std::uint8_t> bytes = EncodeJournal(plan.journal);
  const std::string path = files.JournalPath();
  std::unique_ptr<platform::File> file;
  const DosError made = name_free ? kit.env->CreateNew(path, &file) : kit.env->Create(path, &file);
  Check(made, kMsgInfoFailed, " Writing Journal");
  *created = true;
  DosError error = WriteAt(*file, 0, bytes);
  if (error == kOk) error = file->Sync();
  const DosError close = file->Close();
  if (error == kOk) error = close;
  if (error == kOk) error = kit.env->SyncEntry(path);
  Check(error, kMsgInfoFailed, " Writing Journal");
}

// --- Writing the update -----------------------------------------------------------

// Writes `bytes` to file `i` at its position, `at` (where
// PositionForAppends left it, or the previous write ended), telling the
// rollback what was stored. A write that stores less is kShortWrite; *put
// is what it stored.
DosError WriteAppended(BaseFiles& files, BaseFileIndex i, std::uint64_t at,
                       std::span<const std::uint8_t> bytes, Rollback& rollback, std::size_t* put) {
  rollback.Touch(i);
  *put = 0;
  DosError error = files[i].file().Write(bytes, put);
  rollback.Wrote(i, at, *put);
  if (error == kOk && *put != bytes.size()) error = platform::kShortWrite;
  return error;
}

// Writes one planned append, a single record, at the file's end.
void Append(BaseFiles& files, BaseFileIndex i, const PlannedUpdate& plan, Rollback& rollback,
            std::string_view suffix) {
  const JournalAppend& entry = plan.append(i);
  std::size_t put = 0;
  Check(WriteAppended(files, i, entry.append_offset(), entry.bytes, rollback, &put),
        kBaseFiles[i].status, suffix);
}

// MSGINFO.BBS rewritten in place with the raised counters: the first write,
// so that a reader that finds a message's records also finds it counted.
void WriteCounters(const doorkit::DoorKit& kit, BaseFiles& files, const PlannedUpdate& plan,
                   Rollback& rollback) {
  RecordFile& info = files[kInfo];
  doorkit::Trace(kit, "Seeking MsgInfo.BBS");
  Check(info.Seek(0), kMsgInfoFailed, " Seeking MsgInfo.BBS");
  doorkit::Trace(kit, "Writing MsgInfo.BBS");
  rollback.Touch(kInfo);
  Check(info.Write(plan.journal.new_info), kMsgInfoFailed, " Writing MsgInfo.bbs");
  doorkit::Trace(kit, "Ok");
}

// The index record (3 bytes: number, board) at MSGIDX.BBS's end.
void AppendIndexRecord(const doorkit::DoorKit& kit, BaseFiles& files, const PlannedUpdate& plan,
                       Rollback& rollback) {
  doorkit::Trace(kit, "Write MsgIdx");
  Append(files, kIdx, plan, rollback, " Writing MsgIdx");
}

// The text blocks at MSGTXT.BBS's end. The full blocks go to the file in one
// write, the last, partly filled one in a second: a long advertisement
// costs two host calls instead of one per block. The outcome is that of
// writing block by block: one "Writing Text" trace line per block reached,
// and a write that fails or stops short fails at the block it reached, with
// that block's suffix.
void AppendTextBlocks(const doorkit::DoorKit& kit, BaseFiles& files, const PlannedUpdate& plan,
                      Rollback& rollback) {
  doorkit::Trace(kit, "Gather and write message text");
  const JournalAppend& entry = plan.append(kTxt);
  const std::span<const std::uint8_t> blocks = entry.bytes;
  const std::span<const std::uint8_t> full = blocks.first(plan.full_text_bytes);
  const std::span<const std::uint8_t> last = blocks.subspan(plan.full_text_bytes);
  const std::uint64_t at = entry.append_offset();
  std::size_t put = 0;
  if (!full.empty()) {
    const DosError error = WriteAppended(files, kTxt, at, full, rollback, &put);
    const std::size_t reached =
        error == kOk ? full.size() / MsgTxtBlock::kSize : put / MsgTxtBlock::kSize + 1;
    for (std::size_t i = 0; i < reached; ++i) doorkit::Trace(kit, "Writing Text");
    Check(error, kMsgTxtFailed, " Writing MsgTxt");
  }
  if (!last.empty()) {
    doorkit::Trace(kit, "Writing Text");
    Check(WriteAppended(files, kTxt, at + full.size(), last, rollback, &put), kMsgTxtFailed,
          " Writing MsgTxt(1)");
  }
}

// The header (187 bytes) at MSGHDR.BBS's end, pointing at the blocks just
// written.
void AppendHeader(const doorkit::DoorKit& kit, BaseFiles& files, const PlannedUpdate& plan,
                  Rollback& rollback) {
  doorkit::Trace(kit, "Write HDR");
  Append(files, kHdr, plan, rollback, " Writing MsgHdr");
}

// The recipient-index record (the to_name, 36 bytes) at MSGTOIDX.BBS's end:
// the last write, which completes the message for readers of the base.
void AppendRecipientIndex(const doorkit::DoorKit& kit, BaseFiles& files, const PlannedUpdate& plan,
                          Rollback& rollback) {
  doorkit::Trace(kit, "Write IDX");
  Append(files, kToIdx, plan, rollback, " Writing MsgToIdx");
}

// Forces every file's new content to stable storage, so that the journal
// may go: after its removal nothing could put back a half-stored update.
void MakeUpdateDurable(const doorkit::DoorKit& kit, BaseFiles& files) {
  doorkit::Trace(kit, "Syncing Message Base");
  for (int i = kInfo; i < kBaseFileCount; ++i) {
    const auto index = static_cast<BaseFileIndex>(i);
    Check(files[index].file().Sync(), kBaseFiles[index].status,
          std::string(" Syncing ") + kBaseFiles[index].trace_name);
  }
}

// Removes the journal, durably: the update is complete. A failure fails the
// update (it is rolled back): a journal left beside a complete update would
// make the next run undo it after this run had reported it posted.
void RemoveJournal(const doorkit::DoorKit& kit, const BaseFiles& files, bool* created) {
  doorkit::Trace(kit, "Removing Journal");
  Check(kit.env->RemoveFile(files.JournalPath()), kMsgInfoFailed, " Removing Journal");
  *created = false;
}

// Everything done under the lock. A failing seek, read, write or sync
// throws StepFailure, a journal that cannot be rolled back JournalKept, any
// other failure FatalIoError.
void UpdateBase(const doorkit::DoorKit& kit, PostingState& state, std::int16_t line_count,
                bool locked, BaseFiles& files, PlannedUpdate& plan, Rollback& rollback,
                bool* journal_created) {
  const std::uint8_t board = state.outgoing.board;
  const bool journal_name_free = RollBackInterruptedUpdate(kit, files, locked);

  bool empty_base = false;
  const MsgInfoRecord counters = ReadCounters(kit, board, files, plan, &empty_base);
  const std::uint16_t number = RaiseCounters(kit, board, counters, plan);
  state.outgoing.message_number = number;
  PositionForAppends(kit, empty_base, files, plan);
  BuildRecords(number, line_count, state, plan);
  WriteJournal(kit, files, plan, journal_name_free, journal_created);

  WriteCounters(kit, files, plan, rollback);
  AppendIndexRecord(kit, files, plan, rollback);
  AppendTextBlocks(kit, files, plan, rollback);
  AppendHeader(kit, files, plan, rollback);
  AppendRecipientIndex(kit, files, plan, rollback);
  MakeUpdateDurable(kit, files);
  RemoveJournal(kit, files, journal_created);
}

// After a failure under the lock: puts the base back, and removes this
// call's journal when the base is as it was (a journal that stays lets a
// later run finish the rollback or say why it cannot). Returns the trace
// lines of the rollback. Never throws.
std::vector<std::string> RollBackThisUpdate(const doorkit::DoorKit& kit, BaseFiles& files,
                                            Rollback& rollback, bool journal_created) {
  bool complete = true;
  std::vector<std::string> lines = rollback.Restore(files, &complete);
  if (journal_created && complete) {
    const DosError error = kit.env->RemoveFile(files.JournalPath());
    if (error != kOk && error != platform::kFileNotFound) {
      lines.push_back("Rollback failed " + Num(error) + " Removing Journal");
    }
  }
  return lines;
}

// Opens MSGINFO.BBS, takes the lock and runs the update. Returns the
// status; the caller writes the final line.
PostStatus OpenLockAndUpdate(doorkit::DoorKit& kit, PostingState& state, std::int16_t line_count,
                             std::string_view base_dir) {
  OpenModeScope mode(kit);
  // From the lock on, a termination request takes effect only after the
  // files are closed (this object outlives them).
  std::optional<platform::CriticalUpdate> critical;
  BaseFiles files(kit, base_dir);
  LockRelease lock_release;

  files.Open(kInfo);
  doorkit::Trace(kit, "Locking Message Base");
  // The last check point before the update: a request that came before the
  // lock ends the run with nothing posted.
  kit.env->PollTermination();
  critical.emplace(*kit.env);
  bool locked = false;
  const DosError lock = LockFileRegion(kit, files[kInfo].file(), kLockOffset, kLockLength, &locked);
  if (locked) lock_release.Arm(files[kInfo].file());
  doorkit::Trace(kit, "Returned " + Num(lock));
  if (lock != kOk) {
    files.Close(kInfo);
    return kLockRefused;
  }

  doorkit::Trace(kit, "Assigning and Opening Message Base Files");
  PlannedUpdate plan;
  Rollback rollback(plan);
  bool journal_created = false;
  const auto unlock_and_close = [&] {
    lock_release.Disarm();
    UnlockFileRegion(kit, files[kInfo].file(), kLockOffset, kLockLength);
    for (const BaseFileIndex i : {kIdx, kHdr, kTxt, kToIdx, kInfo}) files.CloseIgnoringErrors(i);
  };
  try {
    for (const BaseFileIndex i : kAppendedFiles) files.Open(i);
    UpdateBase(kit, state, line_count, locked, files, plan, rollback, &journal_created);
  } catch (const StepFailure& failure) {
    const std::vector<std::string> lines =
        RollBackThisUpdate(kit, files, rollback, journal_created);
    doorkit::Trace(kit, "Error " + Num(failure.error) + failure.suffix);
    for (const std::string& line : lines) doorkit::Trace(kit, line);
    unlock_and_close();
    return failure.status;
  } catch (const JournalKept&) {
    unlock_and_close();
    return kMsgInfoFailed;
  } catch (...) {
    // A fatal error: undo, still under the lock; the trace may be what
    // failed, so rollback failures go unreported here.
    static_cast<void>(RollBackThisUpdate(kit, files, rollback, journal_created));
    throw;
  }

  doorkit::Trace(kit, "Unlocking Message Base");
  lock_release.Disarm();
  UnlockFileRegion(kit, files[kInfo].file(), kLockOffset, kLockLength);
  for (const BaseFileIndex i : {kInfo, kIdx, kHdr, kTxt, kToIdx}) files.Close(i);
  return kPosted;
}

}  // namespace

PostStatus PostMsg(doorkit::DoorKit& kit, PostingState& state, std::int16_t line_count,
                   std::string_view base_dir) {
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

  // Each of the five files must exist; the first one missing names the status.
  for (const BaseFileSpec& spec : kBaseFiles) {
    if (!PathExists(*kit.env, std::string(base_dir) + spec.file_name)) return spec.status;
  }

  const PostStatus status = OpenLockAndUpdate(kit, state, line_count, base_dir);
  if (status != kPosted) return status;
  doorkit::Trace(kit, "Finished PostMsg Function");
  return kPosted;
}

}  // namespace hudson
