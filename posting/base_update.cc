#include "posting/base_update.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos_names.h"
#include "posting/journal_recovery.h"

namespace posting {

using platform::DosError;
using platform::Failure;
using platform::kOk;

namespace {

// A journal of an interrupted update was kept.
struct JournalKept {
  Failure reason;
};

// The posting's record could not be stored: the update is rolled back.
struct RecordFailed {
  DosError error;
  Failure reason;
};

// The files the format made for a call that failed, when they are empty
// (BaseFile::remove_if_left_empty). After the unlock and the close: the
// lock file is opened again here only once its lock is gone.
void RemoveFilesLeftEmpty(platform::Env& env, TraceSink& trace, std::span<const BaseFile> files) {
  for (const BaseFile& spec : files) {
    if (!spec.remove_if_left_empty) continue;
    std::unique_ptr<platform::File> file;
    std::uint64_t size = 1;
    if (env.Open(spec.name, platform::kOpenReadOnly, &file) != kOk) continue;
    const DosError measured = file->Size(&size);
    static_cast<void>(file->Close());
    if (measured != kOk || size != 0) continue;
    if (const DosError error = env.RemoveFile(spec.name); error != kOk) {
      trace.Trace("Error " + platform::DosNumberText(error) + " Removing " + spec.trace_name);
    }
  }
}

// Lists the directory of the journal at `path` (its name up to the last
// separator) once, under the lock, for the journal's search and its
// creation, which only this update makes there. False when it cannot be
// listed: each then looks the name up itself.
bool ListJournalDirectory(platform::Env& env, const std::string& path,
                          platform::DirectoryListing* listed) {
  const std::size_t cut = path.find_last_of("\\/");
  listed->dir = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
  return env.ListDirectory(listed->dir, &listed->names) == kOk;
}

}  // namespace

void CheckStep(DosError error, PostStatus status, std::size_t file, std::string operation,
               std::string suffix, std::string detail) {
  if (error != kOk) {
    throw StepFailure{status,           error, file, std::move(operation), std::move(suffix),
                      std::move(detail)};
  }
}

OpenFiles::OpenFiles(platform::Env& env, std::span<const BaseFile> specs)
    : env_(env), specs_(specs), files_(specs.size()) {}

OpenFiles::~OpenFiles() { CloseAllIgnoringErrors(); }

std::string OpenFiles::HostPath(std::size_t i) const {
  return env_.HostPath(i == kJournalFile ? journal_path_ : specs_[i].name);
}

void OpenFiles::Open(std::size_t i) {
  platform::CheckIo(env_.Open(specs_[i].name, platform::kOpenReadWrite, &files_[i]), "abrir",
                    [&] { return HostPath(i); });
}

DosError OpenFiles::CloseReporting(std::size_t i) {
  const DosError error = files_[i]->Close();
  files_[i].reset();
  return error;
}

void OpenFiles::CloseAllIgnoringErrors() {
  for (std::unique_ptr<platform::File>& file : files_) {
    if (!file) continue;
    static_cast<void>(file->Close());
    file.reset();
  }
}

// One call's update, from the lock file's open to the close of every file.
class BaseUpdate {
 public:
  BaseUpdate(platform::Env& env, TraceSink& trace, BaseFormat& format, const Message& message,
             PostingRecord* record, const UpdateOptions& options)
      : env_(env),
        trace_(trace),
        format_(format),
        message_(message),
        record_(record),
        options_(options),
        files_(env, format.Files()),
        lock_release_(format.Lock()) {
    files_.journal_path_ = format.JournalPath();
  }

