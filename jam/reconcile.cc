#include "jam/reconcile.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "jam/records.h"
#include "platform/byte_order.h"
#include "platform/dos_names.h"
#include "posting/file_steps.h"

namespace jam {

namespace {

using platform::DosError;
using platform::kOk;
using posting::JournalEntry;
using posting::Reconciliation;
using Outcome = posting::Reconciliation::Outcome;

enum FileIndex : std::size_t { kHdr, kTxt, kIdx };

constexpr std::uint32_t kUnusedHeaderOffset = 0xFFFFFFFF;
constexpr std::size_t kAttributeAt = 52;      // in a message header
constexpr std::size_t kModCounterAt = 8;      // in the fixed header
constexpr std::size_t kActiveMsgsAt = 12;     // in the fixed header
constexpr std::size_t kBaseMsgNumAt = 20;     // in the fixed header
constexpr std::size_t kMessageNumberAt = 48;  // in a message header
// No toss after a kill adds more: an index that grew further is not one
// this reconciliation knows (it keeps the journal).
constexpr std::uint64_t kMostRecordsAfter = 65536;

// Thrown by a failed read or write: the journal is kept, with its reason.
struct StepFailed {
  platform::Failure reason;
};

// The journal's entries as our update wrote them (post_msg.cc).
struct OurUpdate {
  const JournalEntry* text = nullptr;
  const JournalEntry* header = nullptr;
  const JournalEntry* index = nullptr;
  const JournalEntry* fixed = nullptr;
};

bool HasSignature(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= kSignature.size() &&
         std::equal(kSignature.begin(), kSignature.end(), bytes.begin());
}

class AreaReconciliation {
 public:
  AreaReconciliation(const posting::Journal& journal, bool record_committed,
                     posting::OpenFiles& files)
      : journal_(journal), record_committed_(record_committed), files_(files) {}

  Reconciliation Run() {
    try {
      return Reconcile();
    } catch (const StepFailed& failed) {
      made_.outcome = Outcome::kNotReconciled;
      made_.reason = failed.reason;
      return made_;
    }
  }

 private:
  Reconciliation Reconcile() {
    std::string why;
    if (!Shape(&why))
      return NotReconciled(kHdr,
                           "el diario no describe una publicacion en esta "
                           "area JAM (" +
                               why + "); se conserva");
    const std::vector<std::uint8_t> fixed = Read(kHdr, 0, BaseHeader::kSize);
    const std::span<const std::uint8_t> old_fixed(update_.fixed->old_bytes);
    if (!HasSignature(fixed) ||
        platform::GetU32(fixed, kBaseMsgNumAt) != platform::GetU32(old_fixed, kBaseMsgNumAt)) {
      return NotReconciled(kHdr,
                           "la cabecera fija ya no es la de esta area (otro programa la "
                           "reescribio o la empaqueto); se conserva");
    }
    const HeaderState header = FindHeader();
    // Our index record, when our header is there: the same bytes over
    // another program's header are that program's record (the same
    // recipient at the same place).
    const bool indexed =
        header != HeaderState::kOther && Holds(kIdx, *update_.index, update_.index->new_bytes);
    const std::uint64_t others = OthersCountedAfter(
        update_.index->offset + (indexed ? IndexRecord::kSize : 0), header != HeaderState::kOther);
    const std::uint32_t before = platform::GetU32(old_fixed, kActiveMsgsAt);
    const std::uint32_t active = platform::GetU32(fixed, kActiveMsgsAt);
    const bool counted = active == before + others + 1;
    const bool uncounted = active == before + others;
    made_.lines.push_back(std::string("Reconcile: our header ") +
                          (header == HeaderState::kOurs     ? "in place"
                           : header == HeaderState::kMarked ? "in place, marked deleted"
                                                            : "not in place") +
                          ", " + (indexed ? "indexed" : "not indexed") + ", " +
                          std::to_string(others) +
                          " message(s) of another program after it, ActiveMsgs " +
                          std::to_string(active) + " (" + std::to_string(before) + " before)");

    if (header == HeaderState::kOurs && indexed && !uncounted) {
      if (!counted) {
        made_.lines.emplace_back(record_committed_
                                     ? "ActiveMsgs left as found: the posting was committed"
                                     : "ActiveMsgs left as found: it fits neither count");
      }
      made_.outcome = Outcome::kPostingKept;
      return made_;
    }
    if (header == HeaderState::kOurs) MarkDeleted();
    if (counted || header == HeaderState::kOurs) WriteCounts(fixed, counted ? active - 1 : active);
    made_.outcome = header == HeaderState::kOther && !counted ? Outcome::kNothingLeft
                                                              : Outcome::kPostingNeutralised;
    return made_;
  }

