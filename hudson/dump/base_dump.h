// hudson-dump's work: reads the five files of a Hudson message base, writes
// them out in readable form and checks that they agree with each other.
//
// The dump only reads. It holds a shared lock on byte 407 of MSGINFO.BBS
// (the byte writers lock for their whole update) while it reads the five
// files, so what it shows is never a writer's half-done update; a writer
// holding the lock is waited for, up to kLockWaitMilliseconds. Asked to read
// without the lock (or on a file system without byte-range locks) it may
// catch a passing inconsistency. Reading is O(size of the base).
//
// A rollback journal in the base directory (VOCERAL.JNL, posting/journal.h)
// means an update was interrupted: the dump says so, and what the next
// posting run does with it (posting/journal.h: the hot-journal rule; for a
// base another program wrote to since, what its reconcile finds and does,
// hudson/reconcile.h).
//
// The consistency check knows the deleted marks (records.h): the counters
// count the headers not marked deleted, and a deleted message's index and
// recipient-index records may carry the deleted number and name.
#ifndef VOCERAL_HUDSON_DUMP_BASE_DUMP_H_
#define VOCERAL_HUDSON_DUMP_BASE_DUMP_H_

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"
#include "posting/listing_text.h"

namespace hudson {

// A file of the base is missing or cannot be read.
using DumpError = posting::ListingError;

inline constexpr int kLockWaitMilliseconds = 5000;

struct DumpOptions {
  // Hold a shared lock on byte 407 of MSGINFO.BBS while reading. A base
  // still locked by a writer after kLockWaitMilliseconds is a DumpError.
  bool lock = true;
};

// Reads the base in `base_dir` ("" for the current directory; a separator is
// added when missing) and appends to *out, as code page 437 text with "\n"
// line ends: the MSGINFO.BBS counters and non-zero board totals, every
// message in MSGHDR.BBS order with its text, and the verdict with one line
// per fault. Returns true when the base is consistent. Throws DumpError when
// a file cannot be opened or read; *out then holds nothing of this base.
// When a rollback journal is present, a line saying so follows the counters.
bool DumpBase(platform::Env& env, std::string_view base_dir, std::string* out,
              const DumpOptions& options = {});

// The faults of the base in `base_dir`, empty when it is consistent. Throws
// DumpError like DumpBase.
std::vector<std::string> CheckBase(platform::Env& env, std::string_view base_dir,
                                   const DumpOptions& options = {});

// Whether the base directory holds a rollback journal.
bool JournalPresent(platform::Env& env, std::string_view base_dir);

}  // namespace hudson

#endif  // VOCERAL_HUDSON_DUMP_BASE_DUMP_H_
