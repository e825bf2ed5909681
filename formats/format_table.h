// The one table of message-base formats: which format a configured name
// (BaseDir) stands for, how to post into it and how hudson-dump lists it.
// The posting run, setup, --show and hudson-dump all ask it; nothing above
// it names a format. A new format is a folder beside hudson/ and jam/ and
// one row here.
#ifndef VOCERAL_FORMATS_FORMAT_TABLE_H_
#define VOCERAL_FORMATS_FORMAT_TABLE_H_

#include <memory>
#include <string>
#include <string_view>

#include "platform/env.h"
#include "posting/base_update.h"
#include "posting/message_base.h"

namespace formats {

struct Format {
  // "JAM", "Hudson": in the program's texts ("la base JAM").
  const char* label;
  // Whether a configured name is one of this format's bases.
  bool (*names)(std::string_view base_dir);
  // The name is a file of the base (setup stores it as typed), not a
  // directory (setup ends it with a separator).
  bool names_a_file;
  // A posting carries a MSGID (the app issues its serial only then; the
  // Hudson base, as the DOS program wrote it, stores none).
  bool stores_msgid;
  // The format's side of the journaled update, for the base `base_dir`.
  std::unique_ptr<posting::BaseFormat> (*open)(std::string_view base_dir);
  // hudson-dump's listing of the base, appended to *out: true when it is
  // consistent; a base that cannot be read raises posting::ListingError.
  bool (*list)(platform::Env& env, std::string_view base_dir, std::string* out, bool lock);
};

// The format of the base `base_dir` names: the first row whose rule holds
// (the last row, Hudson, takes any directory).
const Format& FormatOf(std::string_view base_dir);

// The base `base_dir` names, ready to post. Nothing is opened yet; `env` and
// `trace` must outlive it.
std::unique_ptr<posting::MessageBase> OpenMessageBase(platform::Env& env, posting::TraceSink& trace,
                                                      std::string_view base_dir,
                                                      const posting::UpdateOptions& options);

}  // namespace formats

#endif  // VOCERAL_FORMATS_FORMAT_TABLE_H_