  PostResult Run() {
    // From the lock on, a termination request takes effect only after the
    // files are closed (this object outlives them).
    std::optional<platform::CriticalUpdate> critical;
    files_.Open(0);
    trace_.Trace("Locking Message Base");
    // The last check point before the update (with the pauses of a wait for
    // another holder): a request that came before the lock ends the run
    // with nothing posted.
    env_.PollTermination();
    const DosError lock =
        LockBase(env_, trace_, files_[0], format_.Lock(), options_.lock_wait_ms, &locked_);
    critical.emplace(env_);
    if (locked_) lock_release_.Arm(files_[0]);
    trace_.Trace("Returned " + platform::DosNumberText(lock));
    if (lock != kOk) {
      const std::string path = files_.HostPath(0);
      platform::CheckIo(files_.CloseReporting(0), "cerrar", path);
      RemoveFilesLeftEmpty(env_, trace_, format_.Files());
      return {kLockRefused, 0,
              Failure{lock, "bloquear", path,
                      lock == platform::kLockViolation
                          ? "la base esta bloqueada por otro programa (" + format_.LockName() + ")"
                          : "no se pudo bloquear el " + format_.LockName()}};
    }

    trace_.Trace(format_.OpeningTrace());
    try {
      for (std::size_t i = 1; i < files_.size(); ++i) files_.Open(i);
      Update();
    } catch (const RecordFailed& failure) {
      const std::vector<std::string> lines = RollBack();
      trace_.Trace("Error " + platform::DosNumberText(failure.error) + " Storing Record");
      return Failed(lines, kInfoFailed, failure.reason);
    } catch (const StepFailure& failure) {
      const std::vector<std::string> lines = RollBack();
      trace_.Trace(failure.error == kOk
                       ? failure.suffix.substr(1)
                       : "Error " + platform::DosNumberText(failure.error) + failure.suffix);
      return Failed(
          lines, failure.status,
          Failure{failure.error, failure.operation, files_.HostPath(failure.file), failure.detail});
    } catch (const JournalKept& kept) {
      return Failed({}, kInfoFailed, kept.reason);
    } catch (...) {
      // A fatal error: undo, still under the lock, unless the posting is
      // committed; the trace may be what failed, so rollback failures go
      // unreported here.
      if (!committed_) static_cast<void>(RollBack());
      throw;
    }

    trace_.Trace("Unlocking Message Base");
    Unlock();
    // Every byte is synced and the posting committed: a close that fails
    // loses nothing of it, so it is traced, not a failure.
    for (std::size_t i = 0; i < files_.size(); ++i) {
      if (const DosError error = files_.CloseReporting(i); error != kOk) {
        trace_.Trace("Close failed " + platform::DosNumberText(error) + " " +
                     files_.spec(i).trace_name);
      }
    }
    PostResult result{kPosted, plan_.number, {}};
    result.journal_left = journal_left_;
    return result;
  }

 private:
  // Everything done under the lock, up to and beyond the commit point.
  void Update() {
    const std::vector<JournalTarget> targets = Targets();
    Reconciler reconcile;
    if (format_.Reconciles()) {
      reconcile = [this](const Journal& journal, bool record_committed) {
        return format_.Reconcile(env_, trace_, journal, record_committed, files_);
      };
    }
    const platform::DirectoryListing* listed = format_.JournalListing();
    platform::DirectoryListing own;
    if (listed == nullptr && ListJournalDirectory(env_, format_.JournalPath(), &own)) {
      listed = &own;
    }
    const RecoveryResult recovery = RecoverInterruptedUpdate(
        env_, trace_, std::string(format_.JournalPath()), targets, locked_, reconcile, listed);
    if (recovery.outcome == Recovery::kKept) throw JournalKept{recovery.reason};
    // A journal the recovery removed is still among the listing's names.
    if (recovery.outcome != Recovery::kNoJournal) listed = nullptr;

    plan_ = format_.Plan(env_, trace_, message_, files_);
    if (record_ != nullptr) {
      const std::span<const std::uint8_t> bytes = record_->Bytes();
      plan_.journal.record = JournalRecord{record_->HostPath(), {bytes.begin(), bytes.end()}};
    }
    trace_.Trace("Writing Journal");
    CheckStep(WriteJournal(env_, format_.JournalPath(), plan_.journal, &journal_created_, listed),
              kInfoFailed, kJournalFile, "escribir el diario", " Writing Journal");

    for (const PlannedWrite& write : plan_.writes) Write(write);

    trace_.Trace("Syncing Message Base");
    for (std::size_t i = 0; i < files_.size(); ++i) {
      const BaseFile& spec = files_.spec(i);
      CheckStep(files_[i].Sync(), spec.status, i, "sincronizar", " Syncing " + spec.trace_name);
    }
    CommitRecord();
    RemoveJournal();
    format_.AfterCommit(env_, trace_, plan_);
  }

  std::vector<JournalTarget> Targets() {
    std::vector<JournalTarget> targets;
    for (std::size_t i = 0; i < files_.size(); ++i) {
      targets.push_back({files_.spec(i).entry_name, files_.spec(i).trace_name, &files_[i]});
    }
    return targets;
  }

  std::size_t FileOf(const JournalEntry& entry) const {
    for (std::size_t i = 0; i < files_.size(); ++i) {
      if (platform::EqualIgnoringAsciiCase(files_.spec(i).entry_name, entry.file)) return i;
    }
    throw platform::FatalIoError(platform::kInvalidData);  // a plan naming no file of its base
  }

  void Write(const PlannedWrite& write) {
    for (const std::string& line : write.trace_before) trace_.Trace(line);
    const JournalEntry& entry = plan_.journal.entries.at(write.entry);
    const std::size_t i = FileOf(entry);
    const std::span<const std::uint8_t> bytes =
        std::span<const std::uint8_t>(entry.new_bytes).subspan(write.first, write.count);
    touched_ = true;
    CheckStep(files_[i].Seek(entry.offset + write.first), write.status, i, "posicionar en",
              write.seek_suffix.empty() ? write.suffix : write.seek_suffix);
    if (!write.trace_before_write.empty()) trace_.Trace(write.trace_before_write);
    std::size_t put = 0;
    DosError error = files_[i].Write(bytes, &put);
    if (error == kOk && put != bytes.size()) error = platform::kShortWrite;
    CheckStep(error, write.status, i, "escribir", write.suffix);
    if (!write.trace_after.empty()) trace_.Trace(write.trace_after);
  }

