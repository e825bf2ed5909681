// Text that the base listings of every format (hudson-dump) share: bytes of
// a base made safe for a terminal, and the words for a host error.
#ifndef VOCERAL_POSTING_LISTING_TEXT_H_
#define VOCERAL_POSTING_LISTING_TEXT_H_

#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/dos_error.h"
#include "posting/journal_recovery.h"

namespace posting {

// A file of a listed base is missing, is not a regular file, cannot be
// read, or stays locked by a writer. The text names the file (its host
// path) and why.
class ListingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One byte for a terminal: a control byte in caret notation (byte 1 as
// "^A", 127 as "^?"), so nothing in a base can drive the terminal; any other
// byte as it is.
void AppendShown(std::string& out, unsigned char c);

// Bytes for a terminal, each as AppendShown. With `lines`, a CR ends a line
// instead: it becomes "\n    | " (the indent of a listed text), and a CR at
// the very end becomes nothing.
std::string Shown(std::string_view bytes, bool lines = false);

// A host error in a listing: "file not found", "path not found", "access
// denied", "read fault", or "DOS error N".
std::string ListingErrorText(platform::DosError error);

// What the next posting run does with a journal, as ExamineJournal found
// it: "an update was interrupted; the next posting run rolls it back", ...
std::string JournalVerdictText(const JournalExamination& examination);

}  // namespace posting

#endif  // VOCERAL_POSTING_LISTING_TEXT_H_
