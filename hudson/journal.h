// The rollback journal of PostMsg's locked update: the file VOCERAL.JNL in
// the base directory, which says how to put the base back as it was if the
// update is cut short by a kill, a crash or a power cut.
//
// PostMsg writes it under the lock, before its first write to the base, and
// makes it durable (File::Sync, then Env::SyncEntry); it then writes the
// update, syncs every base file, and removes the journal durably
// (Env::RemoveFile) before it releases the lock. A journal found by a run
// that holds the lock therefore belongs to a writer that is gone (it held
// the same lock), and describes an update that may have stopped after any
// of its writes.
//
// The name is not one of the names board programs use for a Hudson base
// (*.BBS, their own temporary and flag files), is a valid DOS 8.3 name, and
// names its owner.
//
// Format (little-endian, no padding):
//   0    8 bytes   magic "VOCJRNL" and byte 26 (so that TYPE stops there)
//   8    u32       format version, 1
//   12   u32       total length of the journal in bytes, checksum included
//   16   406 bytes MSGINFO.BBS as the update found it
//   422  406 bytes MSGINFO.BBS as the update writes it
//   828  four entries, for MSGIDX.BBS, MSGHDR.BBS, MSGTXT.BBS, MSGTOIDX.BBS:
//          u64  the file's length before the update
//          u32  F, the number of bytes of a record fragment at its end (the
//               length modulo the record size; a writer that died
//               mid-record leaves one)
//          u32  A, the number of bytes the update appends
//          F bytes  the fragment, which the append overwrites: the append
//                   starts at the last whole record, length - F
//          A bytes  the bytes appended there
//   end  u32       CRC-32 (IEEE 802.3, as zip uses) of every byte before it
// A file that does not have this form (wrong magic, version, length or
// checksum, a fragment that is not the length modulo the record size) is a
// journal whose writing was cut short: its update had not yet written
// anything to the base.
#ifndef VOCERAL_HUDSON_JOURNAL_H_
#define VOCERAL_HUDSON_JOURNAL_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "hudson/records.h"

namespace hudson {

inline constexpr char kJournalFileName[] = "VOCERAL.JNL";
// No journal of a valid update comes near this size (the largest message
// text is 211 lines of 80 bytes); a larger file is not read.
inline constexpr std::size_t kMaxJournalBytes = 64 * 1024;

// One of the four appended files in a journal.
struct JournalAppend {
  std::uint64_t length = 0;            // before the update
  std::vector<std::uint8_t> fragment;  // the last length % record size bytes
  std::vector<std::uint8_t> bytes;     // appended at append_offset()
  std::uint64_t append_offset() const { return length - fragment.size(); }
  friend bool operator==(const JournalAppend&, const JournalAppend&) = default;
};

struct Journal {
  std::array<std::uint8_t, MsgInfoRecord::kSize> old_info{};
  std::array<std::uint8_t, MsgInfoRecord::kSize> new_info{};
  // MSGIDX.BBS, MSGHDR.BBS, MSGTXT.BBS, MSGTOIDX.BBS.
  std::array<JournalAppend, 4> appends;
  friend bool operator==(const Journal&, const Journal&) = default;
};

// Record sizes of the four appended files, in the journal's order.
inline constexpr std::array<std::size_t, 4> kJournalRecordSizes = {
    MsgIdxRecord::kSize, MsgHdrRecord::kSize, MsgTxtBlock::kSize, MsgToIdxRecord::kSize};

std::vector<std::uint8_t> EncodeJournal(const Journal& journal);
// The journal in `bytes`, or nullopt when they do not have the form above.
std::optional<Journal> DecodeJournal(std::span<const std::uint8_t> bytes);

// Whether a file whose content from the journal entry's append offset to its
// end is `tail` can be one that the journal's update left behind: it is not
// shorter than before the update, and each byte is the append's byte at that
// place or, within the fragment, the fragment's old byte. Anything else
// (data beyond the append, other bytes) was written by someone else.
bool TailIsThisUpdates(const JournalAppend& entry, std::span<const std::uint8_t> tail);

}  // namespace hudson

#endif  // VOCERAL_HUDSON_JOURNAL_H_
