#include "msg/dump/base_dump.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "msg/records.h"
#include "platform/dos_names.h"
#include "posting/journal_recovery.h"

namespace msg {

namespace {

using posting::ListingErrorText;
using posting::Shown;

std::string Num(std::uint64_t value) { return std::to_string(value); }

std::string Address(std::uint16_t zone, std::uint16_t net, std::uint16_t node,
                    std::uint16_t point) {
  return Num(zone) + ":" + Num(net) + "/" + Num(node) + "." + Num(point);
}

// One message file: its header and text appended to *out, its faults to
// *faults.
void ListMessage(platform::Env& env, const std::string& path, const std::string& name,
                 std::string* out, std::vector<std::string>* faults) {
  const auto fault = [&](const std::string& why) {
    faults->push_back(Shown(name) + ": " + why);
    *out += "  " + why + "\n";
  };
  *out += "Message " + Shown(name) + "\n";
  platform::EntryKind kind = platform::EntryKind::kOther;
  if (const platform::DosError error = env.GetOwnEntryKind(path, &kind); error != platform::kOk) {
    return fault(ListingErrorText(error));
  }
  if (kind != platform::EntryKind::kRegularFile) {
    return fault(kind == platform::EntryKind::kDirectory ? "a directory, not a message"
                                                         : "not a regular file");
  }
  std::unique_ptr<platform::File> file;
  std::uint64_t size = 0;
  platform::DosError error = env.Open(path, platform::kOpenReadOnly, &file);
  if (error == platform::kOk) error = file->Size(&size);
  std::vector<std::uint8_t> bytes(
      static_cast<std::size_t>(std::min<std::uint64_t>(size, kHeaderSize + kMaxTextBytes)));
  std::size_t got = 0;
  if (error == platform::kOk) error = file->Read(bytes, &got);
  if (file) static_cast<void>(file->Close());
  if (error != platform::kOk) return fault("cannot be read: " + ListingErrorText(error));
  bytes.resize(got);
  if (bytes.empty() && size == 0) {
    // Not a message, and no fault of the area: tossers skip it.
    *out += "  empty: no message (a posting run cut short right after its claim leaves one)\n";
    return;
  }
  if (bytes.size() < kHeaderSize) {
    return fault(Num(bytes.size()) + " bytes, shorter than the 190-byte header");
  }
  const Header h =
      Header::Decode(std::span<const std::uint8_t, kHeaderSize>(bytes.data(), kHeaderSize));
  *out += "  From    : \"" + Shown(h.from) + "\" " +
          Address(h.orig_zone, h.orig_net, h.orig_node, h.orig_point) + "\n";
  *out += "  To      : \"" + Shown(h.to) + "\" " +
          Address(h.dest_zone, h.dest_net, h.dest_node, h.dest_point) + "\n";
  *out += "  Subject : \"" + Shown(h.subject) + "\"\n";
  *out += "  Date    : \"" + Shown(h.date_time) + "\"\n";
  *out += "  Attr    : " + Num(h.attribute) + ((h.attribute & kAttrLocal) != 0 ? " LOCAL" : "") +
          ((h.attribute & kAttrSent) != 0 ? " SENT" : "") +
          ((h.attribute & kAttrPrivate) != 0 ? " PRIVATE" : "") + "\n";
  *out += "  Read " + Num(h.times_read) + ", cost " + Num(h.cost) + ", reply to " +
          Num(h.reply_to) + ", next reply " + Num(h.next_reply) + "\n";
  const std::string_view all(reinterpret_cast<const char*>(bytes.data()) + kHeaderSize,
                             bytes.size() - kHeaderSize);
  const std::size_t nul = all.find('\0');
  const std::string_view text = all.substr(0, nul);
  std::string kludges;
  std::string body;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\r', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    if (!line.empty() && line.front() == '\x01') {
      kludges += "  Kludge  : " + Shown(line.substr(1)) + "\n";
    } else {
      body += std::string(line) + "\r";
    }
    at = end + 1;
  }
  *out += kludges;
  *out += "  Text    :\n    | " + Shown(body, true) + "\n";
  if (nul == std::string_view::npos) {
    fault(size > bytes.size() ? "text longer than " + Num(kMaxTextBytes) + " bytes (not shown)"
                              : "text without its closing NUL");
  }
}

// The journal `name` (N.MJN) and what the next posting run does with it,
// read-only, its message file as the recovery's one target.
std::string JournalLine(platform::Env& env, const std::string& dir, const std::string& name,
                        const std::vector<std::string>& names) {
  const std::optional<std::uint32_t> number = JournalNumber(name);
  std::string message;
  std::unique_ptr<platform::File> file;
  for (const std::string& candidate : names) {
    if (MessageNumber(candidate) == number && candidate.size() == name.size() &&
        env.Open(dir + candidate, platform::kOpenReadOnly, &file) == platform::kOk) {
      message = candidate;
      break;
    }
  }
  std::vector<posting::JournalTarget> targets;
  if (file) targets.push_back({message, message, file.get()});
  const posting::JournalExamination ex = posting::ExamineJournal(env, dir + name, targets, true);
  if (file) static_cast<void>(file->Close());
  return "Journal: " + Shown(name) + " beside it: " + Shown(posting::JournalVerdictText(ex)) + "\n";
}

}  // namespace

bool DumpArea(platform::Env& env, std::string_view base_dir, std::string* out) {
  const std::string dir = AreaDirectory(base_dir);
  std::vector<std::string> names;
  if (const platform::DosError error = env.ListDirectory(dir, &names); error != platform::kOk) {
    throw posting::ListingError("cannot list " + Shown(env.HostPath(dir.empty() ? "." : dir)) +
                                ": " + ListingErrorText(error));
  }
  std::sort(names.begin(), names.end());
  std::multimap<std::uint32_t, std::string> messages;
  for (const std::string& name : names) {
    if (const std::optional<std::uint32_t> number = MessageNumber(name)) {
      messages.emplace(*number, name);
    }
  }
  std::string listing = "*.MSG area " + Shown(env.HostPath(dir.empty() ? "." : dir)) + ": " +
                        Num(messages.size()) + " messages\n";
  std::vector<std::string> faults;
  for (const auto& [number, name] : messages) ListMessage(env, dir + name, name, &listing, &faults);
  for (const std::string& name : names) {
    if (JournalNumber(name)) listing += JournalLine(env, dir, name, names);
  }
  if (faults.empty()) {
    listing += "Consistent.\n";
  } else {
    listing += "Not consistent:\n";
    for (const std::string& fault : faults) listing += "  " + fault + "\n";
  }
  *out += listing;
  return faults.empty();
}

}  // namespace msg
