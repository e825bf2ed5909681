#include "posting/journal.h"

#include <algorithm>
#include <array>

#include "platform/crc32.h"

namespace posting {

namespace {

constexpr std::array<std::uint8_t, 8> kMagic = {'V', 'O', 'C', 'J', 'R', 'N', 'L', 26};
constexpr std::uint8_t kFileRange = 1;
constexpr std::uint8_t kRecord = 2;
constexpr std::size_t kHeaderBytes = 20;
constexpr std::size_t kLengthOffset = 12;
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
  std::span<const std::uint8_t> Take(std::uint64_t n) {
    if (!Has(n)) return {};
    const auto run = bytes_.subspan(at_, static_cast<std::size_t>(n));
    at_ += static_cast<std::size_t>(n);
    return run;
  }
  bool ok() const { return ok_; }
  bool at_end() const { return at_ == bytes_.size(); }

 private:
  bool Has(std::uint64_t n) {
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
  PutLe(out, kJournalVersion, 4);
  PutLe(out, 0, 4);  // the total length, filled in below
  PutLe(out, journal.entries.size() + (journal.record ? 1 : 0), 4);
  for (const JournalEntry& entry : journal.entries) {
    out.push_back(kFileRange);
    PutLe(out, entry.file.size(), 2);
    out.insert(out.end(), entry.file.begin(), entry.file.end());
    PutLe(out, entry.length, 8);
    PutLe(out, entry.offset, 8);
    PutLe(out, entry.old_bytes.size(), 4);
    PutLe(out, entry.new_bytes.size(), 4);
    out.insert(out.end(), entry.old_bytes.begin(), entry.old_bytes.end());
    out.insert(out.end(), entry.new_bytes.begin(), entry.new_bytes.end());
  }
  if (journal.record) {
    out.push_back(kRecord);
    PutLe(out, journal.record->host_path.size(), 2);
    out.insert(out.end(), journal.record->host_path.begin(), journal.record->host_path.end());
    PutLe(out, journal.record->bytes.size(), 4);
    out.insert(out.end(), journal.record->bytes.begin(), journal.record->bytes.end());
  }
  const std::size_t total = out.size() + kChecksumBytes;
  for (std::size_t i = 0; i < 4; ++i) {
    out[kLengthOffset + i] = static_cast<std::uint8_t>(total >> (8 * i));
  }
  PutLe(out, platform::Crc32(0, out), 4);
  return out;
}

JournalForm DecodeJournal(std::span<const std::uint8_t> bytes, Journal* journal,
                          std::uint32_t* version) {
  if (bytes.size() < kHeaderBytes + kChecksumBytes || bytes.size() > kMaxJournalBytes) {
    return JournalForm::kIncomplete;
  }
  const auto body = bytes.first(bytes.size() - kChecksumBytes);
  Reader checksum(bytes.last(kChecksumBytes));
  if (checksum.Le(4) != platform::Crc32(0, body)) return JournalForm::kIncomplete;

  Reader in(body);
  const auto magic = in.Take(kMagic.size());
  if (!std::equal(magic.begin(), magic.end(), kMagic.begin(), kMagic.end())) {
    return JournalForm::kIncomplete;
  }
  const auto found_version = static_cast<std::uint32_t>(in.Le(4));
  if (in.Le(4) != bytes.size()) return JournalForm::kIncomplete;
  if (version != nullptr) *version = found_version;
  if (found_version != kJournalVersion) return JournalForm::kOtherVersion;

  Journal decoded;
  const std::uint64_t count = in.Le(4);
  for (std::uint64_t n = 0; n < count && in.ok(); ++n) {
    const std::uint64_t kind = in.Le(1);
    if (kind == kRecord && !decoded.record) {
      JournalRecord record;
      const auto path = in.Take(in.Le(2));
      record.host_path.assign(path.begin(), path.end());
      const auto content = in.Take(in.Le(4));
      record.bytes.assign(content.begin(), content.end());
      decoded.record = std::move(record);
      continue;
    }
    // Ranges come before the record.
    if (kind != kFileRange || decoded.record) return JournalForm::kIncomplete;
    JournalEntry entry;
    const auto name = in.Take(in.Le(2));
    entry.file.assign(name.begin(), name.end());
    entry.length = in.Le(8);
    entry.offset = in.Le(8);
    const std::uint64_t old_count = in.Le(4);
    const std::uint64_t new_count = in.Le(4);
    const auto old_bytes = in.Take(old_count);
    const auto new_bytes = in.Take(new_count);
    if (!in.ok()) return JournalForm::kIncomplete;
    if (entry.offset > entry.length ||
        old_count != std::min(entry.length - entry.offset, new_count)) {
      return JournalForm::kIncomplete;
    }
    entry.old_bytes.assign(old_bytes.begin(), old_bytes.end());
    entry.new_bytes.assign(new_bytes.begin(), new_bytes.end());
    decoded.entries.push_back(std::move(entry));
  }
  if (!in.ok() || !in.at_end()) return JournalForm::kIncomplete;
  *journal = std::move(decoded);
  return JournalForm::kValid;
}

bool TailIsThisUpdates(const JournalEntry& entry, std::span<const std::uint8_t> tail) {
  for (std::size_t i = 0; i < tail.size(); ++i) {
    const std::uint8_t b = tail[i];
    const bool written = i < entry.new_bytes.size() && b == entry.new_bytes[i];
    const bool old = i < entry.old_bytes.size() && b == entry.old_bytes[i];
    const bool unlanded = entry.offset + i >= entry.length && b == 0;
    if (!written && !old && !unlanded) return false;
  }
  return true;
}

}  // namespace posting
