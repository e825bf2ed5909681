// PostMsg: appends one message to a Hudson message base.
//
// Phases: checks with no file open; MSGINFO.BBS open and the region lock
// taken; the locked update; unlock and close.
//
// The locked update first rolls back an update that a killed writer left
// half done (its journal), then works out everything it will write without
// writing anything: it reads the counters, raises them in memory, positions
// each appended file at its true end and builds the index record, the text
// blocks, the header and the recipient-index record. It writes all of that
// to the journal and makes the journal durable, and only then writes the
// base: the counters, the index record, the text blocks, the header and the
// recipient index, in the order readers of the base expect them to grow;
// then it makes every file durable, commits the posting's record (the run's
// schedule) when it has one, and removes the journal. A kill at any point
// leaves either a base untouched, or a journal that lets the next run put
// the base back, or complete the posting by storing its record.
//
// Every seek, read, write and sync of the locked update that fails ends the
// call with the failing step's status and an "Error <n><suffix>" trace
// line. Before that, still under the lock, the base is put back by the
// replay of the update's journal, the one a later run would make of it
// (posting/journal_recovery.h): only when every file is as this update's
// writes can have left it (a program that does not lock may have appended
// meanwhile, and its data is not ours to cut); otherwise base and journal
// stay, and the trace says why. A fatal I/O error inside the locked update
// rolls back the same way before it propagates.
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
#include "hudson/region_lock.h"
#include "platform/env.h"
#include "platform/record_file.h"
#include "posting/journal.h"
#include "posting/journal_recovery.h"
#include "posting/lock_release.h"
#include "posting/report_path.h"

namespace hudson {

namespace {

using platform::DosError;
using platform::Failure;
using platform::kOk;
using platform::RecordFile;
using posting::PostResult;
using posting::TraceSink;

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

constexpr std::uint16_t kLastMessageNumber = 65535;

constexpr char kKludgePrefix[] = "\x01PID: ";

// The journal, as the file a step works on.
constexpr int kJournal = kBaseFileCount;

// The file and the operation of a step, for its reason.
struct Where {
  int file;  // a BaseFileIndex, or kJournal
  const char* operation;
};

// A seek, read, write or sync of the locked update failed. Thrown by the
// steps and caught in PostMsg; never leaves this file.
struct StepFailure {
  DosError error;
  std::string suffix;
  Where where;
  std::string detail;
};

// A journal of an interrupted update was kept.
struct JournalKept {
  Failure reason;
};

// The posting's record could not be stored: the update is rolled back.
struct RecordFailed {
  DosError error;
  Failure reason;
};

PostStatus StatusOf(Where where) {
  return where.file == kJournal ? kMsgInfoFailed
                                : kBaseFiles[static_cast<std::size_t>(where.file)].status;
}

void Check(DosError error, Where where, std::string_view suffix, std::string detail = {}) {
  if (error != kOk) throw StepFailure{error, std::string(suffix), where, std::move(detail)};
}

template <typename Number>
std::string Num(Number value) {
  return std::to_string(value);
}
std::string Num(DosError error) { return std::to_string(platform::DosNumber(error)); }

// One appended file's part of the update: its length before, the record
// fragment at its end (a writer that died mid-record left it; the append
// lands on the last whole record and overwrites it) and the bytes appended.
struct Append {
  std::uint64_t length = 0;
  std::vector<std::uint8_t> fragment;
  std::vector<std::uint8_t> bytes;
  std::uint64_t append_offset() const { return length - fragment.size(); }
};

// The update as worked out before its first write, and how much of the
// text is whole 255-byte blocks.
struct PlannedUpdate {
  // MSGINFO.BBS's length before (more than its one record in a base some
  // program extended: the bytes after the record stay as they are).
  std::uint64_t info_length = 0;
  std::array<std::uint8_t, MsgInfoRecord::kSize> old_info{};
  std::array<std::uint8_t, MsgInfoRecord::kSize> new_info{};
  std::array<Append, kBaseFileCount> appends;  // [kInfo] unused
  std::size_t full_text_bytes = 0;
  // Set once every part is worked out: from then on the journal says what
  // the update writes.
  bool complete = false;

