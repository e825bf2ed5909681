// The update journal: one file per message base, covered by that base's
// lock, which says how to put the base back as it was if its update is
// cut short by a kill, a crash or a power cut. A Hudson base's is
// VOCERAL.JNL in its directory (one base per directory, under the lock of
// MSGINFO.BBS); a JAM area's is its own, beside its files, named after it
// ("GENERAL.VJN" for GENERAL.JHR; jam/records.h), as the areas of one
// directory are each locked on their own. Format-neutral: it records, per base
// file by name, the ranges the update writes, with the bytes that were
// there and the bytes it writes; the formats (hudson/, jam/) plan their
// update as such entries.
//
// A writer holds the base's lock, writes the journal and makes it durable
// (File::Sync, then Env::SyncEntry) before its first write to the base,
// writes the update, syncs every base file, commits the posting's record
// when it has one (posting/message_base.h: PostingRecord), and removes the
// journal durably before it releases the lock. A journal found by a run that holds
// the lock therefore belongs to a writer that is gone, and describes an
// update that may have stopped after any of its writes. A failed step of a
// run's own update is undone from its journal the same way
// (journal_recovery.h).
//
// The names are not ones board programs use for a base (*.BBS, *.JHR and
// the rest, their temporary and flag files), are valid DOS 8.3 names for
// an 8.3 base name, and name their owner.
//
// An older version gave the journals of all JAM areas of a directory the
// one name VOCERAL.JNL. A run of a JAM area therefore also looks at a
// VOCERAL.JNL beside it, after its own journal, and treats it as its own
// (rolls it back, or keeps it and posts nothing) only when it is whole and
// every entry names one of that area's files; any other VOCERAL.JNL (not
// whole, of another version, naming another file, not a regular file)
// may be another writer's, at work or gone, and is left alone, never
// removed, with a trace line ("Journal left alone: ...";
// JournalScope::kShared in journal_recovery.h).
//
// Format (little-endian, no padding):
//   0    8 bytes  magic "VOCJRNL" and byte 26 (so that TYPE stops there)
//   8    u32      format version, 3 (2: the same without kind 2)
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
//          u8   kind, 2: the record stored with the posting (the schedule)
//          u16  L, then L bytes: the host path of the file it replaces
//          u32  B, then B bytes: the file's whole new content
//   end  u32      CRC-32 (IEEE 802.3, as zip uses) of every byte before it
// A file that does not have this form (wrong magic, length or checksum, a
// count that disagrees) is a journal whose writing was cut short: its
// update had not yet written anything to the base. One that has it but
// another version is a journal of another program version, never replayed.
// Version 3 came with kind 2: a program that knows only version 2 keeps
// such a journal instead of mis-reading the record as a torn journal and
// removing it; this program reads both.
//
// The record (the posting run's new schedule) is committed by the writer
// after the base is synced and before the journal is removed. So a journal
// found with a base that holds the whole update (every range's new bytes,
// every file at its new length) describes a posting that happened: the
// recovering run makes sure the file at the recorded path holds the
// recorded bytes and removes the journal, and does not roll the posting
// back (journal_recovery.h). A base that does not hold the whole update is
// rolled back as before: its record was never committed. The record is
// stored under the file's claim (a run's own claim, or one had within a
// short wait); a claim another run holds beyond the wait keeps the journal
// for the run after, as writing beside that run could be lost or undo its
// decision. A run that stored its own configuration decides on it again.
// A run killed after the record's commit and before the journal's removal
// leaves the journal of a complete posting: runs that are not due leave it
// (they do not open the base); the first run that is due completes it.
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
// The version before the record entry, still read.
inline constexpr std::uint32_t kJournalVersionWithoutRecord = 2;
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

// The record stored with the posting: a whole small file.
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
