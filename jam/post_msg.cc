// PostJam: appends one message to a JAM message base.
//
// Phases: the existence checks with no file open; the .JHR file open and
// its lock taken; the locked update; unlock and close. The locked update
// works out everything it writes before it writes anything (the checks of
// the base, the limits, the message's layout, the new fixed header), writes
// that plan to the journal and makes it durable, and only then writes the
// base. Every seek, read, write and sync that fails ends the call with its
// file's status and an "Error <n> <step>" trace line; once the base was
// written to, the journal's replay puts it back first, still under the
// lock.
//
// The lock is released before the files are closed on every path, and the
// .JHR file is opened exactly once per call (a second open and close would
// drop a classic POSIX lock).
#include "jam/post_msg.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "jam/message_layout.h"
#include "jam/records.h"
#include "platform/byte_order.h"
#include "platform/dos_names.h"
#include "posting/journal.h"
#include "posting/journal_recovery.h"
#include "posting/lock_release.h"
#include "posting/report_path.h"

namespace jam {

namespace {

using platform::DosError;
using platform::Failure;
using platform::kOk;
using posting::PostResult;
using posting::TraceSink;

// The byte every writer of a JAM base locks for its whole update.
constexpr std::uint32_t kLockOffset = 0;
constexpr std::uint32_t kLockLength = 1;

// Offsets into the .JHR and .JDT files are 32-bit: no file may grow past.
constexpr std::uint64_t kOffsetLimit = std::uint64_t{1} << 32;

// The header offset of an index record whose message is gone (programs
// set its recipient CRC to the same value, or leave it).
constexpr std::uint32_t kUnusedHeaderOffset = 0xFFFFFFFF;

enum FileIndex { kHdr, kTxt, kIdx, kFileCount };

struct FileSpec {
  const char* extension;
  posting::PostStatus missing_status;  // when it is missing, or a step on it fails
};

constexpr std::array<FileSpec, kFileCount> kFiles = {{
    {kHeaderExtension, posting::kInfoFailed},
    {kTextExtension, posting::kTextFailed},
    {kIndexExtension, posting::kIndexFailed},
}};

// The journal, as the file a step works on.
constexpr int kJournal = kFileCount;

template <typename Number>
std::string Num(Number value) {
  return std::to_string(value);
}
std::string Num(DosError error) { return std::to_string(platform::DosNumber(error)); }

// A step of the locked update failed, or the base cannot take the message.
// Thrown by the steps and caught in OpenLockAndUpdate; never leaves this
// file.
struct StepFailure {
  posting::PostStatus status;
  DosError error;
  int file;  // a FileIndex, or kJournal
  std::string operation;
  std::string trace;  // after "Error <n> "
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

// The three files of the base, by the header file's name without its
// extension.
class JamFiles {
 public:
  JamFiles(platform::Env& env, std::string_view header_name)
      : env_(env), stem_(header_name.substr(0, header_name.size() - 4)) {
    const std::size_t slash = stem_.find_last_of("\\/");
    directory_ = slash == std::string::npos ? "" : stem_.substr(0, slash + 1);
    base_name_ = stem_.substr(directory_.size());
  }

  // The name as the configuration spells it, e.g. "\BBS\JAM\GENERAL.JDT".
  std::string Name(int i) const {
    return i == kJournal ? JournalPath() : stem_ + kFiles[static_cast<std::size_t>(i)].extension;
  }
  // The name within the base's directory ("GENERAL.JDT"): how the journal
  // and the trace name it.
  std::string FileName(FileIndex i) const { return base_name_ + kFiles[i].extension; }
  // This area's journal, and the name an older version used for all areas.
  std::string JournalPath() const { return stem_ + kJournalExtension; }
  std::string SharedJournalPath() const { return directory_ + kSharedJournalName; }
  const std::string& base_name() const { return base_name_; }

  // Opens one file for reading and writing; failure is fatal.
  void Open(FileIndex i) {
    const std::string name = Name(i);
    platform::CheckIo(env_.Open(name, platform::kOpenReadWrite, &files_[i]), "abrir",
                      posting::ReportPath(env_, name));
  }
  platform::File& operator[](FileIndex i) { return *files_[i]; }

