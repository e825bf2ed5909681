#include "posting/journal_recovery.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/dos_names.h"
#include "posting/file_steps.h"

namespace posting {

namespace {

using platform::DosError;
using platform::kOk;

const JournalTarget* Find(std::span<const JournalTarget> targets, std::string_view file) {
  for (const JournalTarget& target : targets) {
    if (platform::EqualIgnoringAsciiCase(target.file, file)) return &target;
  }
  return nullptr;
}

// The entries of one file, in journal order, and what they say of it.
struct FileEntries {
  const JournalTarget* target = nullptr;
  std::vector<const JournalEntry*> entries;
  std::uint64_t length() const { return entries.front()->length; }
  // The furthest any range of the update reaches.
  std::uint64_t reach() const {
    std::uint64_t most = length();
    for (const JournalEntry* e : entries) {
      most = std::max(most, e->offset + std::max(e->old_bytes.size(), e->new_bytes.size()));
    }
    return most;
  }
};

// Groups the entries by file. False when an entry names a file that is
// not among the targets (its name is in *missing).
bool GroupByFile(const Journal& journal, std::span<const JournalTarget> targets,
                 std::vector<FileEntries>* files, std::string* missing) {
  for (const JournalEntry& entry : journal.entries) {
    const JournalTarget* target = Find(targets, entry.file);
    if (target == nullptr) {
      *missing = entry.file;
      return false;
    }
    auto it = std::find_if(files->begin(), files->end(),
                           [&](const FileEntries& f) { return f.target == target; });
    if (it == files->end()) it = files->insert(files->end(), FileEntries{target, {}});
    it->entries.push_back(&entry);
  }
  return true;
}

// Why the file is not what the update can have left, or "" when it is.
std::string Mismatch(const FileEntries& f, std::uint64_t size, DosError* error) {
  if (size < f.length()) return " is shorter than before the update";
  if (size > f.reach()) return " holds data beyond the update's append";
  for (const JournalEntry* e : f.entries) {
    if (size <= e->offset) continue;
    const std::uint64_t span = std::max(e->old_bytes.size(), e->new_bytes.size());
    std::vector<std::uint8_t> tail;
    *error = ReadExactlyAt(
        *f.target->handle, e->offset,
        static_cast<std::size_t>(std::min<std::uint64_t>(size - e->offset, span)), &tail);
    if (*error != kOk) return " could not be read";
    if (!TailIsThisUpdates(*e, tail)) {
      return e->in_place() ? " is neither the record before nor after the update"
                           : " holds other bytes than the update's append";
    }
  }
  return "";
}

// Puts one file back. Returns the failure line, or "" when it is back.
std::string Restore(const FileEntries& f, std::uint64_t size) {
  platform::File& file = *f.target->handle;
  const std::string name(f.target->trace_name);
  const auto failed = [&](DosError error, const char* action) {
    return "Rollback failed " + platform::DosNumberText(error) + " " + action + " " + name;
  };
  bool changed = false;
  if (size != f.length()) {
    if (const DosError error = file.Truncate(f.length()); error != kOk) {
      return failed(error, "Truncating");
    }
    changed = true;
  }
  for (auto it = f.entries.rbegin(); it != f.entries.rend(); ++it) {
    const JournalEntry& e = **it;
    if (e.old_bytes.empty()) continue;
    std::vector<std::uint8_t> now;
    if (const DosError error = ReadExactlyAt(file, e.offset, e.old_bytes.size(), &now);
        error != kOk) {
      return failed(error, "Reading");
    }
    if (now == e.old_bytes) continue;
    if (const DosError error = WriteExactlyAt(file, e.offset, e.old_bytes); error != kOk) {
      return failed(error, "Restoring");
    }
    changed = true;
  }
  if (changed) {
    if (const DosError error = file.Sync(); error != kOk) return failed(error, "Syncing");
  }
  return "";
}

// Whether the file holds the whole of its update: its length the update's
// reach and each range's new bytes in place (a byte a later range of the
// same file writes again is that range's to check).
bool HoldsWholeUpdate(const FileEntries& f, std::uint64_t size) {
  std::uint64_t end = f.length();
  for (const JournalEntry* e : f.entries) end = std::max(end, e->offset + e->new_bytes.size());
  if (size != end) return false;
  for (std::size_t i = 0; i < f.entries.size(); ++i) {
    const JournalEntry& e = *f.entries[i];
    std::vector<std::uint8_t> now;
    if (ReadExactlyAt(*f.target->handle, e.offset, e.new_bytes.size(), &now) != kOk) return false;
    for (std::size_t b = 0; b < now.size(); ++b) {
      const std::uint64_t at = e.offset + b;
      const bool rewritten =
          std::any_of(f.entries.begin() + static_cast<std::ptrdiff_t>(i) + 1, f.entries.end(),
                      [at](const JournalEntry* later) {
                        return at >= later->offset && at < later->offset + later->new_bytes.size();
                      });
      if (!rewritten && now[b] != e.new_bytes[b]) return false;
    }
  }
  return true;
}

// The whole journal file, or nullopt when it is larger than any journal;
// *ours: whether it belongs to the run's user or to root (nothing is read
// when not).
DosError ReadJournalFile(platform::Env& env, const std::string& path,
                         std::optional<std::vector<std::uint8_t>>* bytes, bool* ours) {
  std::unique_ptr<platform::File> file;
  DosError error = env.Open(path, platform::kOpenReadOnly, &file);
  if (error != kOk) return error;
  std::uint64_t size = 0;
  error = file->BelongsToThisUser(ours);
  if (error == kOk && !*ours) return file->Close();
  if (error == kOk) error = file->Size(&size);
  if (error == kOk && size <= kMaxJournalBytes) {
    std::vector<std::uint8_t> content;
    error = ReadExactlyAt(*file, 0, static_cast<std::size_t>(size), &content);
    if (error == kOk) *bytes = std::move(content);
  }
  const DosError closed = file->Close();
  return error != kOk ? error : closed;
}

}  // namespace

DosError WriteJournal(platform::Env& env, const std::string& path, const Journal& journal,
                      bool* created, const platform::DirectoryListing* listed) {
  const std::vector<std::uint8_t> bytes = EncodeJournal(journal);
  std::unique_ptr<platform::File> file;
  // Never through a link or over an entry that appeared meanwhile.
  DosError error = listed != nullptr ? env.CreateExclusiveIn(*listed, path, &file)
                                     : env.CreateExclusive(path, &file);
  if (error != kOk) return error;
  *created = true;
  error = WriteExactlyAt(*file, 0, bytes);
  if (error == kOk) error = file->Sync();
  const DosError close = file->Close();
  if (error == kOk) error = close;
  if (error == kOk) error = env.SyncEntry(path);
  return error;
}

namespace {

// The check of a replay, on files grouped and measured.
Replay Check(const Journal& journal, std::span<const JournalTarget> targets,
             std::vector<FileEntries>* files, std::vector<std::uint64_t>* sizes) {
  Replay replay;
  std::string missing;
  if (!GroupByFile(journal, targets, files, &missing)) {
    replay.matches = false;
    replay.lines.push_back("Journal: " + missing + " is not a file of this base");
    return replay;
  }
  sizes->assign(files->size(), 0);
  for (std::size_t i = 0; i < files->size(); ++i) {
    const FileEntries& f = (*files)[i];
    DosError error = f.target->handle->Size(&(*sizes)[i]);
    const std::string why =
        error != kOk ? " could not be measured" : Mismatch(f, (*sizes)[i], &error);
    if (!why.empty()) {
      replay.matches = false;
      replay.lines.push_back(
          "Journal: " + std::string(f.target->trace_name) + why +
          (error != kOk ? " (error " + platform::DosNumberText(error) + ")" : ""));
    }
  }
  return replay;
}

}  // namespace

Replay CheckJournal(const Journal& journal, std::span<const JournalTarget> targets) {
  std::vector<FileEntries> files;
  std::vector<std::uint64_t> sizes;
  return Check(journal, targets, &files, &sizes);
}

namespace {

// Whether the base holds the whole of the journal's update.
bool BaseHoldsWholeUpdate(const Journal& journal, std::span<const JournalTarget> targets) {
  std::vector<FileEntries> files;
  std::vector<std::uint64_t> sizes;
  if (!Check(journal, targets, &files, &sizes).matches) return false;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!HoldsWholeUpdate(files[i], sizes[i])) return false;
  }
  return true;
}

}  // namespace

