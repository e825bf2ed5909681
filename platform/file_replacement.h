// The configuration store: replaces the whole content of a file, written
// once above the host over Env primitives, in two steps so that a caller can
// learn of every failure it can foresee before it does anything that cannot
// be undone (the posting run prepares the store before it posts).
//
// The usual way leaves the old file byte-identical on a failure at any
// point: the new content is written into a temporary file beside it
// (".NAME.tmp", one fixed name), synced, given the old file's owner,
// group, exact permissions and extended attributes (an access control list
// is one), and renamed over it at Commit, which keeps the old entry's
// spelling (LevelDB's SetCurrentFile: write, sync, rename). A temporary of
// that name left by a store that never reached its rename is removed only
// by a caller that holds the file's claim (`claim_held`: the configuration's
// claim covers VOCERAL.CFG and VOCERAL.BAK), which no other writer can be
// at work beside; without the claim it is left alone and the store refused
// (kFileExists, "otro programa esta guardando el archivo"). The
// old file is rewritten in place instead (write, cut to length, sync), which
// keeps its identity but may leave it torn when the host fails midway:
//   - a file with more than one name (a rename would part the names),
//   - a writable file in a directory that cannot take a new file,
//   - a file whose owner, group or extended attributes this process cannot
//     give a new file (a rename would lose them),
//   - (at Commit) a host that refuses to rename over the file, as Windows
//     does while another program holds it open without delete sharing.
// A read-only file, or one this process may not write, is refused with
// kAccessDenied. A symbolic link is followed: the file it names is replaced,
// in its own directory, and the link stays a link.
//
// The claim (file_claim.h) of this process on the old file goes over to the
// new one at Commit: the new file is locked before the rename names it.
#ifndef VOCERAL_PLATFORM_FILE_REPLACEMENT_H_
#define VOCERAL_PLATFORM_FILE_REPLACEMENT_H_

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/env.h"
#include "platform/failure.h"

namespace platform {

class PreparedReplacement {
 public:
  PreparedReplacement() = default;
  PreparedReplacement(const PreparedReplacement&) = delete;
  PreparedReplacement& operator=(const PreparedReplacement&) = delete;
  // Destroyed uncommitted: abandoned, the temporary file removed, the old
  // file untouched.
  virtual ~PreparedReplacement() = default;

  // Renames the new file over the old one (or rewrites the old one in
  // place) and syncs: after kOk the file holds the new bytes durably. Once.
  [[nodiscard]] virtual DosError Commit() = 0;
  // The full host path of the file being replaced (Env::HostPath: absolute
  // where the host can tell, so a relative name is told with its
  // directory), for reports; a name for every Env call.
  virtual std::string_view HostPath() const = 0;
};

// Does everything of a replacement of `name` by `bytes` that can fail
// foreseeably (the new file written and synced beside the old one, or the
// in-place target opened for writing): a read-only file, a directory that
// cannot be written, a full disk, an input/output error, a sharing
// violation. On kOk *out is ready to commit; otherwise *why (when given)
// names the step and the full host path (Env::HostPath) that failed, and
// nothing is left behind.
DosError PrepareReplacement(Env& env, std::string_view name, std::span<const std::uint8_t> bytes,
                            std::unique_ptr<PreparedReplacement>* out, Failure* why = nullptr,
                            bool claim_held = false);
// The same for the file `status` describes, as Env::Inspect gave it for its
// name (a claim's FileClaim::status()), without asking the host again.
DosError PrepareReplacement(Env& env, const FileStatus& status, std::span<const std::uint8_t> bytes,
                            std::unique_ptr<PreparedReplacement>* out, Failure* why = nullptr,
                            bool claim_held = false);

// Prepare and Commit in one call; a failed Commit's *why is "guardar" and
// the full host path.
DosError ReplaceFileContents(Env& env, std::string_view name, std::span<const std::uint8_t> bytes,
                             Failure* why = nullptr, bool claim_held = false);

}  // namespace platform

#endif  // VOCERAL_PLATFORM_FILE_REPLACEMENT_H_
