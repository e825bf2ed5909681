// The Squish message area as a format of the one journaled update
// (posting/base_update.h): one area's .SQD and .SQI files, the lock on
// byte 0 of the .SQD file (records.h), and the plan of a posting.
#ifndef VOCERAL_SQUISH_POST_MSG_H_
#define VOCERAL_SQUISH_POST_MSG_H_

#include <memory>
#include <string_view>

#include "platform/env.h"
#include "posting/base_update.h"
#include "posting/message.h"
#include "posting/message_base.h"

namespace squish {

// The Squish area whose data file is `data_name` (e.g.
// "\BBS\SQUISH\ADS.SQD"; the .SQI file and the journal "ADS.VSJ" are the
// same name with their extensions, in the letter case of the named file's
// extension, found as Env::Open finds names: the exact spelling first).
// The message's board is not used: a Squish area is a single area. The new
// message's number is num_msg + 1, its UMSGID the header's uid (1 when the
// header says 0).
//
// The writes: a new frame appended at end_frame (free frames are never
// reused), linked after last_frame (that frame's next_frame rewritten in
// place, or begin_frame set when the area is empty), the index record
// appended to the .SQI file, and the base header written back with
// num_msg, high_msg and uid raised and last_frame and end_frame moved on.
// max_msg and keep_days are left as they are: enforcing them is the
// tosser's work when it packs the area.
//
// Statuses: a missing .SQD file, a file shorter than 256 bytes, a header
// whose len is not 256 or sz_sqhdr not 28, an end_frame before the frames
// or past the file, counters at their 32-bit limit, a failing step on the
// base header, and the journal are kInfoFailed; a missing .SQI file, an
// index that is not num_msg whole records or whose last record is not the
// last frame's, and a failing step on the index are kIndexFailed; a
// last_frame that is not a message frame ending within end_frame (its id,
// its type, its link), and a failing step on a frame header kHeaderFailed;
// a failing step on the text, and a frame that would not end below 4 GiB
// (the .SQD file's offsets, end_frame among them, are 32-bit), kTextFailed. Files whose names do
// not resolve to one family are refused (kInfoFailed) before anything is
// opened.
std::unique_ptr<posting::BaseFormat> NewSquishFormat(std::string_view data_name);

// Posts `message` into the Squish area `data_name` (PostWithJournal with
// the Squish format).
[[nodiscard]] posting::PostResult PostSquish(platform::Env& env, posting::TraceSink& trace,
                                             const posting::Message& message,
                                             std::string_view data_name,
                                             posting::PostingRecord* record = nullptr,
                                             const posting::UpdateOptions& options = {});

}  // namespace squish

#endif  // VOCERAL_SQUISH_POST_MSG_H_