bool RecordCommitted(platform::Env& env, const Journal& journal) {
  if (!journal.record) return false;
  const JournalRecord& record = *journal.record;
  // Never a FIFO or device, which could keep the run waiting with the base
  // locked.
  platform::EntryKind kind = platform::EntryKind::kOther;
  if (env.GetEntryKind(record.host_path, &kind) != kOk ||
      kind != platform::EntryKind::kRegularFile) {
    return false;
  }
  std::unique_ptr<platform::File> file;
  if (env.Open(record.host_path, platform::kOpenReadOnly, &file) != kOk) return false;
  std::uint64_t size = 0;
  std::vector<std::uint8_t> content;
  const bool same = file->Size(&size) == kOk && size == record.bytes.size() &&
                    ReadExactlyAt(*file, 0, record.bytes.size(), &content) == kOk &&
                    content == record.bytes;
  static_cast<void>(file->Close());
  return same;
}

Replay ReplayJournal(const Journal& journal, std::span<const JournalTarget> targets) {
  std::vector<FileEntries> files;
  std::vector<std::uint64_t> sizes;
  Replay replay = Check(journal, targets, &files, &sizes);
  if (!replay.matches) return replay;
  replay.restored = true;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string failure = Restore(files[i], sizes[i]);
    if (!failure.empty()) {
      replay.restored = false;
      replay.lines.push_back(failure);
    }
  }
  return replay;
}