  // Stores the run's schedule, after the base is durable and before the
  // commit point. A store that reports a failure but left the configuration
  // holding the new schedule (it is read back) is committed all the same.
  void CommitRecord() {
    if (record_ == nullptr) return;
    Failure why;
    if (const DosError error = record_->Commit(&why); error != kOk) {
      if (!RecordCommitted(env_, plan_.journal)) throw RecordFailed{error, why};
      trace_.Trace("Error " + platform::DosNumberText(error) +
                   " Storing Record, stored all the same");
    }
  }

  // The commit point. With a record, a journal that cannot be removed stays
  // beside a committed posting: the next run that finds it reads the stored
  // schedule and keeps the posting. Without one nothing but the journal's
  // absence tells a later run that the posting was made, so a failed
  // removal fails the posting (it is rolled back).
  void RemoveJournal() {
    trace_.Trace("Removing Journal");
    const DosError error = env_.RemoveFile(format_.JournalPath());
    if (error != kOk && record_ == nullptr) {
      CheckStep(error, kInfoFailed, kJournalFile, "borrar el diario", " Removing Journal");
    }
    committed_ = true;
    if (error != kOk) {
      trace_.Trace("Journal kept: removing it failed " + platform::DosNumberText(error));
      journal_left_ = Failure{error, "borrar el diario", files_.HostPath(kJournalFile),
                              "la publicacion esta hecha; la proxima ejecucion borra el diario"};
      return;
    }
    journal_created_ = false;
  }

  // After a failure under the lock: puts the base back by the replay of this
  // update's journal, and removes the journal when the base is as it was (a
  // journal that stays lets a later run finish the rollback or say why it
  // cannot). Returns the trace lines of the rollback. Never throws.
  std::vector<std::string> RollBack() {
    std::vector<std::string> lines;
    bool restored = true;
    if (touched_) {
      Replay replay = ReplayJournal(plan_.journal, Targets());
      if (!replay.matches) replay.lines.emplace_back("Journal kept, message base left as it is");
      restored = replay.restored;
      lines = std::move(replay.lines);
    }
    if (journal_created_ && restored) {
      const DosError error = env_.RemoveFile(format_.JournalPath());
      if (error != kOk && error != platform::kFileNotFound) {
        lines.push_back("Rollback failed " + platform::DosNumberText(error) + " Removing Journal");
      } else {
        journal_created_ = false;
      }
    }
    return lines;
  }

  void Unlock() {
    lock_release_.Disarm();
    UnlockBase(trace_, files_[0], format_.Lock());
  }

  PostResult Failed(const std::vector<std::string>& lines, PostStatus status, Failure reason) {
    for (const std::string& line : lines) trace_.Trace(line);
    Unlock();
    files_.CloseAllIgnoringErrors();
    if (!journal_created_) RemoveFilesLeftEmpty(env_, trace_, format_.Files());
    return {status, 0, std::move(reason)};
  }

  platform::Env& env_;
  TraceSink& trace_;
  BaseFormat& format_;
  const Message& message_;
  PostingRecord* record_;
  UpdateOptions options_;
  OpenFiles files_;
  // Declared after the files, so that it runs before they are closed.
  LockRelease lock_release_;
  bool locked_ = false;
  UpdatePlan plan_;
  bool journal_created_ = false;
  bool touched_ = false;  // a write to the base was attempted
  bool committed_ = false;
  Failure journal_left_;
};

namespace {

// The checks made before any file is opened: the format's, then each file
// must exist (the first one missing names the status).
std::optional<PostResult> Refusal(platform::Env& env, TraceSink& trace, BaseFormat& format,
                                  const Message& message) {
  if (std::optional<PostResult> refused = format.Refuse(env, trace, message)) return refused;
  for (const BaseFile& file : format.Files()) {
    // A directory search for the full name (no length cut); files and
    // directories both count.
    if (const DosError found = env.FindFirst(file.name); found != kOk) {
      return PostResult{file.missing_status, 0,
                        Failure{found, "buscar", env.HostPath(file.name),
                                found == platform::kPathNotFound ? "falta el directorio de la base"
                                                                 : format.MissingFileDetail()}};
    }
  }
  return std::nullopt;
}

}  // namespace

PostResult PostWithJournal(platform::Env& env, TraceSink& trace, BaseFormat& format,
                           const Message& message, PostingRecord* record,
                           const UpdateOptions& options) {
  trace.Trace("Message Base Location : " + format.Location());
  PostResult result;
  if (std::optional<PostResult> refused = Refusal(env, trace, format, message)) {
    result = std::move(*refused);
    RemoveFilesLeftEmpty(env, trace, format.Files());
  } else {
    result = BaseUpdate(env, trace, format, message, record, options).Run();
  }
  trace.Trace(result.status == kPosted ? std::string("Finished PostMsg Function")
                                       : "Posting failed: status " + std::to_string(result.status));
  return result;
}

}  // namespace posting
