// The update journal: one file per message base, covered by that base's
// lock, which says how to put the base back as it was if its update is
// cut short by a kill, a crash or a power cut, and names the one file
// whose content tells whether the update was committed. A Hudson base's is
// VOCERAL.JNL in its directory (one base per directory, under the lock of
// MSGINFO.BBS); a JAM area's is its own, beside its files, named after it
// ("GENERAL.VJN" for GENERAL.JHR; jam/records.h), as the areas of one
// directory are each locked on their own. Format-neutral: it records, per
// base file by name, the ranges the update writes, with the bytes that were
// there and the bytes it writes; the formats plan their update as such
// entries (posting/base_update.h).
//
// The writer (posting/base_update.h), holding the base's lock:
//   1. writes the journal and makes it durable (File::Sync, then
//      Env::SyncEntry) before its first write to the base;
//   2. writes the update and syncs every base file;
//   3. stores the posting's record, the run's new schedule, in its
//      VOCERAL.CFG (PostingRecord::Commit: write, sync, rename);
//   4. removes the journal durably: the ONE commit point. A removal that
//      fails leaves a committed posting: it is reported and left for the
//      next run, never rolled back by the run that wrote it;
//   5. releases the lock.
// A failed step before 4 is undone from the journal by the writer itself
// (the same replay as below), except a failed store of step 3 after which
// the configuration holds the new schedule all the same: that posting is
// committed.
//
// The hot-journal rule: a journal found by a run that holds the base's lock
// belongs to a writer that is gone. The run only READS what the journal
// names outside the base (the configuration, by its full host path) and
// decides:
//
// clang-format off
//   journal                  base                   configuration     decision
//   -----------------------  ---------------------  ----------------  ------------------------
//   not a regular file,      -                      -                 kept, reason reported
//   unreadable, of another
//   user (neither the run's
//   nor root), of another
//   version, or found
//   without a lock
//   cut short in its own     -                      -                 removed (nothing of its
//   writing                                                           update was written)
//   names a file that is     -                      -                 kept: foreign, never
//   not one of the base's,                                            applied
//   or a record file that
//   is not a VOCERAL.CFG
//   whole                    holds the whole        holds the new     committed: journal
//                            update                 schedule          removed, base kept
//   whole                    what the update can    anything else,    rolled back, journal
//                            have left              unreadable, or    removed (that board
//                                                   no record         posts on its next run)
//   whole                    changed since by       -                 reconciled by the format
//                            another program                          (journal_recovery.h
//                            (format that                             Reconciler), journal
//                            reconciles)                              removed; or kept
//   whole                    anything else          -                 kept, reason reported
// clang-format on
//
// Recovery never writes a configuration, and writes nothing but the files
// of the base it locked.
//
// The names are not ones board programs use for a base (*.BBS, *.JHR and
// the rest, their temporary and flag files), are valid DOS 8.3 names for
// an 8.3 base name, and name their owner.
//
// Format (little-endian, no padding):
//   0    8 bytes  magic "VOCJRNL" and byte 26 (so that TYPE stops there)
//   8    u32      format version, 3
//   12   u32      total length of the journal in bytes, checksum included
//   16   u32      N, the number of entries
//   20   N entries, in the order the update writes them:
//          u8   kind, 1: a range of a base file
//          u16  L, then L bytes: the file's name in the base directory
//          u64  the file's length before the update
//          u64  the offset the update writes at (at most that length)
//          u32  O, the number of old bytes: min(length - offset, W)
//          u32  W, the number of bytes the update writes
//          O bytes  what the range held before (the part within the old
//                   length: a record rewritten in place, or the record
//                   fragment at a file's end that an append overwrites)
//          W bytes  what the update writes there
//        or, at most once and after every range:
//          u8   kind, 2: the posting's record (the run's new schedule)
//          u16  L, then L bytes: the full host path of the VOCERAL.CFG it
//               is stored in
//          u32  B, then B bytes: that file's whole new content
//   end  u32      CRC-32 (IEEE 802.3, as zip uses) of every byte before it
// A file that does not have this form (wrong magic, length or checksum, a
// count that disagrees) is a journal whose writing was cut short: its
// update had not yet written anything to the base. One that has it but
// another version is a journal of another program version, never replayed.
#ifndef VOCERAL_POSTING_JOURNAL_H_
#define VOCERAL_POSTING_JOURNAL_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace posting {

inline constexpr char kJournalFileName[] = "VOCERAL.JNL";
inline constexpr std::uint32_t kJournalVersion = 3;
// The file a journal's record may name (in any letter case).
inline constexpr char kRecordFileName[] = "VOCERAL.CFG";
// No journal of a valid update comes near this size; a larger file is not
// read.
inline constexpr std::size_t kMaxJournalBytes = 256 * 1024;

// One range of one base file that the update writes.
struct JournalEntry {
  std::string file;                     // name in the base directory
  std::uint64_t length = 0;             // the file's length before
  std::uint64_t offset = 0;             // where the update writes
  std::vector<std::uint8_t> old_bytes;  // what was there, within length
  std::vector<std::uint8_t> new_bytes;  // what the update writes
  // Whether the range lies within the old length (a rewrite in place, not
  // an append).
  bool in_place() const { return offset + new_bytes.size() <= length; }
  friend bool operator==(const JournalEntry&, const JournalEntry&) = default;
};

// The posting's record: the configuration's full host path and its whole
// new content.
struct JournalRecord {
  std::string host_path;
  std::vector<std::uint8_t> bytes;
  friend bool operator==(const JournalRecord&, const JournalRecord&) = default;
};

struct Journal {
  std::vector<JournalEntry> entries;
  std::optional<JournalRecord> record;
  friend bool operator==(const Journal&, const Journal&) = default;
};

enum class JournalForm {
  kValid,
  kIncomplete,    // cut short in its own writing
  kOtherVersion,  // whole, but of another format version
};

std::vector<std::uint8_t> EncodeJournal(const Journal& journal);
// Decodes `bytes` into *journal when they have the form above. *version is
// set to the version found when the form is whole.
JournalForm DecodeJournal(std::span<const std::uint8_t> bytes, Journal* journal,
                          std::uint32_t* version = nullptr);

// Whether a file whose bytes from entry.offset on are `tail` can be one
// the entry's update left: each byte is the new byte at that place, the
// old one, or, past the old length, a zero (a file system that orders a
// file's length before its data leaves zeros where a write did not land).
// The length checks (not shorter than before, nothing beyond the update)
// are the caller's.
bool TailIsThisUpdates(const JournalEntry& entry, std::span<const std::uint8_t> tail);

}  // namespace posting

#endif  // VOCERAL_POSTING_JOURNAL_H_