JournalExamination ExamineJournal(platform::Env& env, const std::string& journal_path,
                                  std::span<const JournalTarget> targets, bool locked,
                                  bool reconciles, const platform::DirectoryListing* listed) {
  JournalExamination ex;
  const auto kept = [&](std::string line, std::string detail,
                        DosError code = platform::kInvalidData) {
    ex.lines.push_back(std::move(line));
    ex.outcome = Recovery::kKept;
    ex.reason = {code, "recuperar el diario", env.HostPath(journal_path), std::move(detail)};
    return ex;
  };
  platform::EntryKind kind = platform::EntryKind::kRegularFile;
  if (const DosError error = listed != nullptr ? env.GetOwnEntryKindIn(*listed, journal_path, &kind)
                                               : env.GetOwnEntryKind(journal_path, &kind);
      error != kOk) {
    if (error == platform::kFileNotFound || error == platform::kPathNotFound) return ex;
    return kept("Journal kept: looking for it failed " + platform::DosNumberText(error),
                "no se puede examinar el diario", error);
  }
  const std::string name(platform::HostBaseName(journal_path));
  ex.lines.push_back("Journal found : " + name);
  if (kind != platform::EntryKind::kRegularFile) {
    // A link could point anywhere, and a FIFO would keep the run waiting
    // with the base locked: neither is read nor removed.
    return kept("Journal kept: " + name + " is not a regular file",
                name + " no es un archivo comun (enlace, FIFO, directorio o dispositivo); " +
                    "se conserva");
  }
  if (!locked) {
    return kept("Journal kept: no lock, so its writer may be at work",
                "sin bloqueos no se sabe si su escritor sigue trabajando; se conserva");
  }
  std::optional<std::vector<std::uint8_t>> bytes;
  bool ours = false;
  if (const DosError error = ReadJournalFile(env, journal_path, &bytes, &ours); error != kOk) {
    return kept("Journal kept: reading it failed " + platform::DosNumberText(error),
                "no se puede leer el diario", error);
  }
  if (!ours) {
    // Planted by someone who can write the directory: never applied, nor
    // removed.
    return kept("Journal kept: " + name + " belongs to another user",
                name + " pertenece a otro usuario (ni el de esta ejecucion ni root); se conserva " +
                    "sin aplicarlo");
  }
  std::uint32_t version = 0;
  const JournalForm form =
      bytes ? DecodeJournal(*bytes, &ex.journal, &version) : JournalForm::kIncomplete;
  if (form == JournalForm::kOtherVersion) {
    return kept("Journal kept: version " + std::to_string(version) + " is not this program's",
                "diario de otra version del programa; se conserva");
  }
  if (form == JournalForm::kIncomplete) {
    // Written before anything else of its update: the base was not touched.
    ex.outcome = Recovery::kIncompleteRemoved;
    return ex;
  }
  // A journal may name only the base's own files and one configuration.
  for (const JournalEntry& entry : ex.journal.entries) {
    if (Find(targets, entry.file) == nullptr) {
      return kept("Journal kept: it names " + entry.file + ", not a file of this base",
                  "el diario nombra " + entry.file + ", que no es un archivo de esta base; " +
                      "se conserva sin aplicarlo");
    }
  }
  if (ex.journal.record &&
      !platform::EqualIgnoringAsciiCase(platform::HostBaseName(ex.journal.record->host_path),
                                        kRecordFileName)) {
    return kept(
        "Journal kept: its record names " + ex.journal.record->host_path + ", not a configuration",
        "el diario nombra " + ex.journal.record->host_path +
            ", que no es un VOCERAL.CFG; se conserva sin aplicarlo");
  }
  const Replay check = CheckJournal(ex.journal, targets);
  ex.lines.insert(ex.lines.end(), check.lines.begin(), check.lines.end());
  if (!check.matches && reconciles) {
    ex.outcome = Recovery::kReconciled;
    return ex;
  }
  if (!check.matches) {
    return kept("Journal kept, message base left as it is",
                "la base no es la que dejo la actualizacion interrumpida; se conserva");
  }
  ex.outcome = BaseHoldsWholeUpdate(ex.journal, targets) && RecordCommitted(env, ex.journal)
                   ? Recovery::kCommitted
                   : Recovery::kRolledBack;
  return ex;
}