  enum class HeaderState { kOurs, kMarked, kOther };

  // Whether the entries are our update's: the text, the header and the
  // index record appended, the fixed header rewritten with ActiveMsgs one
  // higher and the base number kept, the index record pointing at the
  // header, and the header numbered after the index records before it.
  bool Shape(std::string* why) {
    for (const JournalEntry& entry : journal_.entries) {
      const std::size_t file = FileOf(entry);
      const bool append = entry.offset == entry.length && entry.old_bytes.empty();
      if (file == kTxt && append && update_.text == nullptr) {
        update_.text = &entry;
      } else if (file == kHdr && append && update_.header == nullptr) {
        update_.header = &entry;
      } else if (file == kIdx && append && update_.index == nullptr) {
        update_.index = &entry;
      } else if (file == kHdr && entry.offset == 0 && update_.fixed == nullptr) {
        update_.fixed = &entry;
      } else {
        *why = "un tramo de " + entry.file + " que una publicacion no escribe";
        return false;
      }
    }
    if (update_.text == nullptr || update_.header == nullptr || update_.index == nullptr ||
        update_.fixed == nullptr) {
      *why = "le falta un tramo";
      return false;
    }
    const std::span<const std::uint8_t> old_fixed(update_.fixed->old_bytes);
    const std::span<const std::uint8_t> new_fixed(update_.fixed->new_bytes);
    const std::span<const std::uint8_t> header(update_.header->new_bytes);
    const std::span<const std::uint8_t> index(update_.index->new_bytes);
    if (old_fixed.size() != BaseHeader::kSize || new_fixed.size() != BaseHeader::kSize ||
        !HasSignature(old_fixed) || !HasSignature(new_fixed) ||
        platform::GetU32(new_fixed, kActiveMsgsAt) !=
            platform::GetU32(old_fixed, kActiveMsgsAt) + 1 ||
        platform::GetU32(new_fixed, kBaseMsgNumAt) != platform::GetU32(old_fixed, kBaseMsgNumAt)) {
      *why = "la cabecera fija";
      return false;
    }
    if (header.size() < MessageHeader::kSize || !HasSignature(header) ||
        update_.header->offset < BaseHeader::kSize || index.size() != IndexRecord::kSize ||
        update_.index->offset % IndexRecord::kSize != 0 ||
        platform::GetU32(index, 4) != update_.header->offset ||
        platform::GetU32(header, kMessageNumberAt) !=
            std::uint64_t{platform::GetU32(old_fixed, kBaseMsgNumAt)} +
                update_.index->offset / IndexRecord::kSize) {
      *why = "la cabecera del mensaje o su registro de indice";
      return false;
    }
    return true;
  }

  std::size_t FileOf(const JournalEntry& entry) const {
    for (std::size_t i = 0; i < files_.size(); ++i) {
      if (platform::EqualIgnoringAsciiCase(files_.spec(i).entry_name, entry.file)) return i;
    }
    return files_.size();
  }

  std::uint64_t Size(std::size_t i) {
    std::uint64_t size = 0;
    Check(files_[i].Size(&size), i, "medir");
    return size;
  }

  std::vector<std::uint8_t> Read(std::size_t i, std::uint64_t offset, std::size_t n) {
    std::vector<std::uint8_t> bytes;
    Check(posting::ReadExactlyAt(files_[i], offset, n, &bytes), i, "leer");
    return bytes;
  }

  void Write(std::size_t i, std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    Check(posting::WriteExactlyAt(files_[i], offset, bytes), i, "escribir");
    Check(files_[i].Sync(), i, "sincronizar");
  }

  void Check(DosError error, std::size_t i, const char* operation) {
    if (error == kOk) return;
    made_.lines.push_back("Error " + platform::DosNumberText(error) + " Reconciling " +
                          files_.spec(i).trace_name);
    throw StepFailed{{error, operation, files_.HostPath(i),
                      "no se pudo conciliar la base con lo que otro programa escribio; se "
                      "conserva el diario"}};
  }

