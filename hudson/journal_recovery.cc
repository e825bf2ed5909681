#include "hudson/journal_recovery.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hudson/journal.h"

namespace hudson {

namespace {

using platform::kOk;

// The whole journal file, or nullopt when it is larger than any journal.
std::optional<std::vector<std::uint8_t>> ReadJournalFile(platform::Env& env,
                                                         const std::string& path) {
  std::unique_ptr<platform::File> file;
  platform::CheckIo(env.Open(path, platform::kOpenReadOnly, &file));
  std::uint64_t size = 0;
  platform::CheckIo(file->Size(&size));
  std::optional<std::vector<std::uint8_t>> bytes;
  if (size <= kMaxJournalBytes) bytes = ReadExactly(*file, 0, static_cast<std::size_t>(size));
  platform::CheckIo(file->Close());
  return bytes;
}

// Whether the base can be the journal's update stopped somewhere: MSGINFO.BBS
// is the old or the new record, and each appended file is as the update
// left it (TailIsThisUpdates). Traces one line per file that is not.
bool BaseMatchesJournal(const doorkit::DoorKit& kit, BaseFiles& files, const Journal& journal) {
  bool matches = true;
  std::uint64_t info_size = 0;
  platform::CheckIo(files[kInfo].file().Size(&info_size));
  const auto same = [](const std::vector<std::uint8_t>& bytes,
                       const std::array<std::uint8_t, MsgInfoRecord::kSize>& record) {
    return std::equal(bytes.begin(), bytes.end(), record.begin(), record.end());
  };
  const std::vector<std::uint8_t> info =
      info_size < MsgInfoRecord::kSize ? std::vector<std::uint8_t>()
                                       : ReadExactly(files[kInfo].file(), 0, MsgInfoRecord::kSize);
  if (!same(info, journal.old_info) && !same(info, journal.new_info)) {
    doorkit::Trace(kit, "Journal: MsgInfo.BBS is neither the record before nor after the update");
    matches = false;
  }
  for (const BaseFileIndex i : kAppendedFiles) {
    const JournalAppend& entry = journal.appends[i - 1];
    platform::File& file = files[i].file();
    std::uint64_t size = 0;
    platform::CheckIo(file.Size(&size));
    const std::uint64_t most =
        entry.append_offset() + std::max(entry.fragment.size(), entry.bytes.size());
    std::string why;
    if (size < entry.length) {
      why = " is shorter than before the update";
    } else if (size > most) {
      why = " holds data beyond the update's append";
    } else if (!TailIsThisUpdates(
                   entry, ReadExactly(file, entry.append_offset(),
                                      static_cast<std::size_t>(size - entry.append_offset())))) {
      why = " holds other bytes than the update's append";
    }
    if (!why.empty()) {
      doorkit::Trace(kit, std::string("Journal: ") + kBaseFiles[i].trace_name + why);
      matches = false;
    }
  }
  return matches;
}

// Puts the base back to the journal's "before" and syncs what changed. Every
// failure is fatal; the journal stays, and as a partly done rollback still
// matches it, the next run does the rest.
void RollBackToJournal(BaseFiles& files, const Journal& journal) {
  platform::File& info = files[kInfo].file();
  if (ReadExactly(info, 0, MsgInfoRecord::kSize) !=
      std::vector<std::uint8_t>(journal.old_info.begin(), journal.old_info.end())) {
    platform::CheckIo(WriteAt(info, 0, journal.old_info));
    platform::CheckIo(info.Sync());
  }
  for (const BaseFileIndex i : kAppendedFiles) {
    const JournalAppend& entry = journal.appends[i - 1];
    platform::File& file = files[i].file();
    std::uint64_t size = 0;
    platform::CheckIo(file.Size(&size));
    if (size == entry.length &&
        ReadExactly(file, entry.append_offset(), entry.fragment.size()) == entry.fragment) {
      continue;  // untouched
    }
    platform::CheckIo(file.Truncate(entry.length));
    if (!entry.fragment.empty()) {
      platform::CheckIo(WriteAt(file, entry.append_offset(), entry.fragment));
    }
    platform::CheckIo(file.Sync());
  }
}

}  // namespace

bool RollBackInterruptedUpdate(const doorkit::DoorKit& kit, BaseFiles& files, bool locked) {
  platform::Env& env = *kit.env;
  const std::string path = files.JournalPath();
  if (const platform::DosError found = env.FindFirst(path); found != kOk) {
    return found == platform::kFileNotFound;
  }
  doorkit::Trace(kit, std::string("Journal found : ") + kJournalFileName);
  if (!locked) {
    doorkit::Trace(kit, "Journal kept: no lock, so its writer may be at work");
    throw JournalKept{};
  }
  const std::optional<std::vector<std::uint8_t>> bytes = ReadJournalFile(env, path);
  const std::optional<Journal> journal = bytes ? DecodeJournal(*bytes) : std::nullopt;
  if (!journal) {
    // Written before anything else of its update: the base was not touched.
    platform::CheckIo(env.RemoveFile(path));
    doorkit::Trace(kit, "Journal incomplete, removed");
    return false;
  }
  if (!BaseMatchesJournal(kit, files, *journal)) {
    doorkit::Trace(kit, "Journal kept, message base left as it is");
    throw JournalKept{};
  }
  RollBackToJournal(files, *journal);
  platform::CheckIo(env.RemoveFile(path));
  doorkit::Trace(kit, "Interrupted update rolled back");
  // The counters are read next, from the start of MSGINFO.BBS.
  platform::CheckIo(files[kInfo].file().Seek(0));
  return false;
}

}  // namespace hudson
