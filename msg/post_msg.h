// The *.MSG area as a format of the one journaled update
// (posting/base_update.h). The base of one posting is one file: the new
// message "N.MSG", which the format creates, empty and exclusively, before
// the update opens it (no lock byte exists for *.MSG; the exclusive
// creation is the claim). It is the update's lock file (byte 0 of it, which
// tells another run of this program that the file's writer is alive), and
// its journal, "N.MJN" beside it, records the message as an append to that
// file of length 0, so that a killed run's partial file is put back to empty
// by the next run, which then posts into it.
//
// The number: one more than the highest number of the area's messages
// (records.h; every tool's files count, directories and links of such names
// too), and at least 2: 1.MSG is where tossers keep an echo area's
// high-water mark, and a message there is never exported. A name taken
// meanwhile (the exclusive creation answers kFileExists) moves on to the
// next number.
//
// The area is listed once per posting. That listing gives the number, and
// the creation of N.MSG, the search for its journal N.MJN and the
// journal's creation look among its names for entries of another letter
// case (Env::CreateExclusiveIn, GetOwnEntryKindIn;
// BaseFormat::JournalListing): any such entry of N.MSG has N's number, so
// none is listed; one of N.MJN is examined as the journal, and one that is
// no regular file keeps the posting from being made. A twin made after the
// listing is not seen on POSIX (env.h): N.MSG is claimed by the
// exclusive creation a moment after the listing, and N.MJN is made only by
// the writer of N.MSG, under its lock, so only a planter can make one, and
// it gains nothing that one made after the creation would not. The name's letter case is that of
// the highest-numbered message's name ("n.msg" or "N.MSG"); in an area without messages, lower case
// (what tossers on case-sensitive hosts look for).
//
// A journal "N.MJN" found before the number is chosen, beside its message
// N.MSG (the same digits; a regular file with one name), makes that file the
// base of this posting instead: its lock tells whether its writer still
// runs, and the recovery (journal_recovery.h) touches that file only (an
// entry naming any other file keeps the journal). A journal whose name
// gives its message holds even when it was cut short before its first
// byte. The message's board is not used (a *.MSG area is a single area).
//
// Statuses: a missing or unreadable directory, the journal, and an area at
// number 99999999 are kInfoFailed; a failing step on the message file, or a
// file found not empty under the lock, kTextFailed. A failed posting removes
// the file it created when it is left empty.
//
// What is posted: the header (records.h) with the sender, the recipient and
// the subject cut to 35 bytes, the date and time of the posting, the
// origin's and the destination's zone, net and node (points 0), LOCAL set
// and SENT clear (so a tosser exports it), the rest 0; the text: the ^A
// lines MSGID, PID (when the message names a program) and TZUTC, the body,
// the tear line and the origin line, each ending in CR, and a NUL. No AREA
// line: in a stored echo area the tosser adds it when it exports.
#ifndef VOCERAL_MSG_POST_MSG_H_
#define VOCERAL_MSG_POST_MSG_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"
#include "posting/base_update.h"
#include "posting/message.h"
#include "posting/message_base.h"

namespace msg {

// The whole file of the message posted at `now` (its MSGID serial is the
// message's own).
std::vector<std::uint8_t> StoredMessage(const posting::Message& message,
                                        const platform::DateTime& now);

// The format for the area `base_dir` names ("\BBS\ECHO\ADS\*.MSG").
std::unique_ptr<posting::BaseFormat> NewMsgFormat(std::string_view base_dir);

// Posts `message` into the area (PostWithJournal with the *.MSG format).
[[nodiscard]] posting::PostResult PostMsgArea(platform::Env& env, posting::TraceSink& trace,
                                              const posting::Message& message,
                                              std::string_view base_dir,
                                              posting::PostingRecord* record = nullptr,
                                              const posting::UpdateOptions& options = {});

}  // namespace msg

#endif  // VOCERAL_MSG_POST_MSG_H_