  // Closes one file and returns the host's answer.
  DosError CloseReporting(FileIndex i) {
    const DosError error = files_[i]->Close();
    files_[i].reset();
    return error;
  }
  // Closes one file; failure is fatal.
  void Close(FileIndex i) {
    platform::CheckIo(CloseReporting(i), "cerrar", posting::ReportPath(env_, Name(i)));
  }
  void CloseIgnoringErrors(FileIndex i) {
    if (!files_[i]) return;
    // Only on the way out of a failed or refused call, whose status or
    // exception is what the caller is told.
    static_cast<void>(files_[i]->Close());
    files_[i].reset();
  }

  // The open files as the journal's entries name them. The names must
  // outlive the targets.
  std::vector<posting::JournalTarget> Targets(const std::array<std::string, kFileCount>& names) {
    std::vector<posting::JournalTarget> targets;
    for (int i = 0; i < kFileCount; ++i) {
      if (files_[static_cast<std::size_t>(i)]) {
        targets.push_back({names[static_cast<std::size_t>(i)], names[static_cast<std::size_t>(i)],
                           files_[static_cast<std::size_t>(i)].get()});
      }
    }
    return targets;
  }

 private:
  platform::Env& env_;
  std::string stem_;
  std::string directory_;
  std::string base_name_;
  std::array<std::unique_ptr<platform::File>, kFileCount> files_;
};

// The update as worked out before its first write.
struct PlannedUpdate {
  std::array<std::string, kFileCount> names;  // as the journal names the files
  std::array<std::uint64_t, kFileCount> sizes{};
  std::vector<std::uint8_t> old_fixed;  // the fixed header as read
  std::vector<std::uint8_t> new_fixed;  // as written back
  LaidOutMessage message;
  std::uint32_t number = 0;
  posting::Journal journal;
  bool journal_created = false;
  bool base_touched = false;  // a write to the base was attempted
};

// Reads `n` bytes at `offset` of file `i`; a failure or a short read is a
// step failure of that file.
std::vector<std::uint8_t> ReadAt(JamFiles& files, FileIndex i, std::uint64_t offset, std::size_t n,
                                 posting::PostStatus status) {
  std::vector<std::uint8_t> bytes(n);
  std::size_t got = 0;
  DosError error = files[i].Seek(offset);
  if (error == kOk) error = files[i].Read(bytes, &got);
  if (error == kOk && got != n) error = platform::kShortRead;
  if (error != kOk) {
    throw StepFailure{status, error, i, "leer", "Reading " + files.FileName(i), ""};
  }
  return bytes;
}

// Writes all of `bytes` at `offset` of file `i`.
void WriteAt(JamFiles& files, FileIndex i, std::uint64_t offset,
             std::span<const std::uint8_t> bytes, posting::PostStatus status, PlannedUpdate& plan) {
  plan.base_touched = true;
  std::size_t put = 0;
  DosError error = files[i].Seek(offset);
  if (error == kOk) error = files[i].Write(bytes, &put);
  if (error == kOk && put != bytes.size()) error = platform::kShortWrite;
  if (error != kOk) {
    throw StepFailure{status, error, i, "escribir", "Writing " + files.FileName(i), ""};
  }
}

// A base the update cannot take; nothing is written. `trace` names the
// file with %s.
[[noreturn]] void Refuse(posting::PostStatus status, DosError error, FileIndex i,
                         const JamFiles& files, std::string_view trace, std::string detail) {
  std::string line(trace);
  line.replace(line.find("%s"), 2, files.FileName(i));
  throw StepFailure{status, error, i, "comprobar", std::move(line), std::move(detail)};
}

// --- Working out the update ------------------------------------------------

// The three files' lengths, and the fixed header as the lock found it,
// which must be a JAM base's.
void ReadFixedHeader(TraceSink& trace, JamFiles& files, PlannedUpdate& plan) {
  for (int i = 0; i < kFileCount; ++i) {
    const auto index = static_cast<FileIndex>(i);
    if (const DosError error = files[index].Size(&plan.sizes[index]); error != kOk) {
      throw StepFailure{kFiles[index].missing_status,         error, index, "medir",
                        "Measuring " + files.FileName(index), ""};
    }
  }
  if (plan.sizes[kHdr] < BaseHeader::kSize) {
    Refuse(posting::kInfoFailed, platform::kShortRead, kHdr, files, "Short Header %s",
           "tiene " + Num(plan.sizes[kHdr]) + " bytes; la cabecera fija de una base JAM tiene " +
               Num(BaseHeader::kSize));
  }
  plan.old_fixed = ReadAt(files, kHdr, 0, BaseHeader::kSize, posting::kInfoFailed);
  const BaseHeader fixed = BaseHeader::Decode(
      std::span<const std::uint8_t, BaseHeader::kSize>(plan.old_fixed.data(), BaseHeader::kSize));
  if (!fixed.has_signature()) {
    Refuse(posting::kInfoFailed, kOk, kHdr, files, "Bad Signature %s",
           "no es una base JAM (falta la firma JAM)");
  }
  trace.Trace("Header Says # active msgs is " + Num(fixed.active_msgs));
}

// The index must be in step with the headers: whole 8-byte records; with
// no record, no message header at all; otherwise the last record (unless it
// marks a message that is gone) points at a message header inside the
// .JHR file that carries the record's message number, whose subfields end
// within that file and whose text lies within the .JDT file. Returns the
// number of index records.
std::uint64_t CheckIndexInStep(TraceSink& trace, JamFiles& files, const PlannedUpdate& plan,
                               std::uint32_t base_msg_num) {
  const std::uint64_t idx_size = plan.sizes[kIdx];
  const std::uint64_t records = idx_size / IndexRecord::kSize;
  trace.Trace("Index Records : " + Num(records));
  const auto out_of_step = [&](const std::string& detail) {
    Refuse(posting::kIndexFailed, kOk, kIdx, files, "Out Of Step %s",
           "el indice no concuerda con las cabeceras: " + detail);
  };
  if (idx_size % IndexRecord::kSize != 0) {
    out_of_step(files.FileName(kIdx) + " mide " + Num(idx_size) + " bytes, no un multiplo de 8");
  }
  if (records == 0) {
    if (plan.sizes[kHdr] != BaseHeader::kSize) {
      out_of_step("hay cabeceras de mensajes y ningun registro de indice");
    }
    return 0;
  }
  const std::vector<std::uint8_t> last_bytes =
      ReadAt(files, kIdx, idx_size - IndexRecord::kSize, IndexRecord::kSize, posting::kIndexFailed);
  const IndexRecord last = IndexRecord::Decode(
      std::span<const std::uint8_t, IndexRecord::kSize>(last_bytes.data(), IndexRecord::kSize));
  if (last.header_offset == kUnusedHeaderOffset) return records;
  const std::uint64_t at = last.header_offset;
  if (at < BaseHeader::kSize || at + MessageHeader::kSize > plan.sizes[kHdr]) {
    out_of_step("el ultimo registro apunta a " + Num(at) + ", fuera de las cabeceras");
  }
  const std::vector<std::uint8_t> header_bytes =
      ReadAt(files, kHdr, at, MessageHeader::kSize, posting::kIndexFailed);
  const MessageHeader header =
      MessageHeader::Decode(std::span<const std::uint8_t, MessageHeader::kSize>(
          header_bytes.data(), MessageHeader::kSize));
  const std::uint64_t expected = std::uint64_t{base_msg_num} + records - 1;
  if (!header.has_signature()) out_of_step("el ultimo registro no apunta a una cabecera");
  if (header.message_number != expected) {
    out_of_step("el ultimo registro es el mensaje " + Num(expected) + " y su cabecera dice " +
                Num(header.message_number));
  }
  if (at + MessageHeader::kSize + header.subfield_len > plan.sizes[kHdr]) {
    out_of_step("la ultima cabecera pasa del final de " + files.FileName(kHdr));
  }
  if (std::uint64_t{header.txt_offset} + header.txt_len > plan.sizes[kTxt]) {
    out_of_step("el texto del ultimo mensaje pasa del final de " + files.FileName(kTxt));
  }
  return records;
}

// Everything the update writes, worked out: the message's number, its
// layout, the new fixed header, and the journal's entries in the order of
// the writes.
void PlanUpdate(platform::Env& env, TraceSink& trace, const posting::Message& message,
                JamFiles& files, PlannedUpdate& plan) {
  ReadFixedHeader(trace, files, plan);
  const std::span<const std::uint8_t> old_fixed(plan.old_fixed);
  const std::uint32_t base_msg_num = platform::GetU32(old_fixed, 20);
  const std::uint64_t records = CheckIndexInStep(trace, files, plan, base_msg_num);

  const std::uint64_t number = std::uint64_t{base_msg_num} + records;
  if (number > 0xFFFFFFFF) {
    Refuse(posting::kIndexFailed, kOk, kIdx, files, "Numbers Exhausted %s",
           "el proximo numero de mensaje pasaria de 32 bits");
  }
  plan.number = static_cast<std::uint32_t>(number);
  trace.Trace("New Msg Number is " + Num(plan.number));

  const platform::DateTime now = env.Now();
  // The offsets stored are those of the files' ends; the layout is made
  // once they are known to fit, and checked again with the lengths.
  const bool offsets_fit = plan.sizes[kTxt] < kOffsetLimit && plan.sizes[kHdr] < kOffsetLimit;
  plan.message = LayOutMessage(message, plan.number, now,
                               offsets_fit ? static_cast<std::uint32_t>(plan.sizes[kTxt]) : 0,
                               offsets_fit ? static_cast<std::uint32_t>(plan.sizes[kHdr]) : 0);
  if (plan.sizes[kTxt] + plan.message.text.size() > kOffsetLimit) {
    Refuse(posting::kTextFailed, platform::kShortWrite, kTxt, files, "%s Full",
           "el texto pasaria de 4 GiB (los desplazamientos son de 32 bits); hay que empaquetar la "
           "base");
  }
  if (plan.sizes[kHdr] + plan.message.header_bytes.size() > kOffsetLimit) {
    Refuse(posting::kHeaderFailed, platform::kShortWrite, kHdr, files, "%s Full",
           "las cabeceras pasarian de 4 GiB (los desplazamientos son de 32 bits); hay que "
           "empaquetar la base");
  }

  plan.new_fixed = plan.old_fixed;
  const std::span<std::uint8_t> fixed(plan.new_fixed);
  platform::PutU32(fixed, 8, platform::GetU32(fixed, 8) + 1);    // ModCounter, wrapping
  platform::PutU32(fixed, 12, platform::GetU32(fixed, 12) + 1);  // ActiveMsgs

  std::array<std::uint8_t, IndexRecord::kSize> index{};
  plan.message.index.Encode(index);
  const auto append = [&](FileIndex i, std::span<const std::uint8_t> bytes) {
    plan.journal.entries.push_back(
        {plan.names[i], plan.sizes[i], plan.sizes[i], {}, {bytes.begin(), bytes.end()}});
  };
  append(kTxt, plan.message.text);
  append(kHdr, plan.message.header_bytes);
  append(kIdx, index);
  plan.journal.entries.push_back(
      {plan.names[kHdr], plan.sizes[kHdr], 0, plan.old_fixed, plan.new_fixed});
}

// --- Writing the update ----------------------------------------------------

void WriteJournal(platform::Env& env, TraceSink& trace, const JamFiles& files, PlannedUpdate& plan,
                  posting::PostingRecord* record) {
  trace.Trace("Writing Journal");
  if (record != nullptr) {
    const std::span<const std::uint8_t> bytes = record->Bytes();
    plan.journal.record = posting::JournalRecord{record->HostPath(), {bytes.begin(), bytes.end()}};
  }
  const DosError error =
      posting::WriteJournal(env, files.JournalPath(), plan.journal, &plan.journal_created);
  if (error != kOk) {
    throw StepFailure{posting::kInfoFailed, error, kJournal, "escribir el diario",
                      "Writing Journal",    ""};
  }
}

void WriteBase(TraceSink& trace, JamFiles& files, PlannedUpdate& plan) {
  trace.Trace("Write JDT");
  WriteAt(files, kTxt, plan.sizes[kTxt], plan.message.text, posting::kTextFailed, plan);
  trace.Trace("Write JHR");
  WriteAt(files, kHdr, plan.sizes[kHdr], plan.message.header_bytes, posting::kHeaderFailed, plan);
  trace.Trace("Write JDX");
  std::array<std::uint8_t, IndexRecord::kSize> index{};
  plan.message.index.Encode(index);
  WriteAt(files, kIdx, plan.sizes[kIdx], index, posting::kIndexFailed, plan);
  trace.Trace("Write Fixed Header");
  WriteAt(files, kHdr, 0, plan.new_fixed, posting::kInfoFailed, plan);

  trace.Trace("Syncing Message Base");
  for (const FileIndex i : {kTxt, kHdr, kIdx}) {
    if (const DosError error = files[i].Sync(); error != kOk) {
      throw StepFailure{i == kHdr ? posting::kHeaderFailed : kFiles[i].missing_status,
                        error,
                        i,
                        "sincronizar",
                        "Syncing " + files.FileName(i),
                        ""};
    }
  }
}

// Removes the journal, durably: the update is complete. A failure fails
// the update (it is rolled back): a journal left beside a complete update
// would make the next run undo it after this run had reported it posted.
void RemoveJournal(platform::Env& env, TraceSink& trace, const JamFiles& files,
                   PlannedUpdate& plan) {
  trace.Trace("Removing Journal");
  if (const DosError error = env.RemoveFile(files.JournalPath()); error != kOk) {
    throw StepFailure{posting::kInfoFailed, error, kJournal, "borrar el diario",
                      "Removing Journal",   ""};
  }
  plan.journal_created = false;
}

// Appends "<base> <number>" and CR LF to the echomail list named by the
// environment, if any. The posting stands whatever happens here: a
// failure is traced only (a tosser that scans its areas finds the message
// anyway, as its SENT bit is clear).
void AppendEchomailList(platform::Env& env, TraceSink& trace, const JamFiles& files,
                        const PlannedUpdate& plan) {
  const std::optional<std::string> list = env.GetEnvironmentVariable(kEchomailListVariable);
  if (!list || list->empty()) return;
  trace.Trace("Echomail List : " + *list);
  const std::string host = env.HostPath(files.Name(kHdr));
  const std::string line = host.substr(0, host.size() - 4) + " " + Num(plan.number) + "\r\n";
  std::unique_ptr<platform::File> file;
  DosError error = env.Open(*list, platform::kOpenReadWrite, &file);
  if (error == platform::kFileNotFound) error = env.Create(*list, &file);
  std::uint64_t size = 0;
  if (error == kOk) error = file->Size(&size);
  if (error == kOk) error = file->Seek(size);
  std::size_t put = 0;
  if (error == kOk)
    error = file->Write({reinterpret_cast<const std::uint8_t*>(line.data()), line.size()}, &put);
  if (error == kOk && put != line.size()) error = platform::kShortWrite;
  if (error == kOk) error = file->Sync();
  if (file) {
    const DosError closed = file->Close();
    if (error == kOk) error = closed;
  }
  if (error != kOk) trace.Trace("Error " + Num(error) + " Writing Echomail List");
}

// After a failure under the lock: puts the base back by the replay of this
// update's journal, and removes the journal when the base is as it was (a
// journal that stays lets a later run finish the rollback or say why it
// cannot). Returns the trace lines of the rollback. Never throws.
std::vector<std::string> RollBack(platform::Env& env, JamFiles& files, PlannedUpdate& plan) {
  std::vector<std::string> lines;
  bool restored = true;
  if (plan.base_touched) {
    const std::vector<posting::JournalTarget> targets = files.Targets(plan.names);
    posting::Replay replay = posting::ReplayJournal(plan.journal, targets);
    if (!replay.matches) replay.lines.emplace_back("Journal kept, message base left as it is");
    restored = replay.restored;
    lines = std::move(replay.lines);
  }
  if (plan.journal_created && restored) {
    const DosError error = env.RemoveFile(files.JournalPath());
    if (error != kOk && error != platform::kFileNotFound) {
      lines.push_back("Rollback failed " + Num(error) + " Removing Journal");
    }
  }
  return lines;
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

// Everything done under the lock. False when the recovery completed an
// earlier posting and the record said that nothing more is due.
bool UpdateBase(platform::Env& env, TraceSink& trace, const posting::Message& message, bool locked,
                JamFiles& files, PlannedUpdate& plan, posting::PostingRecord* record) {
  {
    const std::vector<posting::JournalTarget> targets = files.Targets(plan.names);
    for (const auto& [path, scope] :
         {std::pair{files.JournalPath(), posting::JournalScope::kThisBase},
          std::pair{files.SharedJournalPath(), posting::JournalScope::kShared}}) {
      const posting::RecoveryResult recovery =
          posting::RecoverInterruptedUpdate(env, trace, path, targets, locked, scope, record);
      if (recovery.outcome == posting::Recovery::kKept) throw JournalKept{recovery.reason};
      if (recovery.outcome == posting::Recovery::kCompleted && !recovery.still_due) return false;
    }
  }
  PlanUpdate(env, trace, message, files, plan);
  WriteJournal(env, trace, files, plan, record);
  WriteBase(trace, files, plan);
  CommitRecord(record);
  RemoveJournal(env, trace, files, plan);
  AppendEchomailList(env, trace, files, plan);
  return true;
}

PostResult OpenLockAndUpdate(platform::Env& env, TraceSink& trace, const posting::Message& message,
                             std::string_view header_name, posting::PostingRecord* record) {
  // From the lock on, a termination request takes effect only after the
  // files are closed (this object outlives them).
  std::optional<platform::CriticalUpdate> critical;
  JamFiles files(env, header_name);
  posting::LockRelease lock_release(kLockOffset, kLockLength);

  files.Open(kHdr);
  trace.Trace("Locking Message Base");
  // The last check point before the update: a request that came before the
  // lock ends the run with nothing posted.
  env.PollTermination();
  critical.emplace(env);
  DosError lock = files[kHdr].LockRegion(kLockOffset, kLockLength);
  bool locked = false;
  if (lock == platform::kInvalidFunction) {
    // The file system has no byte-range locking: the update runs unlocked,
    // as under DOS without file sharing.
    lock = kOk;
    trace.Trace("Lock - Share Not Detected!");
  } else {
    locked = lock == kOk;
    if (locked) lock_release.Arm(files[kHdr]);
    trace.Trace("Locking File");
  }
  trace.Trace("Returned " + Num(lock));
  if (lock != kOk) {
    files.Close(kHdr);
    return {posting::kLockRefused, 0,
            Failure{lock, "bloquear", posting::ReportPath(env, files.Name(kHdr)),
                    lock == platform::kLockViolation
                        ? "la base esta bloqueada por otro programa (byte 0 de " +
                              files.FileName(kHdr) + ")"
                        : "no se pudo bloquear el byte 0 de " + files.FileName(kHdr)}};
  }

  trace.Trace("Opening Message Base Files");
  PlannedUpdate plan;
  for (int i = 0; i < kFileCount; ++i) plan.names[i] = files.FileName(static_cast<FileIndex>(i));
  const auto unlock = [&] {
    lock_release.Disarm();
    if (!locked) {
      trace.Trace("Unlock - Share Not Detected!");
      return;
    }
    const DosError error = files[kHdr].UnlockRegion(kLockOffset, kLockLength);
    trace.Trace("UnLock File");
    if (error != kOk) trace.Trace("Unlock Error " + Num(error));
  };
  const auto unlock_and_close = [&] {
    unlock();
    for (const FileIndex i : {kIdx, kTxt, kHdr}) files.CloseIgnoringErrors(i);
  };
  bool posted = false;
  try {
    files.Open(kTxt);
    files.Open(kIdx);
    posted = UpdateBase(env, trace, message, locked, files, plan, record);
  } catch (const RecordFailed& failure) {
    const std::vector<std::string> lines = RollBack(env, files, plan);
    trace.Trace("Error " + Num(failure.error) + " Storing Record");
    for (const std::string& line : lines) trace.Trace(line);
    unlock_and_close();
    return {posting::kInfoFailed, 0, failure.reason};
  } catch (const StepFailure& failure) {
    const std::vector<std::string> lines = RollBack(env, files, plan);
    // A refusal without a DOS error is its line alone.
    trace.Trace(failure.error == kOk ? failure.trace
                                     : "Error " + Num(failure.error) + " " + failure.trace);
    for (const std::string& line : lines) trace.Trace(line);
    unlock_and_close();
    return {failure.status, 0,
            Failure{failure.error, failure.operation,
                    posting::ReportPath(env, files.Name(failure.file)), failure.detail}};
  } catch (const JournalKept& kept) {
    unlock_and_close();
    return {posting::kInfoFailed, 0, kept.reason};
  } catch (...) {
    // A fatal error: undo, still under the lock; the trace may be what
    // failed, so rollback failures go unreported here.
    static_cast<void>(RollBack(env, files, plan));
    throw;
  }

  trace.Trace("Unlocking Message Base");
  unlock();
  // Every byte is synced and the journal gone: a close that fails loses
  // nothing of the posting, so it is traced, not a failure.
  for (const FileIndex i : {kHdr, kTxt, kIdx}) {
    if (const DosError error = files.CloseReporting(i); error != kOk) {
      trace.Trace("Close failed " + Num(error) + " " + files.FileName(i));
    }
  }
  return {posting::kPosted, posted ? plan.number : 0, {}, !posted};
}

// The files must exist; the first one missing names the status.
std::optional<PostResult> Refusal(platform::Env& env, std::string_view header_name) {
  const std::string stem(header_name.substr(0, header_name.size() - 4));
  for (const FileSpec& spec : kFiles) {
    const std::string name = stem + spec.extension;
    if (const DosError found = env.FindFirst(name); found != kOk) {
      return PostResult{
          spec.missing_status, 0,
          Failure{found, "buscar", posting::ReportPath(env, name),
                  found == platform::kPathNotFound ? "falta el directorio de la base"
                                                   : "falta un archivo de la base JAM"}};
    }
  }
  return std::nullopt;
}

}  // namespace

bool NamesJamBase(std::string_view base_dir) {
  const std::size_t slash = base_dir.find_last_of("\\/");
  const std::string_view last =
      slash == std::string_view::npos ? base_dir : base_dir.substr(slash + 1);
  constexpr std::string_view kExtension = kHeaderExtension;
  return last.size() >= kExtension.size() &&
         platform::EqualIgnoringAsciiCase(last.substr(last.size() - kExtension.size()), kExtension);
}

PostResult PostJam(platform::Env& env, TraceSink& trace, const posting::Message& message,
                   std::string_view header_name, posting::PostingRecord* record) {
  trace.Trace("Message Base Location : " + std::string(header_name));
  trace.Trace("Board # " + Num(message.board) + " not used: a JAM base is a single area");
  PostResult result;
  if (std::optional<PostResult> refused = Refusal(env, header_name)) {
    result = std::move(*refused);
  } else {
    result = OpenLockAndUpdate(env, trace, message, header_name, record);
  }
  if (result.status == posting::kPosted) {
    trace.Trace("Finished PostMsg Function");
  } else {
    trace.Trace("Posting failed: " + platform::DescribeFailure(result.reason));
  }
  return result;
}

}  // namespace jam
