// The *.MSG listing of hudson-dump: every message of the area (records.h),
// in number order, with its header fields, its kludge lines and its text,
// then the verdict with one line per fault (a file shorter than the header
// but not empty (an empty one is shown as no message, as tossers skip it),
// a text without its closing NUL, an entry of a message's name that is not
// a regular file), and each journal N.MJN there is: what the next posting
// run does with it. Reads only; each file's text is clamped to
// kMaxTextBytes. No lock exists for *.MSG: `lock` is not used.
#ifndef VOCERAL_MSG_DUMP_BASE_DUMP_H_
#define VOCERAL_MSG_DUMP_BASE_DUMP_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/env.h"
#include "posting/listing_text.h"

namespace msg {

inline constexpr std::size_t kMaxTextBytes = 1 << 20;

// Appends the listing of the area `base_dir` names to *out; true when the
// area is consistent. Throws posting::ListingError when the directory cannot
// be listed.
bool DumpArea(platform::Env& env, std::string_view base_dir, std::string* out);

}  // namespace msg

#endif  // VOCERAL_MSG_DUMP_BASE_DUMP_H_
