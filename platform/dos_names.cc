#include "platform/dos_names.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "platform/cp437.h"

namespace platform {
namespace {

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Splits `name` at "\" and "/", dropping empty components.
std::vector<std::string_view> SplitComponents(std::string_view name) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || IsSeparator(name[i])) {
      if (i > start) parts.push_back(name.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// A current directory in canonical form: absolute, no trailing "/" (except
// the root itself).
std::string CanonicalDirectory(const std::string& dir) {
  std::string out = dir.empty() || dir[0] != '/' ? "/" + dir : dir;
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

// True when code page 437 names `a` and `b` are equal ignoring letter case
// as DOS upper-cases them.
bool EqualIgnoringDosCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Cp437UpperCase(static_cast<std::uint8_t>(a[i])) !=
        Cp437UpperCase(static_cast<std::uint8_t>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Finds `component` among `names`, the listing of directory `dir`: the
// first of CaseBlindMatches that exists. Returns false when there is none.
bool FindCaseBlindIn(std::span<const std::string> names, const std::string& dir,
                     std::string_view component, NameLookup& lookup, std::string* found_path,
                     bool* is_dir) {
  for (const std::string& entry : CaseBlindMatches(names, component, lookup)) {
    const std::string path = JoinHostPath(dir, entry);
    if (!lookup.Exists(path, is_dir)) continue;
    *found_path = path;
    return true;
  }
  return false;
}

// Finds `component` in directory `dir`: exact spelling first, else the
// sorted-first case-blind match. Returns false when neither exists.
bool FindEntry(const std::string& dir, std::string_view component, NameLookup& lookup,
               std::string* found_path, bool* is_dir) {
  const std::string exact = JoinHostPath(dir, component);
  if (lookup.Exists(exact, is_dir)) {
    *found_path = exact;
    return true;
  }
  std::vector<std::string> names;
  return lookup.List(dir, &names) &&
         FindCaseBlindIn(names, dir, component, lookup, found_path, is_dir);
}

}  // namespace

std::vector<std::string> CaseBlindMatches(std::span<const std::string> names,
                                          std::string_view component, NameLookup& lookup) {
  // Each group in byte-wise order: the matches sorted, as the resolver
  // takes the first of the sorted listing.
  std::vector<std::string> bytes;
  std::vector<std::string> spelt;  // read in the host's character set, spelt alike
  std::vector<std::string> any_case;
  for (const std::string& entry : names) {
    if (EqualIgnoringAsciiCase(entry, component)) bytes.push_back(entry);
    if (const std::optional<std::string> cp437 = lookup.EntryAsCp437(entry)) {
      if (*cp437 == component) spelt.push_back(entry);
      if (EqualIgnoringDosCase(*cp437, component)) any_case.push_back(entry);
    }
  }
  std::vector<std::string> matches;
  for (std::vector<std::string>* group : {&bytes, &spelt, &any_case}) {
    std::sort(group->begin(), group->end());
    matches.insert(matches.end(), std::make_move_iterator(group->begin()),
                   std::make_move_iterator(group->end()));
  }
  return matches;
}

std::optional<std::string> ListedEntryFor(std::span<const std::string> names,
                                          std::string_view component, NameLookup& lookup) {
  if (std::find(names.begin(), names.end(), component) != names.end()) {
    return std::string(component);
  }
  std::vector<std::string> matches = CaseBlindMatches(names, component, lookup);
  if (matches.empty()) return std::nullopt;
  return std::move(matches.front());
}

std::optional<std::string_view> EntryNameIn(std::string_view dir, std::string_view name) {
  if (name.find('\0') != std::string_view::npos || !name.starts_with(dir)) return std::nullopt;
  std::string_view entry = name.substr(dir.size());
  if (!dir.empty() && !IsSeparator(dir.back())) {
    if (entry.empty() || !IsSeparator(entry.front())) return std::nullopt;
    entry.remove_prefix(1);
  }
  // A ":" may be a drive letter's, which names another directory.
  if (entry.empty() || entry == "." || entry == ".." || entry.find(':') != std::string_view::npos ||
      std::any_of(entry.begin(), entry.end(), IsSeparator)) {
    return std::nullopt;
  }
  return entry;
}

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

std::string JoinHostPath(std::string_view dir, std::string_view entry) {
  std::string out(dir);
  if (out.empty() || out.back() != '/') out.push_back('/');
  out.append(entry);
  return out;
}

std::string HostParent(std::string_view host_path) {
  while (host_path.size() > 1 && host_path.back() == '/') host_path.remove_suffix(1);
  const std::size_t slash = host_path.rfind('/');
  if (slash == std::string_view::npos || slash == 0) return "/";
  return std::string(host_path.substr(0, slash));
}

std::string_view HostBaseName(std::string_view host_path) {
  while (!host_path.empty() && host_path.back() == '/') host_path.remove_suffix(1);
  const std::size_t slash = host_path.rfind('/');
  return slash == std::string_view::npos ? host_path : host_path.substr(slash + 1);
}

namespace {

// How far a name resolves: `path` is the host path of every component before
// `stopped` (all of them when `stopped` is parts.size()), `is_dir` whether
// that is a directory. A walk stops at the first component that is missing,
// or that is not a directory with more components after it.
struct Walk {
  std::vector<std::string_view> parts;
  std::size_t stopped = 0;
  std::string path;
  bool is_dir = true;
};

Walk WalkDosName(std::string_view name, const std::string& current_dir, NameLookup& lookup) {
  Walk walk;
  walk.path =
      !name.empty() && IsSeparator(name[0]) ? std::string("/") : CanonicalDirectory(current_dir);
  walk.parts = SplitComponents(name);
  for (; walk.stopped < walk.parts.size(); ++walk.stopped) {
    const std::string_view part = walk.parts[walk.stopped];
    if (!walk.is_dir) break;  // a file with components after it
    // Every directory reached so far was found as a directory, so "." and
    // ".." can be applied to the path itself.
    if (part == "." || part == "..") {
      if (part == "..") walk.path = HostParent(walk.path);
      continue;
    }
    std::string found;
    bool found_is_dir = false;
    if (!FindEntry(walk.path, part, lookup, &found, &found_is_dir)) break;
    walk.path = std::move(found);
    walk.is_dir = found_is_dir;
  }
  return walk;
}

std::string_view CutAtNul(std::string_view name) { return name.substr(0, name.find('\0')); }

}  // namespace

ResolvedName ResolveDosName(std::string_view name, const std::string& current_dir,
                            NameLookup& lookup) {
  ResolvedName result;
  name = CutAtNul(name);
  if (name.empty()) {
    result.error = kFileNotFound;
    return result;
  }
  Walk walk = WalkDosName(name, current_dir, lookup);
  const std::size_t count = walk.parts.size();
  if (walk.stopped == count) {
    result.host_path = std::move(walk.path);
    result.is_dir = walk.is_dir;
  } else if (walk.stopped + 1 == count && walk.is_dir) {
    result.error = kFileNotFound;
    result.host_path = JoinHostPath(walk.path, walk.parts.back());
  } else {
    result.error = kPathNotFound;
  }
  return result;
}

ResolvedName ResolveInDirectory(const std::string& dir, std::string_view component,
                                NameLookup& lookup) {
  ResolvedName result;
  std::vector<std::string> names;
  if (lookup.List(dir, &names) &&
      FindCaseBlindIn(names, dir, component, lookup, &result.host_path, &result.is_dir)) {
    return result;
  }
  result.error = kFileNotFound;
  result.host_path = JoinHostPath(dir, component);
  return result;
}

std::string DosNameForReport(std::string_view name, const std::string& current_dir,
                             NameLookup& lookup) {
  Walk walk = WalkDosName(CutAtNul(name), current_dir, lookup);
  for (std::size_t i = walk.stopped; i < walk.parts.size(); ++i) {
    walk.path = JoinHostPath(walk.path, walk.parts[i]);
  }
  return walk.path;
}

}  // namespace platform
