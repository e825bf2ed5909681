// The file steps that the base listings of every format (hudson-dump)
// share: a base file opened read-only after its kind is checked, reads
// clamped to the file, the shared lock on the writers' lock bytes, and the
// line that says what the next posting run does with a journal.
#ifndef VOCERAL_POSTING_LISTING_FILES_H_
#define VOCERAL_POSTING_LISTING_FILES_H_

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/env.h"
#include "posting/journal_recovery.h"
#include "posting/listing_text.h"

namespace posting {

// One file of a listed base, open for reading, and its length when opened.
struct ListedFile {
  std::string host_path;  // for reports, made safe for a terminal
  std::unique_ptr<platform::File> file;
  std::uint64_t size = 0;
};

// Opens `name` read-only; a missing file, a directory, a FIFO, device or
// socket, or a failed open or measure raises ListingError naming it.
ListedFile OpenListedFile(platform::Env& env, const std::string& name);

// Up to `length` bytes at `offset`: fewer where the file ends first. A
// failed read raises ListingError.
std::vector<std::uint8_t> ReadListedAt(ListedFile& f, std::uint64_t offset, std::size_t length);

// A shared lock on the writers' lock range of `f`, waiting up to `wait_ms`
// for a writer that holds it (ListingError when it is still held, or the
// host refuses). Returns false when the file system has no byte-range
// locks.
bool LockListedShared(platform::Env& env, ListedFile& f, std::uint32_t offset, std::uint32_t length,
                      int wait_ms);

// What the journal at `name` means, as a line of the listing ("" when
// there is none): "Journal: <name> beside it: <what the next posting run
// does>", examined as that run examines it, on the base's files opened
// read-only.
// `reconciles`: as ExamineJournal's.
std::string JournalLine(platform::Env& env, const std::string& name,
                        std::span<const JournalTarget> targets, bool lock_held,
                        bool reconciles = false);

// "0x0000ABCD".
std::string Hex8(std::uint32_t value);

}  // namespace posting

#endif  // VOCERAL_POSTING_LISTING_FILES_H_
