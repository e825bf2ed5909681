#include "posting/listing_text.h"

namespace posting {

void AppendShown(std::string& out, unsigned char c) {
  if (c < 0x20) {
    out += '^';
    out += static_cast<char>(c + '@');
  } else if (c == 0x7F) {
    out += "^?";
  } else {
    out += static_cast<char>(c);
  }
}

std::string Shown(std::string_view bytes, bool lines) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (lines && c == '\r') {
      out += i + 1 < bytes.size() ? "\n    | " : "";
    } else {
      AppendShown(out, c);
    }
  }
  return out;
}

std::string ListingErrorText(platform::DosError error) {
  switch (error) {
    case platform::kFileNotFound:
      return "file not found";
    case platform::kPathNotFound:
      return "path not found";
    case platform::kAccessDenied:
      return "access denied";
    case platform::kReadFault:
      return "read fault";
    default:
      return "DOS error " + platform::DosNumberText(error);
  }
}

std::string JournalVerdictText(const JournalExamination& examination) {
  switch (examination.outcome) {
    case Recovery::kRolledBack:
      return "an update was interrupted; the next posting run rolls it back";
    case Recovery::kCommitted:
      return "a posting was interrupted after its commit; the next posting run keeps it and "
             "removes the journal";
    case Recovery::kIncompleteRemoved:
      return "cut short before its update wrote anything; the next posting run removes it";
    case Recovery::kReconciled: {
      std::string why;
      for (std::size_t i = 1; i < examination.lines.size(); ++i) {
        why += (why.empty() ? "" : "; ") + examination.lines[i];
      }
      return "an update was interrupted and another program wrote to the base since (" + why +
             "); the next posting run keeps the posting if the base holds all of it, marks what "
             "of it is there deleted otherwise, and removes the journal";
    }
    case Recovery::kNoJournal:
      return "gone meanwhile";
    case Recovery::kKept:
      break;
  }
  std::string why;
  for (std::size_t i = 1; i < examination.lines.size(); ++i) {
    why += (why.empty() ? "" : "; ") + examination.lines[i];
  }
  return "the next posting run keeps it and posts nothing (" + why + ")";
}

}  // namespace posting
