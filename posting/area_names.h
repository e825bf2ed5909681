// The names of an area's files, for the formats whose configured name is
// one file of an area (JAM's .JHR, Squish's .SQD): the rule that
// recognises it, the names of its companions, and the check that they
// resolve to one family of names on the host.
#ifndef VOCERAL_POSTING_AREA_NAMES_H_
#define VOCERAL_POSTING_AREA_NAMES_H_

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/env.h"
#include "posting/base_update.h"
#include "posting/message_base.h"

namespace posting {

// The last component of a configured name (after the last "\" or "/").
std::string_view LastComponent(std::string_view name);

// Whether the last component of `name` is longer than `extension` (".JHR",
// upper case) and ends in it, in any letter case.
bool NamesFileWithExtension(std::string_view name, std::string_view extension);

// The name of an area's file with `extension` (upper case, as long as the
// named file's own) beside the named file `file_name`, in the letter case
// of the named file's extension ("general.jhr" -> "general.jdt").
std::string CompanionName(std::string_view file_name, std::string_view extension);

// Files whose names do not resolve to one family on the host (a
// "GENERAL.JDX" beside "general.jhr" and "general.jdt", names that differ
// only in letter case) are refused: traces "Mixed Names <name>" and returns
// kInfoFailed with the reason. A file not found ends the check (the update
// reports it with its own status).
std::optional<PostResult> RefuseMixedNames(platform::Env& env, TraceSink& trace,
                                           std::span<const BaseFile> files);

}  // namespace posting

#endif  // VOCERAL_POSTING_AREA_NAMES_H_