  Reconciliation NotReconciled(std::size_t i, std::string detail) {
    made_.lines.push_back("Reconcile: " + detail);
    made_.outcome = Outcome::kNotReconciled;
    made_.reason = {platform::kInvalidData, "conciliar la base", files_.HostPath(i),
                    std::move(detail)};
    return made_;
  }

  // Whether file `i` holds `bytes` where `entry` wrote them.
  bool Holds(std::size_t i, const JournalEntry& entry, std::span<const std::uint8_t> bytes) {
    if (Size(i) < entry.offset + bytes.size()) return false;
    const std::vector<std::uint8_t> now = Read(i, entry.offset, bytes.size());
    return std::equal(now.begin(), now.end(), bytes.begin());
  }

  std::vector<std::uint8_t> MarkedHeader() const {
    std::vector<std::uint8_t> marked = update_.header->new_bytes;
    const std::span<std::uint8_t> bytes(marked);
    platform::PutU32(bytes, kAttributeAt, platform::GetU32(bytes, kAttributeAt) | kMsgDeleted);
    return marked;
  }

  HeaderState FindHeader() {
    if (Holds(kHdr, *update_.header, update_.header->new_bytes)) return HeaderState::kOurs;
    if (Holds(kHdr, *update_.header, MarkedHeader())) return HeaderState::kMarked;
    return HeaderState::kOther;
  }

  // The messages not deleted whose index records follow `from` in the
  // .JDX file (other than ours).
  std::uint64_t OthersCountedAfter(std::uint64_t from, bool ours_in_place) {
    const std::uint64_t idx_size = Size(kIdx);
    const std::uint64_t hdr_size = Size(kHdr);
    if (idx_size <= from) return 0;
    const std::uint64_t records = (idx_size - from) / IndexRecord::kSize;
    if (records > kMostRecordsAfter) {
      made_.lines.push_back("Reconcile: " + std::to_string(records) +
                            " index records after ours, more than a toss adds");
      throw StepFailed{{platform::kInvalidData, "conciliar la base", files_.HostPath(kIdx),
                        "el indice crecio mas de lo que anade otro programa; se conserva el "
                        "diario"}};
    }
    const std::vector<std::uint8_t> index =
        Read(kIdx, from, static_cast<std::size_t>(records * IndexRecord::kSize));
    std::uint64_t counted = 0;
    for (std::uint64_t r = 0; r < records; ++r) {
      const std::uint32_t at =
          platform::GetU32(index, static_cast<std::size_t>(r * IndexRecord::kSize + 4));
      // A record at our header, where it is in place (a damaged index), is
      // not another program's message, and counting it would change once
      // our header is marked.
      if (at == kUnusedHeaderOffset || at < BaseHeader::kSize ||
          std::uint64_t{at} + MessageHeader::kSize > hdr_size ||
          (ours_in_place && at == update_.header->offset)) {
        continue;
      }
      const std::vector<std::uint8_t> header = Read(kHdr, at, MessageHeader::kSize);
      if (HasSignature(header) && (platform::GetU32(header, kAttributeAt) & kMsgDeleted) == 0) {
        ++counted;
      }
    }
    return counted;
  }

  void MarkDeleted() {
    made_.lines.emplace_back("Marking Header Deleted");
    std::array<std::uint8_t, 4> attribute{};
    platform::PutU32(attribute, 0, platform::GetU32(MarkedHeader(), kAttributeAt));
    Write(kHdr, update_.header->offset + kAttributeAt, attribute);
  }

  // ModCounter raised (wrapping) and ActiveMsgs set, in the fixed header as
  // found.
  void WriteCounts(std::span<const std::uint8_t> fixed, std::uint32_t active) {
    made_.lines.push_back("Writing Fixed Header, ActiveMsgs " + std::to_string(active));
    std::array<std::uint8_t, 8> counts{};
    platform::PutU32(counts, 0, platform::GetU32(fixed, kModCounterAt) + 1);
    platform::PutU32(counts, 4, active);
    Write(kHdr, kModCounterAt, counts);
  }

  const posting::Journal& journal_;
  bool record_committed_;
  posting::OpenFiles& files_;
  OurUpdate update_;
  Reconciliation made_;
};

}  // namespace

posting::Reconciliation ReconcileArea(const posting::Journal& journal, bool record_committed,
                                      posting::OpenFiles& files) {
  return AreaReconciliation(journal, record_committed, files).Run();
}

}  // namespace jam
