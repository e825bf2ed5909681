// Exact reads and writes at an offset of an open file, for the recovery of
// a journal and a format's reconciliation (journal_recovery.h): a read or
// write that moves fewer bytes than asked fails with kShortRead or
// kShortWrite.
#ifndef VOCERAL_POSTING_FILE_STEPS_H_
#define VOCERAL_POSTING_FILE_STEPS_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/env.h"

namespace posting {

// Reads `n` bytes at `offset` into *bytes (resized to n).
platform::DosError ReadExactlyAt(platform::File& file, std::uint64_t offset, std::size_t n,
                                 std::vector<std::uint8_t>* bytes);
// Writes `bytes` at `offset`.
platform::DosError WriteExactlyAt(platform::File& file, std::uint64_t offset,
                                  std::span<const std::uint8_t> bytes);

}  // namespace posting

#endif  // VOCERAL_POSTING_FILE_STEPS_H_