RecoveryResult RecoverInterruptedUpdate(platform::Env& env, TraceSink& trace,
                                        const std::string& journal_path,
                                        std::span<const JournalTarget> targets, bool locked,
                                        const Reconciler& reconcile,
                                        const platform::DirectoryListing* listed) {
  const JournalExamination ex =
      ExamineJournal(env, journal_path, targets, locked, static_cast<bool>(reconcile), listed);
  for (const std::string& line : ex.lines) trace.Trace(line);
  RecoveryResult result{ex.outcome, ex.reason};
  const auto kept = [&](const std::string& line, std::string detail, DosError code) {
    if (!line.empty()) trace.Trace(line);
    result.outcome = Recovery::kKept;
    result.reason = {code, "recuperar el diario", env.HostPath(journal_path), std::move(detail)};
    return result;
  };
  if (ex.outcome == Recovery::kNoJournal || ex.outcome == Recovery::kKept) return result;
  const char* done = ex.outcome == Recovery::kRolledBack  ? "Interrupted update rolled back"
                     : ex.outcome == Recovery::kCommitted ? "Interrupted posting completed"
                                                          : "Journal incomplete, removed";
  if (ex.outcome == Recovery::kReconciled) {
    trace.Trace("Journal: the base changed since, another program wrote to it");
    const Reconciliation made = reconcile(ex.journal, RecordCommitted(env, ex.journal));
    for (const std::string& line : made.lines) trace.Trace(line);
    switch (made.outcome) {
      case Reconciliation::Outcome::kNotReconciled:
        trace.Trace("Journal kept, message base left as it is");
        result.outcome = Recovery::kKept;
        result.reason = made.reason;
        if (result.reason.operation.empty()) {
          result.reason = {platform::kInvalidData, "recuperar el diario",
                           env.HostPath(journal_path),
                           "otro programa escribio en la base despues de la actualizacion "
                           "interrumpida; se conserva"};
        }
        return result;
      case Reconciliation::Outcome::kPostingKept:
        done = "Interrupted posting kept";
        break;
      case Reconciliation::Outcome::kPostingNeutralised:
        done = "Interrupted posting neutralised";
        break;
      case Reconciliation::Outcome::kNothingLeft:
        done = "Interrupted update left nothing";
        break;
    }
  }
  if (ex.outcome == Recovery::kRolledBack) {
    const Replay replay = ReplayJournal(ex.journal, targets);
    for (const std::string& line : replay.lines) trace.Trace(line);
    if (!replay.restored) {
      return kept("", "no se pudo deshacer la actualizacion interrumpida", platform::kInvalidData);
    }
  }
  if (const DosError error = env.RemoveFile(journal_path); error != kOk) {
    return kept("Journal kept: removing it failed " + platform::DosNumberText(error),
                "no se puede borrar el diario", error);
  }
  trace.Trace(done);
  return result;
}

}  // namespace posting
