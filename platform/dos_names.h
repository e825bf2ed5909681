// Resolution of DOS-style names onto host paths, shared by every Env.
//
// A DOS name may use "\" or "/" between components and any letter case; the
// host file system is case-sensitive. A name is resolved component by
// component against what the host holds:
//   - the exact spelling, when an entry of that name exists;
//   - else the first entry of that directory, in byte-wise sorted order, whose
//     name equals the component ignoring ASCII letter case;
//   - else the first entry, in the same order, whose name read in the
//     character set the host names files in (NameLookup::EntryAsCp437)
//     equals the component as code page 437: spelt alike first, else
//     ignoring letter case as DOS does (Cp437UpperCase). A configuration
//     holds "BASE A\xA5O" (code page 437) where the directory is
//     "base año" in UTF-8.
// "." stays in the directory, ".." goes to its parent (the root's parent is
// the root). Empty components (doubled or trailing separators) are skipped. A
// leading drive ("C:") is an ordinary component. A name that does not start
// with a separator is relative to the current directory. A name is cut at its
// first NUL byte, as DOS reads an ASCIIZ name.
//
// The resolver only decides names; it touches the host through NameLookup, so
// a real file system and an in-memory one resolve exactly alike.
#ifndef VOCERAL_PLATFORM_DOS_NAMES_H_
#define VOCERAL_PLATFORM_DOS_NAMES_H_

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_error.h"

namespace platform {

// The two questions the resolver asks of a file system. Paths are host
// paths with "/" separators (absolute where the resolver asks).
class NameLookup {
 public:
  virtual ~NameLookup() = default;
  // True when an entry exists at `host_path`; *is_dir tells whether it is a
  // directory (a symbolic link counts as what it points to).
  virtual bool Exists(const std::string& host_path, bool* is_dir) = 0;
  // The entry names of directory `host_dir` in any order, without "." and
  // "..". False when the directory cannot be listed.
  virtual bool List(const std::string& host_dir, std::vector<std::string>* names) = 0;
  // The directory entry name `entry` read in the character set the host
  // names files in, as code page 437 bytes (each character its byte, or the
  // byte typed text would give it: FoldCharToCp437); nullopt when it does
  // not read in that character set or holds a character without such a
  // byte (a combining accent among them). By default nullopt: names are
  // only their bytes.
  virtual std::optional<std::string> EntryAsCp437(std::string_view /*entry*/) {
    return std::nullopt;
  }
};

struct ResolvedName {
  // kOk: every component was found; host_path is the existing entry.
  // kFileNotFound: all but the last component were found as directories and
  //   the last was not; host_path is where it would be created (the last
  //   component as given, inside the resolved parent). Also for an empty name
  //   (host_path empty then).
  // kPathNotFound: a component before the last is missing or not a
  //   directory; host_path is empty.
  DosError error = kOk;
  std::string host_path;
  // With kOk: whether the entry is a directory.
  bool is_dir = false;
};

ResolvedName ResolveDosName(std::string_view name, const std::string& current_dir,
                            NameLookup& lookup);

// ResolveDosName's answer for a name whose components but the last exist
// as spelt, as the directory `dir` (their host path), and whose last,
// `component`, does not: the walk would find each of those directories as
// spelt and then search `dir` for `component` in another letter case, as
// this does with one listing of `dir`.
ResolvedName ResolveInDirectory(const std::string& dir, std::string_view component,
                                NameLookup& lookup);

// The host path `name` resolves to, for reports: the part of it that
// resolves (as ResolveDosName resolves it), followed by the rest of its
// components as given, joined by "/" (a missing file in a missing directory
// still names both). Absolute, as `current_dir` is.
std::string DosNameForReport(std::string_view name, const std::string& current_dir,
                             NameLookup& lookup);

// The entries of `names` (one directory's listing, any order) that the
// resolver takes for `component` when its exact spelling is not there, in
// the order it tries them: the case-blind matches of the bytes, sorted,
// then the names read in the host's character set spelt as `component`,
// then those equal to it ignoring DOS letter case (an entry may come more
// than once).
std::vector<std::string> CaseBlindMatches(std::span<const std::string> names,
                                          std::string_view component, NameLookup& lookup);

// The entry of a listing that the resolver takes for `component`: its
// exact spelling, else the first of CaseBlindMatches; nullopt when none.
// Only the names are asked, never the host: a listed entry counts whatever
// it is (a link that points nowhere too), as it did when it was listed.
std::optional<std::string> ListedEntryFor(std::span<const std::string> names,
                                          std::string_view component, NameLookup& lookup);

// The entry name `name` gives in the directory `dir` (a directory as given
// to Env::ListDirectory): "12.MSG" for "MSGBASE\12.MSG" in "MSGBASE\" or
// "MSGBASE", and for "12.MSG" in "" (the current directory); nullopt when
// `name` is not `dir` followed by one component ("." and ".." are none),
// or holds a NUL or a ":" (a drive letter there names another directory).
std::optional<std::string_view> EntryNameIn(std::string_view dir, std::string_view name);

// True when `a` and `b` are equal with ASCII letters compared case-blind
// (bytes above 127 compare exactly).
bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b);

// Host path helpers for absolute "/"-separated paths.
// "/a" + "b" = "/a/b"; "/" + "b" = "/b".
std::string JoinHostPath(std::string_view dir, std::string_view entry);
// "/a/b" -> "/a"; "/a" -> "/"; "/" -> "/".
std::string HostParent(std::string_view host_path);
// "/a/b" -> "b"; "/" -> "".
std::string_view HostBaseName(std::string_view host_path);

}  // namespace platform

#endif  // VOCERAL_PLATFORM_DOS_NAMES_H_
