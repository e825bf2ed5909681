// The Squish listing of hudson-dump: reads a Squish area (its .SQD and .SQI
// files), writes it out in readable form and checks that the files agree
// with each other.
//
// The listing only reads, and only what the records point at: the base
// header, the index record by record, each message's frame header, XMSG,
// control information and text, never a whole file at once, so a huge or
// damaged area costs what its records say and no more (every length is
// clamped to the bytes the file holds). Each file must be a regular file.
//
// It holds a shared lock on the first byte of the .SQD file (the byte
// Squish writers lock for their whole update) while it reads, waiting up to
// kLockWaitMilliseconds for a writer that holds it. The area's update
// journal ("ADS.VSJ" beside "ADS.SQD"), found under the lock, means an
// update was interrupted: the listing says so, and what the next posting
// run does with it.
#ifndef VOCERAL_SQUISH_DUMP_BASE_DUMP_H_
#define VOCERAL_SQUISH_DUMP_BASE_DUMP_H_

#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"
#include "posting/listing_text.h"

namespace squish {

inline constexpr int kLockWaitMilliseconds = 5000;

struct DumpOptions {
  // Hold a shared lock on byte 0 of the .SQD file while reading.
  bool lock = true;
};

// Reads the area whose data file is `data_name` and appends to *out, as
// code page 437 text with "\n" line ends: the base header, every index
// record's message in order with its frame, XMSG fields, control
// information and text, and the verdict with one line per fault (the
// index against num_msg, each record against its frame, the frames' links
// against the index order, begin_frame, last_frame and end_frame). Returns
// true when the area is consistent. Throws posting::ListingError; *out then
// holds nothing of this area.
bool DumpBase(platform::Env& env, std::string_view data_name, std::string* out,
              const DumpOptions& options = {});

// The faults of the area, empty when it is consistent. Throws like
// DumpBase.
std::vector<std::string> CheckBase(platform::Env& env, std::string_view data_name,
                                   const DumpOptions& options = {});

}  // namespace squish

#endif  // VOCERAL_SQUISH_DUMP_BASE_DUMP_H_
