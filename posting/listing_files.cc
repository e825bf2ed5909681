/*
 * Opens, reads and locks the files of a listed base without writing to them, and words the state
 * of a journal beside it. The ListedFile made by the open step carries the handle and the
 * printable path that the read and lock steps need. Failures there become a ListingError naming
 * that path.
 */
#include "posting/listing_files.h"

#include "posting/area_names.h"

namespace posting {

namespace {

constexpr int kLockRetryMilliseconds = 20;

}  // namespace

ListedFile OpenListedFile(platform::Env& env, const std::string& name) {
  ListedFile f;
  f.host_path = Shown(env.HostPath(name));
  const auto fail = [&](const std::string& why) {
    throw ListingError("cannot read " + f.host_path + ": " + why);
  };
  // The kind is settled before the open, because opening a FIFO for reading can block until a
  // writer appears.
  platform::EntryKind kind = platform::EntryKind::kOther;
  if (const platform::DosError error = env.GetEntryKind(name, &kind); error != platform::kOk) {
    fail(ListingErrorText(error));
  }
  if (kind == platform::EntryKind::kDirectory) fail("a directory, not a file");
  if (kind != platform::EntryKind::kRegularFile)
    fail("not a regular file (a FIFO, device or socket)");
  if (const platform::DosError error = env.Open(name, platform::kOpenReadOnly, &f.file);
      error != platform::kOk) {
    fail(ListingErrorText(error));
  }
  if (const platform::DosError error = f.file->Size(&f.size); error != platform::kOk) {
    fail(ListingErrorText(error));
  }
  return f;
}

std::vector<std::uint8_t> ReadListedAt(ListedFile& f, std::uint64_t offset, std::size_t length) {
  std::vector<std::uint8_t> bytes(length);
  std::size_t have = 0;
  platform::DosError error = f.file->Seek(offset);
  while (error == platform::kOk && have < length) {
    // A read may return fewer bytes than asked, so the loop continues at `have` until `length` is
    // reached or a read gives nothing. An error discards what was already read; end of file only
    // shortens the result.
    std::size_t got = 0;
    error = f.file->Read(std::span(bytes).subspan(have), &got);
    if (got == 0) break;
    have += got;
  }
  if (error != platform::kOk)
    throw ListingError("cannot read " + f.host_path + ": " + ListingErrorText(error));
  bytes.resize(have);
  return bytes;
}

bool LockListedShared(platform::Env& env, ListedFile& f, std::uint32_t offset, std::uint32_t length,
                      int wait_ms) {
  // The lock is tried before the limit is tested, so a `wait_ms` of 0 still makes one attempt.
  // `waited` counts only the sleeps, in steps of 20: with 50, tries come at 0, 20, 40 and 60, and
  // the last one throws.
  for (int waited = 0;; waited += kLockRetryMilliseconds) {
    const platform::DosError error = f.file->LockRegionShared(offset, length);
    if (error == platform::kOk) return true;
    if (error == platform::kInvalidFunction) return false;
    // Only a lock violation is worth retrying; another error throws at once.
    if (error != platform::kLockViolation || waited >= wait_ms) {
      throw ListingError("cannot lock " + f.host_path + ": " +
                         (error == platform::kLockViolation ? std::string("a writer holds the lock")
                                                            : ListingErrorText(error)) +
                         " (--no-lock reads without it)");
    }
    env.Sleep(kLockRetryMilliseconds);
  }
}

std::string JournalLine(platform::Env& env, const std::string& name,
                        std::span<const JournalTarget> targets, bool lock_held, bool reconciles) {
  const JournalExamination ex = ExamineJournal(env, name, targets, lock_held, reconciles);
  if (ex.outcome == Recovery::kNoJournal) return "";
  return "Journal: " + Shown(LastComponent(name)) + " beside it: " + Shown(JournalVerdictText(ex)) +
         "\n";
}

std::string Hex8(std::uint32_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out = "0x";
  // Takes four bits at a time from the top, so leading zeros stay and the width is fixed.
  for (int shift = 28; shift >= 0; shift -= 4) out += kDigits[(value >> shift) & 0xF];
  return out;
}

}  // namespace posting
