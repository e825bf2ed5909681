#include "hudson/journal.h"

#include <algorithm>

#include "platform/crc32.h"

namespace hudson {

namespace {

constexpr std::array<std::uint8_t, 8> kMagic = {'V', 'O', 'C', 'J', 'R', 'N', 'L', 26};
constexpr std::uint32_t kVersion = 1;
constexpr std::size_t kFixedPart = 16 + 2 * MsgInfoRecord::kSize;
constexpr std::size_t kEntryHeader = 8 + 4 + 4;
constexpr std::size_t kChecksumBytes = 4;

void PutLe(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Reads little-endian numbers and byte runs from a span; any read past its
// end marks the reader failed and yields zeros.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint64_t Le(int bytes) {
    if (!Has(static_cast<std::size_t>(bytes))) return 0;
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) value |= std::uint64_t{bytes_[at_ + i]} << (8 * i);
    at_ += static_cast<std::size_t>(bytes);
    return value;
  }
  std::span<const std::uint8_t> Take(std::size_t n) {
    if (!Has(n)) return {};
    const auto run = bytes_.subspan(at_, n);
    at_ += n;
    return run;
  }
  bool ok() const { return ok_; }
  std::size_t at() const { return at_; }

 private:
  bool Has(std::size_t n) {
    if (bytes_.size() - at_ < n) ok_ = false;
    return ok_;
  }
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

}  // namespace

std::vector<std::uint8_t> EncodeJournal(const Journal& journal) {
  std::vector<std::uint8_t> out(kMagic.begin(), kMagic.end());
  PutLe(out, kVersion, 4);
  PutLe(out, 0, 4);  // the total length, filled in below
  out.insert(out.end(), journal.old_info.begin(), journal.old_info.end());
  out.insert(out.end(), journal.new_info.begin(), journal.new_info.end());
  for (const JournalAppend& entry : journal.appends) {
    PutLe(out, entry.length, 8);
    PutLe(out, entry.fragment.size(), 4);
    PutLe(out, entry.bytes.size(), 4);
    out.insert(out.end(), entry.fragment.begin(), entry.fragment.end());
    out.insert(out.end(), entry.bytes.begin(), entry.bytes.end());
  }
  const std::size_t total = out.size() + kChecksumBytes;
  for (int i = 0; i < 4; ++i)
    out[12 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(total >> (8 * i));
  PutLe(out, platform::Crc32(0, out), 4);
  return out;
}

std::optional<Journal> DecodeJournal(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kFixedPart + 4 * kEntryHeader + kChecksumBytes ||
      bytes.size() > kMaxJournalBytes) {
    return std::nullopt;
  }
  const auto body = bytes.first(bytes.size() - kChecksumBytes);
  Reader checksum(bytes.last(kChecksumBytes));
  if (checksum.Le(4) != platform::Crc32(0, body)) return std::nullopt;

  Reader in(body);
  const auto magic = in.Take(kMagic.size());
  if (!std::equal(magic.begin(), magic.end(), kMagic.begin(), kMagic.end())) return std::nullopt;
  if (in.Le(4) != kVersion || in.Le(4) != bytes.size()) return std::nullopt;
  Journal journal;
  const auto old_info = in.Take(MsgInfoRecord::kSize);
  const auto new_info = in.Take(MsgInfoRecord::kSize);
  if (!in.ok()) return std::nullopt;
  std::copy(old_info.begin(), old_info.end(), journal.old_info.begin());
  std::copy(new_info.begin(), new_info.end(), journal.new_info.begin());
  for (std::size_t i = 0; i < journal.appends.size(); ++i) {
    JournalAppend& entry = journal.appends[i];
    entry.length = in.Le(8);
    const std::uint64_t fragment = in.Le(4);
    const std::uint64_t appended = in.Le(4);
    if (fragment != entry.length % kJournalRecordSizes[i]) return std::nullopt;
    const auto fragment_bytes = in.Take(static_cast<std::size_t>(fragment));
    const auto appended_bytes = in.Take(static_cast<std::size_t>(appended));
    if (!in.ok()) return std::nullopt;
    entry.fragment.assign(fragment_bytes.begin(), fragment_bytes.end());
    entry.bytes.assign(appended_bytes.begin(), appended_bytes.end());
  }
  if (in.at() != body.size()) return std::nullopt;
  return journal;
}

bool TailIsThisUpdates(const JournalAppend& entry, std::span<const std::uint8_t> tail) {
  if (tail.size() < entry.fragment.size()) return false;  // shorter than before
  if (tail.size() > std::max(entry.fragment.size(), entry.bytes.size())) return false;
  for (std::size_t i = 0; i < tail.size(); ++i) {
    const bool appended = i < entry.bytes.size() && tail[i] == entry.bytes[i];
    const bool old = i < entry.fragment.size() && tail[i] == entry.fragment[i];
    if (!appended && !old) return false;
  }
  return true;
}

}  // namespace hudson