  Append& append(BaseFileIndex i) { return appends[i]; }
  const Append& append(BaseFileIndex i) const { return appends[i]; }

  // The journal's entries, in the order the update writes them.
  posting::Journal Journal() const {
    posting::Journal journal;
    journal.entries.push_back({kBaseFiles[kInfo].file_name,
                               info_length,
                               0,
                               {old_info.begin(), old_info.end()},
                               {new_info.begin(), new_info.end()}});
    for (const BaseFileIndex i : {kIdx, kTxt, kHdr, kToIdx}) {
      const Append& a = appends[i];
      const std::size_t overwritten = std::min(a.fragment.size(), a.bytes.size());
      journal.entries.push_back(
          {kBaseFiles[i].file_name,
           a.length,
           a.append_offset(),
           {a.fragment.begin(), a.fragment.begin() + static_cast<std::ptrdiff_t>(overwritten)},
           a.bytes});
    }
    return journal;
  }
};

// --- Working out the update -----------------------------------------------------

// MSGINFO.BBS's one record, and a check that the base's last header is
// readable (a base whose counters run ahead of its headers is not posted
// to). Returns the counters; *empty_base is set when the base holds no
// message at all (no last header to read).
MsgInfoRecord ReadCounters(TraceSink& trace, std::uint16_t board, BaseFiles& files,
                           PlannedUpdate& plan, bool* empty_base) {
  RecordFile& info = files[kInfo];
  RecordFile& hdr = files[kHdr];
  Check(info.Read(plan.old_info), {kInfo, "leer"}, " Reading MsgInfo.BBS",
        "MSGINFO.BBS tiene menos de 406 bytes");
  Check(info.file().Size(&plan.info_length), {kInfo, "medir"}, " Reading MsgInfo.BBS");
  const MsgInfoRecord counters = MsgInfoRecord::Decode(plan.old_info);

  std::uint64_t hdr_records = 0;
  platform::CheckIo(hdr.RecordCount(&hdr_records), "medir", files.Name(kHdr));
  trace.Trace("Hdr Records : " + Num(hdr_records));
  trace.Trace("MsgInfo Says # msgs is " + Num(counters.total_messages));

  // Counters that disagree with the files keep them.
  *empty_base = counters.total_messages == 0 && hdr_records == 0;
  if (!*empty_base) {
    std::array<std::uint8_t, MsgHdrRecord::kSize> hdr_bytes{};
    const auto last = static_cast<std::uint16_t>(counters.total_messages - 1);
    Check(hdr.Seek(last), {kHdr, "posicionar en"}, " Seeking MsgHdr.BBS");
    const DosError error = hdr.Read(hdr_bytes);
    if (error != kOk) {
      trace.Trace("Seek(Msg_Hdr_Z," + Num(last) + ");");
      Check(error, {kHdr, "leer"}, " Reading MsgHdr.BBS Board #" + Num(board),
            "MSGINFO.BBS cuenta " + Num(counters.total_messages) + " mensajes y MSGHDR.BBS tiene " +
                Num(hdr_records));
    }
  }
  return counters;
}

// The counters as the new message makes them: highest and total message
// numbers and the board's total, each 16-bit and wrapping. Returns the new
// message's number.
std::uint16_t RaiseCounters(TraceSink& trace, std::uint16_t board, MsgInfoRecord counters,
                            PlannedUpdate& plan) {
  // A number past 65535 would wrap to 0, which numbers no message.
  if (counters.highest_message == kLastMessageNumber) {
    Check(platform::kShortWrite, {kInfo, "escribir"}, " MsgInfo.BBS Full",
          "MSGINFO.BBS lleno: el numero de mensaje mas alto es 65535 (hay que renumerar la base)");
  }
  counters.highest_message = static_cast<std::uint16_t>(counters.highest_message + 1);
  counters.total_messages = static_cast<std::uint16_t>(counters.total_messages + 1);
  std::uint16_t& board_total = counters.board_totals[board - 1];
  board_total = static_cast<std::uint16_t>(board_total + 1);
  counters.Encode(plan.new_info);
  trace.Trace("New Msg Number is " + Num(counters.highest_message));
  return counters.highest_message;
}

// Measures file `i`: its length and the record fragment at its end.
void MeasureEnd(BaseFiles& files, BaseFileIndex i, PlannedUpdate& plan, std::string_view suffix) {
  Append& entry = plan.append(i);
  Check(files[i].file().Size(&entry.length), {i, "medir"}, suffix);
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
std::uint64_t SeekToEnd(TraceSink& trace, BaseFiles& files, BaseFileIndex i, PlannedUpdate& plan,
                        std::string_view first_suffix, std::string_view step_suffix) {
  const Where seek{i, "posicionar en"};
  RecordFile& file = files[i];
  MeasureEnd(files, i, plan, first_suffix);
  std::uint64_t record = plan.append(i).length / file.record_size();
  Check(file.Seek(record), seek, first_suffix);
  for (int steps = 0;; ++steps) {
    bool at_end = false;
    platform::CheckIo(file.AtEnd(&at_end), "posicionar en", files.Name(i));
    if (at_end) {
      if (steps > 0) {
        // The file grew: measure again where the append now lands.
        MeasureEnd(files, i, plan, step_suffix);
        Check(file.Seek(record), seek, step_suffix);
      }
      return record;
    }
    if (steps == kMaxForwardSteps) {
      Check(platform::kGeneralFailure, seek, step_suffix,
            "el archivo sigue creciendo (otro programa escribe sin bloquear)");
    }
    trace.Trace("Seeking...");
    ++record;
    Check(file.Seek(record), seek, step_suffix);
  }
}

// Positions the four appended files at their ends, in the order the writes
// will follow, and reads the last header once more at MSGHDR.BBS's true end.
// Fails with status 5 and "Error 101 MsgTxt.BBS Full" when the text would
// start beyond the last block a header can point at (the base must be
// packed): nothing has been written then.
void PositionForAppends(TraceSink& trace, bool empty_base, BaseFiles& files, PlannedUpdate& plan) {
  trace.Trace("Seek MsgIdx");
  SeekToEnd(trace, files, kIdx, plan, " Seeking MsgIdx(1)", " Seeking MsgIdx(2)");

  if (!empty_base) {
    RecordFile& hdr = files[kHdr];
    std::array<std::uint8_t, MsgHdrRecord::kSize> hdr_bytes{};
    trace.Trace("Seek MsgHdr");
    const std::uint64_t end =
        SeekToEnd(trace, files, kHdr, plan, " Seeking MsgHdr(2)", " Seeking MsgHdr(3)");
    Check(hdr.Seek(end == 0 ? 0 : end - 1), {kHdr, "posicionar en"}, " Seeking MsgHdr(4)");
    trace.Trace("Read MsgHdr");
    Check(hdr.Read(hdr_bytes), {kHdr, "leer"}, " Reading MsgHdr");
  }

  trace.Trace("Seek MsgTxt");
  const std::uint64_t first_block =
      SeekToEnd(trace, files, kTxt, plan, " Seeking MsgTxt", " Seeking MsgTxt(1)");
  if (first_block > kLastAddressableBlock) {
    Check(platform::kShortWrite, {kTxt, "escribir"}, " MsgTxt.BBS Full",
          "MSGTXT.BBS lleno: el texto empezaria despues del bloque 65535 (hay que empaquetar la "
          "base)");
  }

  trace.Trace("Seek HDR");
  SeekToEnd(trace, files, kHdr, plan, " Seeking MsgHdr(5)", " Seeking MsgHdr(6)");
  trace.Trace("Seek IDX");
  SeekToEnd(trace, files, kToIdx, plan, " Seeking MsgToIdx", " Seeking MsgToIdx(1)");
}

// MSGIDX.BBS, MSGHDR.BBS and MSGTOIDX.BBS hold one record per message (a
// record fragment at a file's end does not count: the append overwrites
// it). A base whose three record counts differ is not posted to: the new
// message's records would not line up. The counters of MSGINFO.BBS are not
// compared (bases with deleted messages may count otherwise).
void CheckRecordCounts(const PlannedUpdate& plan) {
  const auto count = [&](BaseFileIndex i) {
    return plan.append(i).length / kBaseFiles[i].record_size;
  };
  const std::uint64_t idx = count(kIdx);
  const std::uint64_t hdr = count(kHdr);
  const std::uint64_t to = count(kToIdx);
  if (idx == hdr && to == hdr) return;
  // The one that disagrees with the other two names the status.
  const BaseFileIndex odd = idx == to ? kHdr : idx != hdr ? kIdx : kToIdx;
  Check(platform::kInvalidData, {odd, "comparar"},
        " Record Counts Differ: MsgIdx " + Num(idx) + ", MsgHdr " + Num(hdr) + ", MsgToIdx " +
            Num(to),
        "MSGIDX.BBS tiene " + Num(idx) + " registros, MSGHDR.BBS " + Num(hdr) + " y MSGTOIDX.BBS " +
            Num(to) + " (uno por mensaje en cada uno)");
}

// Packs the stored text into 256-byte blocks: a length byte, up to 255
// text bytes, zero padding. Every block but the last holds 255 bytes; a
// line may be split across two blocks. Sets plan.full_text_bytes to the
// bytes of the full blocks.
std::vector<std::uint8_t> PackText(std::string_view text, PlannedUpdate& plan) {
  constexpr std::size_t kBlockText = MsgTxtBlock::kSize - 1;
  const std::size_t count = (text.size() + kBlockText - 1) / kBlockText;
  std::vector<std::uint8_t> blocks(count * MsgTxtBlock::kSize, 0);
  for (std::size_t b = 0; b < count; ++b) {
    const std::string_view part = text.substr(b * kBlockText, kBlockText);
    std::uint8_t* block = blocks.data() + b * MsgTxtBlock::kSize;
    block[0] = static_cast<std::uint8_t>(part.size());
    std::memcpy(block + 1, part.data(), part.size());
  }
  plan.full_text_bytes = text.size() / kBlockText * MsgTxtBlock::kSize;
  return blocks;
}

template <typename Record>
std::vector<std::uint8_t> Encoded(const Record& record) {
  std::array<std::uint8_t, Record::kSize> bytes{};
  record.Encode(bytes);
  return {bytes.begin(), bytes.end()};
}

// The header of the message: its fields, its number, its first block (the
// one the text lands on) and block count; replies, times read, cost and
// network attributes 0; zones cut to their low 8 bits.
MsgHdrRecord Header(const posting::Message& message, std::uint16_t number,
                    const PlannedUpdate& plan) {
  MsgHdrRecord header;
  header.message_number = number;
  header.first_block =
      static_cast<std::uint16_t>(plan.append(kTxt).append_offset() / MsgTxtBlock::kSize);
  header.block_count =
      static_cast<std::uint16_t>(plan.append(kTxt).bytes.size() / MsgTxtBlock::kSize);
  header.dest_net = message.dest.net;
  header.dest_node = message.dest.node;
  header.orig_net = message.orig.net;
  header.orig_node = message.orig.node;
  header.dest_zone = static_cast<std::uint8_t>(message.dest.zone & 0xFF);
  header.orig_zone = static_cast<std::uint8_t>(message.orig.zone & 0xFF);
  header.message_attributes = message.attributes;
  header.board = static_cast<std::uint8_t>(message.board);
  header.post_time.Assign(message.time);
  header.post_date.Assign(message.date);
  header.to_name.Assign(message.to);
  header.from_name.Assign(message.from);
  header.subject.Assign(message.subject);
  return header;
}

// The four appends: the index record (number and board), the text blocks,
// the header and the recipient-index record (the header's to_name).
void BuildRecords(const posting::Message& message, std::uint16_t number, PlannedUpdate& plan) {
  MsgIdxRecord idx;
  idx.message_number = number;
  idx.board = static_cast<std::uint8_t>(message.board);
  plan.append(kIdx).bytes = Encoded(idx);

  plan.append(kTxt).bytes = PackText(StoredText(message), plan);

  const MsgHdrRecord header = Header(message, number, plan);
  plan.append(kHdr).bytes = Encoded(header);

  MsgToIdxRecord to;
  to.to_name = header.to_name;
  plan.append(kToIdx).bytes = Encoded(to);
  plan.complete = true;
}

// Writes the journal and makes it durable before the base is touched.
// *created is set once the file exists.
void WriteJournal(platform::Env& env, TraceSink& trace, const BaseFiles& files,
                  const PlannedUpdate& plan, posting::PostingRecord* record, bool* created) {
  trace.Trace("Writing Journal");
  posting::Journal journal = plan.Journal();
  if (record != nullptr) {
    const std::span<const std::uint8_t> bytes = record->Bytes();
    journal.record = posting::JournalRecord{record->HostPath(), {bytes.begin(), bytes.end()}};
  }
  Check(posting::WriteJournal(env, files.JournalPath(), journal, created),
        {kJournal, "escribir el diario"}, " Writing Journal");
}

// --- Writing the update -----------------------------------------------------------

// Writes `bytes` to file `i` at its position. A write that stores less is
// kShortWrite; *put is what it stored.
DosError WriteAppended(BaseFiles& files, BaseFileIndex i, std::span<const std::uint8_t> bytes,
                       std::size_t* put) {
  *put = 0;
  DosError error = files[i].file().Write(bytes, put);
  if (error == kOk && *put != bytes.size()) error = platform::kShortWrite;
  return error;
}

// Writes one planned append, a single record, at the file's end.
void Append(BaseFiles& files, BaseFileIndex i, const PlannedUpdate& plan, std::string_view suffix) {
  std::size_t put = 0;
  Check(WriteAppended(files, i, plan.append(i).bytes, &put), {i, "escribir"}, suffix);
}

// MSGINFO.BBS rewritten in place with the raised counters: the first write,
// so that a reader that finds a message's records also finds it counted.
void WriteCounters(TraceSink& trace, BaseFiles& files, const PlannedUpdate& plan) {
  RecordFile& info = files[kInfo];
  trace.Trace("Seeking MsgInfo.BBS");
  Check(info.Seek(0), {kInfo, "posicionar en"}, " Seeking MsgInfo.BBS");
  trace.Trace("Writing MsgInfo.BBS");
  Check(info.Write(plan.new_info), {kInfo, "escribir"}, " Writing MsgInfo.bbs");
  trace.Trace("Ok");
}

// The text blocks at MSGTXT.BBS's end. The full blocks go to the file in one
// write, the last, partly filled one in a second: a long advertisement
// costs two host calls instead of one per block. The outcome is that of
// writing block by block: one "Writing Text" trace line per block reached,
// and a write that fails or stops short fails at the block it reached, with
// that block's suffix.
void AppendTextBlocks(TraceSink& trace, BaseFiles& files, const PlannedUpdate& plan) {
  trace.Trace("Gather and write message text");
  const std::span<const std::uint8_t> blocks = plan.append(kTxt).bytes;
  const std::span<const std::uint8_t> full = blocks.first(plan.full_text_bytes);
  const std::span<const std::uint8_t> last = blocks.subspan(plan.full_text_bytes);
  std::size_t put = 0;
  if (!full.empty()) {
    const DosError error = WriteAppended(files, kTxt, full, &put);
    const std::size_t reached =
        error == kOk ? full.size() / MsgTxtBlock::kSize : put / MsgTxtBlock::kSize + 1;
    for (std::size_t i = 0; i < reached; ++i) trace.Trace("Writing Text");
    Check(error, {kTxt, "escribir"}, " Writing MsgTxt");
  }
  if (!last.empty()) {
    trace.Trace("Writing Text");
    Check(WriteAppended(files, kTxt, last, &put), {kTxt, "escribir"}, " Writing MsgTxt(1)");
  }
}

// Forces every file's new content to stable storage, so that the journal
// may go: after its removal nothing could put back a half-stored update.
void MakeUpdateDurable(TraceSink& trace, BaseFiles& files) {
  trace.Trace("Syncing Message Base");
  for (int i = kInfo; i < kBaseFileCount; ++i) {
    const auto index = static_cast<BaseFileIndex>(i);
    Check(files[index].file().Sync(), {index, "sincronizar"},
          std::string(" Syncing ") + kBaseFiles[index].trace_name);
  }
}

// Removes the journal, durably: the update is complete. A failure fails the
// update (it is rolled back): a journal left beside a complete update would
// make the next run undo it after this run had reported it posted.
void RemoveJournal(platform::Env& env, TraceSink& trace, const BaseFiles& files, bool* created) {
  trace.Trace("Removing Journal");
  Check(env.RemoveFile(files.JournalPath()), {kJournal, "borrar el diario"}, " Removing Journal");
  *created = false;
}

// Commits the posting's record, after the base is durable and before the
// journal goes (posting/journal.h).
void CommitRecord(posting::PostingRecord* record) {
  if (record == nullptr) return;
  Failure why;
  if (const DosError error = record->Commit(&why); error != kOk) {
    throw RecordFailed{error, why};
  }
}

// Everything done under the lock. Returns the new message's number, or
// nullopt when the recovery completed an earlier posting and the record
// said that nothing more is due. A
// failing seek, read, write or sync throws StepFailure, a journal that
// cannot be rolled back JournalKept, any other failure FatalIoError.
std::optional<std::uint16_t> UpdateBase(platform::Env& env, TraceSink& trace,
                                        const posting::Message& message, bool locked,
                                        BaseFiles& files, PlannedUpdate& plan,
                                        posting::PostingRecord* record, bool* journal_created) {
  const std::vector<posting::JournalTarget> targets = files.Targets();
  const posting::RecoveryResult recovery = posting::RecoverInterruptedUpdate(
      env, trace, files.JournalPath(), targets, locked, posting::JournalScope::kThisBase, record);
  if (recovery.outcome == posting::Recovery::kKept) throw JournalKept{recovery.reason};
  if (recovery.outcome == posting::Recovery::kCompleted && !recovery.still_due) {
    return std::nullopt;
  }
  // The counters are read next, from the start of MSGINFO.BBS.
  if (recovery.outcome != posting::Recovery::kNoJournal) {
    platform::CheckIo(files[kInfo].file().Seek(0), "posicionar en", files.Name(kInfo));
  }

  bool empty_base = false;
  const MsgInfoRecord counters = ReadCounters(trace, message.board, files, plan, &empty_base);
  const std::uint16_t number = RaiseCounters(trace, message.board, counters, plan);
  PositionForAppends(trace, empty_base, files, plan);
  CheckRecordCounts(plan);
  BuildRecords(message, number, plan);
  WriteJournal(env, trace, files, plan, record, journal_created);

  WriteCounters(trace, files, plan);
  trace.Trace("Write MsgIdx");
  Append(files, kIdx, plan, " Writing MsgIdx");
  AppendTextBlocks(trace, files, plan);
  trace.Trace("Write HDR");
  Append(files, kHdr, plan, " Writing MsgHdr");
  trace.Trace("Write IDX");
  Append(files, kToIdx, plan, " Writing MsgToIdx");
  MakeUpdateDurable(trace, files);
  CommitRecord(record);
  RemoveJournal(env, trace, files, journal_created);
  return number;
}

// After a failure under the lock: puts the base back by the replay of this
// update's journal, and removes the journal when the base is as it was (a
// journal that stays lets a later run finish the rollback or say why it
// cannot). Returns the trace lines of the rollback. Never throws.
std::vector<std::string> RollBack(platform::Env& env, BaseFiles& files, const PlannedUpdate& plan,
                                  bool journal_created) {
  // Before the journal nothing is written.
  if (!plan.complete) return {};
  const std::vector<posting::JournalTarget> targets = files.Targets();
  posting::Replay replay = posting::ReplayJournal(plan.Journal(), targets);
  if (!replay.matches) replay.lines.emplace_back("Journal kept, message base left as it is");
  if (journal_created && replay.restored) {
    const DosError error = env.RemoveFile(files.JournalPath());
    if (error != kOk && error != platform::kFileNotFound) {
      replay.lines.push_back("Rollback failed " + Num(error) + " Removing Journal");
    }
  }
  return replay.lines;
}

Failure ReasonOf(platform::Env& env, const BaseFiles& files, const StepFailure& failure) {
  const std::string name = failure.where.file == kJournal
                               ? files.JournalPath()
                               : files.Name(static_cast<BaseFileIndex>(failure.where.file));
  return {failure.error, failure.where.operation, posting::ReportPath(env, name), failure.detail};
}

// Opens MSGINFO.BBS, takes the lock and runs the update.
PostResult OpenLockAndUpdate(platform::Env& env, TraceSink& trace, const posting::Message& message,
                             std::string_view base_dir, posting::PostingRecord* record) {
  // From the lock on, a termination request takes effect only after the
  // files are closed (this object outlives them).
  std::optional<platform::CriticalUpdate> critical;
  BaseFiles files(env, base_dir);
  posting::LockRelease lock_release(kLockOffset, kLockLength);

  files.Open(kInfo);
  trace.Trace("Locking Message Base");
  // The last check point before the update: a request that came before the
  // lock ends the run with nothing posted.
  env.PollTermination();
  critical.emplace(env);
  bool locked = false;
  const DosError lock =
      LockFileRegion(trace, files[kInfo].file(), kLockOffset, kLockLength, &locked);
  if (locked) lock_release.Arm(files[kInfo].file());
  trace.Trace("Returned " + Num(lock));
  if (lock != kOk) {
    files.Close(kInfo);
    return {kLockRefused, 0,
            Failure{lock, "bloquear", posting::ReportPath(env, files.Name(kInfo)),
                    lock == platform::kLockViolation
                        ? "la base esta bloqueada por otro programa (byte 407 de MSGINFO.BBS)"
                        : "no se pudo bloquear el byte 407 de MSGINFO.BBS"}};
  }

  trace.Trace("Assigning and Opening Message Base Files");
  PlannedUpdate plan;
  bool journal_created = false;
  const auto unlock_and_close = [&] {
    lock_release.Disarm();
    UnlockFileRegion(trace, files[kInfo].file(), kLockOffset, kLockLength);
    for (const BaseFileIndex i : {kIdx, kHdr, kTxt, kToIdx, kInfo}) files.CloseIgnoringErrors(i);
  };
  std::optional<std::uint16_t> number;
  try {
    for (const BaseFileIndex i : kAppendedFiles) files.Open(i);
    number = UpdateBase(env, trace, message, locked, files, plan, record, &journal_created);
  } catch (const RecordFailed& failure) {
    const std::vector<std::string> lines = RollBack(env, files, plan, journal_created);
    trace.Trace("Error " + Num(failure.error) + " Storing Record");
    for (const std::string& line : lines) trace.Trace(line);
    unlock_and_close();
    return {kMsgInfoFailed, 0, failure.reason};
  } catch (const StepFailure& failure) {
    const std::vector<std::string> lines = RollBack(env, files, plan, journal_created);
    trace.Trace("Error " + Num(failure.error) + failure.suffix);
    for (const std::string& line : lines) trace.Trace(line);
    unlock_and_close();
    return {StatusOf(failure.where), 0, ReasonOf(env, files, failure)};
  } catch (const JournalKept& kept) {
    unlock_and_close();
    return {kMsgInfoFailed, 0, kept.reason};
  } catch (...) {
    // A fatal error: undo, still under the lock; the trace may be what
    // failed, so rollback failures go unreported here.
    static_cast<void>(RollBack(env, files, plan, journal_created));
    throw;
  }

  trace.Trace("Unlocking Message Base");
  lock_release.Disarm();
  UnlockFileRegion(trace, files[kInfo].file(), kLockOffset, kLockLength);
  // Every byte is synced and the journal gone: a close that fails loses
  // nothing of the posting, so it is traced, not a failure.
  for (const BaseFileIndex i : {kInfo, kIdx, kHdr, kTxt, kToIdx}) {
    if (const DosError error = files.CloseReporting(i); error != kOk) {
      trace.Trace("Close failed " + Num(error) + " " + kBaseFiles[i].trace_name);
    }
  }
  return {kPosted, number.value_or(0), {}, !number.has_value()};
}

// The checks made before any file is touched: the board must have a count
// in MSGINFO.BBS, the lines must fit, and each of the five files must
// exist (the first one missing names the status).
std::optional<PostResult> Refusal(platform::Env& env, TraceSink& trace,
                                  const posting::Message& message, std::string_view base_dir) {
  if (message.board < 1 || message.board > kBoardCount) {
    trace.Trace("Invalid Board # " + Num(message.board));
    return PostResult{kInvalidRequest, 0,
                      Failure{kOk, "", "", "area " + Num(message.board) + " fuera de 1 a 200"}};
  }
  const std::size_t lines = message.text.size() + (message.tear_line.empty() ? 0 : 1) +
                            (message.origin_line.empty() ? 0 : 1);
  if (lines > kMaxMessageLines) {
    trace.Trace("Invalid Line Count " + Num(lines));
    return PostResult{kInvalidRequest, 0,
                      Failure{kOk, "", "", Num(lines) + " lineas; caben 210 en un mensaje"}};
  }
  for (const BaseFileSpec& spec : kBaseFiles) {
    // A directory search for the full name (no length cut); files and
    // directories both count.
    const std::string name = std::string(base_dir) + spec.file_name;
    if (const DosError found = env.FindFirst(name); found != kOk) {
      return PostResult{spec.status, 0,
                        Failure{found, "buscar", posting::ReportPath(env, name),
                                found == platform::kPathNotFound ? "falta el directorio de la base"
                                                                 : "falta un archivo de la base"}};
    }
  }
  return std::nullopt;
}

}  // namespace

std::string StoredText(const posting::Message& message) {
  std::size_t size = sizeof(kKludgePrefix) - 1 + message.program_id.size() +
                     message.tear_line.size() + message.origin_line.size() + 3;
  for (const std::string& body : message.text) size += body.size() + 1;
  std::string text;
  text.reserve(size);
  const auto line = [&](std::string_view content) {
    text += content;
    text += '\r';
  };
  if (!message.program_id.empty()) line(kKludgePrefix + message.program_id);
  if (message.charset_kludge)
    line(
        "\x01"
        "CHRS: CP437 2");  // only when asked: see message.h
  for (const std::string& body : message.text) line(body);
  if (!message.tear_line.empty()) line(message.tear_line);
  if (!message.origin_line.empty()) line(message.origin_line);
  return text;
}

PostResult PostMsg(platform::Env& env, TraceSink& trace, const posting::Message& message,
                   std::string_view base_dir, posting::PostingRecord* record) {
  trace.Trace("Message Base Location : " + std::string(base_dir));
  PostResult result;
  if (std::optional<PostResult> refused = Refusal(env, trace, message, base_dir)) {
    result = std::move(*refused);
  } else {
    result = OpenLockAndUpdate(env, trace, message, base_dir, record);
  }
  if (result.status == kPosted) {
    trace.Trace("Finished PostMsg Function");
  } else {
    trace.Trace("Posting failed: " + platform::DescribeFailure(result.reason));
  }
  return result;
}

}  // namespace hudson
