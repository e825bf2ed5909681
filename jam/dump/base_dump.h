// The JAM listing of hudson-dump: reads a JAM message base (its .JHR, .JDX
// and .JDT files), writes it out in readable form and checks that the files
// agree with each other.
//
// The listing only reads, and only what the records point at: the fixed
// header, the index record by record, each message header with its
// subfields and each message's text, never a whole file at once, so a huge
// or damaged base costs what its records say and no more (every length is
// clamped to the bytes the file holds). Each of the three files must be a
// regular file: a directory, FIFO or device is refused before it is opened.
//
// It holds a shared lock on the first byte of the .JHR file (the byte JAM
// writers lock for their whole update) while it reads, so what it shows is
// never a writer's half-done update; a writer holding the lock is waited
// for, up to kLockWaitMilliseconds. The area's update journal
// ("GENERAL.VJN" beside "GENERAL.JHR", posting/journal.h), found under the
// lock, means an update was interrupted: the listing says so, and what the
// next posting run does with it; so it does for a VOCERAL.JNL (the name an
// older version used for every area of a directory) that names only this
// area's files, and for one that is not whole.
#ifndef VOCERAL_JAM_DUMP_BASE_DUMP_H_
#define VOCERAL_JAM_DUMP_BASE_DUMP_H_

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"
#include "posting/listing_text.h"

namespace jam {

// A file of the base is missing, is not a regular file, cannot be read, or
// stays locked by a writer. The text names the file (its host path) and why.
using DumpError = posting::ListingError;

inline constexpr int kLockWaitMilliseconds = 5000;

struct DumpOptions {
  // Hold a shared lock on byte 0 of the .JHR file while reading.
  bool lock = true;
};

// Reads the base whose header file is `header_name` and appends to *out, as
// code page 437 text with "\n" line ends: the fixed header, every index
// record's message in number order with its header fields, subfields and
// text, and the verdict with one line per fault. Returns true when the base
// is consistent. Throws DumpError; *out then holds nothing of this base.
bool DumpBase(platform::Env& env, std::string_view header_name, std::string* out,
              const DumpOptions& options = {});

// The faults of the base, empty when it is consistent. Throws DumpError
// like DumpBase.
std::vector<std::string> CheckBase(platform::Env& env, std::string_view header_name,
                                   const DumpOptions& options = {});

}  // namespace jam

#endif  // VOCERAL_JAM_DUMP_BASE_DUMP_H_
