#include "hudson/reconcile.h"

#include <algorithm>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "hudson/records.h"
#include "platform/dos_names.h"
#include "posting/base_update.h"
#include "posting/file_steps.h"

namespace hudson {

namespace {

using platform::DosError;
using platform::Failure;
using platform::kOk;
using posting::JournalEntry;
using posting::Reconciliation;
using Outcome = posting::Reconciliation::Outcome;
using Bytes = std::vector<std::uint8_t>;

enum FileIndex : std::size_t { kInfo, kIdx, kHdr, kTxt, kToIdx, kFileCount };

constexpr std::array<const char*, kFileCount> kTraceNames = {
    "MsgInfo.BBS", "MsgIdx.BBS", "MsgHdr.BBS", "MsgTxt.BBS", "MsgToIdx.BBS"};
constexpr std::array<std::size_t, kFileCount> kRecordSizes = {
    MsgInfoRecord::kSize, MsgIdxRecord::kSize, MsgHdrRecord::kSize, MsgTxtBlock::kSize,
    MsgToIdxRecord::kSize};
// The files of one record per message, in the order our update writes them.
constexpr std::array<FileIndex, 3> kParallel = {kIdx, kHdr, kToIdx};
// A base numbers at most 65535 messages: no parallel file of one holds more
// records (a larger one is not read).
constexpr std::uint64_t kMaxRecords = 65535;

constexpr char kUnreconcilable[] =
    "otro programa cambio la base de forma que no se puede conciliar con la publicacion "
    "interrumpida; se conserva el diario";
constexpr char kWhileReconciling[] =
    "al conciliar la base con la publicacion interrumpida; se conserva el diario";

template <typename Record>
Bytes Encoded(const Record& record) {
  std::array<std::uint8_t, Record::kSize> bytes{};
  record.Encode(bytes);
  return {bytes.begin(), bytes.end()};
}

// `bytes` holds at least one record.
template <typename Record>
Record Decoded(std::span<const std::uint8_t> bytes) {
  return Record::Decode(bytes.first<Record::kSize>());
}

// Our posting as its journal describes it: the counters before, the record
// n its three records were appended at, its number and board, and each
// parallel file's record of it, as written and as marked deleted.
struct Posting {
  MsgInfoRecord before;
  std::uint64_t record = 0;
  std::uint16_t number = 0;
  std::uint8_t board = 0;
  std::array<Bytes, kFileCount> live;
  std::array<Bytes, kFileCount> deleted;
  Bytes placeholder;  // the header inserted where ours is missing
};

// The journal's entry per file, when it has exactly one for each.
std::optional<std::array<const JournalEntry*, kFileCount>> EntriesPerFile(
    const posting::Journal& journal) {
  std::array<const JournalEntry*, kFileCount> entries{};
  if (journal.entries.size() != entries.size()) return std::nullopt;
  for (const JournalEntry& entry : journal.entries) {
    std::size_t i = 0;
    while (i < kFileCount && !platform::EqualIgnoringAsciiCase(entry.file, kBaseFileNames[i])) ++i;
    if (i == kFileCount || entries[i] != nullptr) return std::nullopt;
    entries[i] = &entry;
  }
  return entries;
}

// Our posting, when the journal has the shape of one posting's update of a
// Hudson base: MSGINFO.BBS's record rewritten at 0, an append at a record
// boundary of every other file (over at most the partial record at its end),
// the three parallel records at the same record number, carrying one
// number and board that the counters make the highest.
std::optional<Posting> PostingOf(const posting::Journal& journal) {
  const auto per_file = EntriesPerFile(journal);
  if (!per_file) return std::nullopt;
  const std::array<const JournalEntry*, kFileCount>& e = *per_file;
  if (e[kInfo]->offset != 0 || e[kInfo]->old_bytes.size() != MsgInfoRecord::kSize ||
      e[kInfo]->new_bytes.size() != MsgInfoRecord::kSize) {
    return std::nullopt;
  }
  for (const FileIndex i : {kIdx, kTxt, kHdr, kToIdx}) {
    const std::size_t size = kRecordSizes[i];
    const std::size_t written = e[i]->new_bytes.size();
    if (e[i]->offset % size != 0 || e[i]->offset > e[i]->length ||
        e[i]->length - e[i]->offset >= size || (i == kTxt ? written % size : written - size) != 0) {
      return std::nullopt;
    }
  }
  Posting p;
  p.record = e[kIdx]->offset / MsgIdxRecord::kSize;
  if (p.record > kMaxRecords || e[kHdr]->offset / MsgHdrRecord::kSize != p.record ||
      e[kToIdx]->offset / MsgToIdxRecord::kSize != p.record) {
    return std::nullopt;
  }
  p.before = Decoded<MsgInfoRecord>(e[kInfo]->old_bytes);
  const MsgInfoRecord after = Decoded<MsgInfoRecord>(e[kInfo]->new_bytes);
  MsgIdxRecord idx = Decoded<MsgIdxRecord>(e[kIdx]->new_bytes);
  MsgHdrRecord hdr = Decoded<MsgHdrRecord>(e[kHdr]->new_bytes);
  const MsgToIdxRecord to = Decoded<MsgToIdxRecord>(e[kToIdx]->new_bytes);
  if (idx.message_number != hdr.message_number || idx.board != hdr.board || hdr.board < 1 ||
      hdr.board > kBoardCount || hdr.message_number == 0 ||
      hdr.message_number == kDeletedIndexNumber || after.highest_message != hdr.message_number ||
      to.to_name != hdr.to_name || hdr.first_block != e[kTxt]->offset / MsgTxtBlock::kSize ||
      hdr.block_count != e[kTxt]->new_bytes.size() / MsgTxtBlock::kSize) {
    return std::nullopt;
  }
  p.number = hdr.message_number;
  p.board = hdr.board;
  for (const FileIndex i : kParallel) p.live[i] = e[i]->new_bytes;
  idx.message_number = kDeletedIndexNumber;
  p.deleted[kIdx] = Encoded(idx);
  hdr.message_attributes |= kAttributeDeleted;
  p.deleted[kHdr] = Encoded(hdr);
  hdr.block_count = 0;
  p.placeholder = Encoded(hdr);
  MsgToIdxRecord deleted_to;
  deleted_to.to_name.Assign(kDeletedRecipient);
  p.deleted[kToIdx] = Encoded(deleted_to);
  return p;
}

// What a parallel file holds at record n.
enum class Held { kNothingOfOurs, kOurs, kOursDeleted };

const char* HeldText(Held held) {
  switch (held) {
    case Held::kOurs:
      return "has it";
    case Held::kOursDeleted:
      return "has it deleted";
    case Held::kNothingOfOurs:
      break;
  }
  return "lacks it";
}

// One parallel file as found: its record count and its records from n on.
struct Found {
  std::uint64_t records = 0;
  Bytes tail;
  Held held = Held::kNothingOfOurs;
  // The other program's records: those after ours, or from n on where
  // ours is missing.
  std::span<const std::uint8_t> After(std::size_t record_size) const {
    const std::size_t skip = held == Held::kNothingOfOurs ? 0 : record_size;
    return std::span<const std::uint8_t>(tail).subspan(skip);
  }
};

class Planner {
 public:
  Planner(const posting::Journal& journal, bool record_committed, const ReconcileFiles& files)
      : journal_(journal), record_committed_(record_committed), files_(files) {}

  ReconcilePlan Plan() {
    const std::optional<Posting> posting = PostingOf(journal_);
    if (!posting) {
      return Refused(
          "the journal is not one posting's update of this base",
          {platform::kInvalidData, "recuperar el diario", files_.host_path(posting::kJournalFile),
           "el diario no es el de una publicacion en esta base; se conserva"});
    }
    ours_ = &*posting;
    MsgInfoRecord counters;
    if (!ReadCounters(&counters)) return plan_;
    for (const FileIndex i : kParallel) {
      if (!ReadParallel(i)) return plan_;
    }
    const int prefix = OursPrefix();
    if (prefix < 0) {
      return Refused(
          Shape() + ": not the posting's records followed by another program's",
          {platform::kInvalidData, "conciliar", files_.host_path(kHdr), kUnreconcilable});
    }
    const std::int64_t others = Beyond(kHdr) - (prefix >= 2 ? 1 : 0);
    Line("posting " + std::to_string(ours_->number) + " at record " +
         std::to_string(ours_->record) + ": MsgIdx.BBS " + HeldText(found_[kIdx].held) +
         ", MsgHdr.BBS " + HeldText(found_[kHdr].held) + ", MsgToIdx.BBS " +
         HeldText(found_[kToIdx].held) + "; " + std::to_string(std::max<std::int64_t>(others, 0)) +
         " message(s) of another program after it");
    if (others < 0) {
      Line(
          "the base holds fewer messages than before the update: nothing to neutralise, the "
          "counters left as they are");
      plan_.result.outcome = Outcome::kNothingLeft;
      return plan_;
    }
    bool any_live = false;
    bool all_live = prefix == 3;
    for (const FileIndex i : kParallel) {
      any_live = any_live || found_[i].held == Held::kOurs;
      all_live = all_live && found_[i].held == Held::kOurs;
    }
    if (all_live) {
      Line("the posting is whole: kept");
      plan_.result.outcome = Outcome::kPostingKept;
      return plan_;
    }
    if (record_committed_ && prefix > 0) {
      Line("its schedule was stored, though the base does not hold the whole posting");
    }
    if (prefix > 0) MarkRecords(prefix);
    // A record of ours not yet deleted, or one missing: the counters were
    // raised before it and not yet lowered after it.
    const bool lowered_pending = prefix > 0 && (any_live || prefix < 3);
    const bool lowered = LowerCounters(counters, lowered_pending);
    plan_.result.outcome =
        prefix == 0 && !lowered ? Outcome::kNothingLeft : Outcome::kPostingNeutralised;
    return plan_;
  }

 private:
  void Line(const std::string& text) { plan_.result.lines.push_back("Reconcile: " + text); }

  ReconcilePlan Refused(const std::string& line, Failure reason) {
    Line(line);
    plan_.result.outcome = Outcome::kNotReconciled;
    plan_.result.reason = std::move(reason);
    plan_.writes.clear();
    return plan_;
  }

  bool Failed(DosError error, FileIndex i, const char* operation, const char* action) {
    Refused(
        std::string(action) + " " + kTraceNames[i] + " failed " + platform::DosNumberText(error),
        {error, operation, files_.host_path(i), kWhileReconciling});
    return false;
  }

  bool ReadCounters(MsgInfoRecord* counters) {
    Bytes bytes;
    const DosError error =
        posting::ReadExactlyAt(*files_.files[kInfo], 0, MsgInfoRecord::kSize, &bytes);
    if (error != kOk) return Failed(error, kInfo, "leer", "Reading");
    *counters = Decoded<MsgInfoRecord>(bytes);
    return true;
  }

  // Measures parallel file `i` and reads its records from n on.
  bool ReadParallel(FileIndex i) {
    platform::File& file = *files_.files[i];
    const std::size_t size = kRecordSizes[i];
    std::uint64_t bytes = 0;
    if (const DosError error = file.Size(&bytes); error != kOk) {
      return Failed(error, i, "medir", "Measuring");
    }
    if (bytes % size != 0 || bytes / size > kMaxRecords) {
      Refused(std::string(kTraceNames[i]) + (bytes % size != 0
                                                 ? " ends in a partial record"
                                                 : " holds more records than a base numbers"),
              {platform::kInvalidData, "conciliar", files_.host_path(i), kUnreconcilable});
      return false;
    }
    Found& f = found_[i];
    f.records = bytes / size;
    if (f.records <= ours_->record) return true;
    const auto tail = static_cast<std::size_t>((f.records - ours_->record) * size);
    if (const DosError error = posting::ReadExactlyAt(file, ours_->record * size, tail, &f.tail);
        error != kOk) {
      return Failed(error, i, "leer", "Reading");
    }
    const std::span<const std::uint8_t> at_n = std::span<const std::uint8_t>(f.tail).first(size);
    const auto is = [&](const Bytes& b) { return std::equal(b.begin(), b.end(), at_n.begin()); };
    if (is(ours_->live[i])) {
      f.held = Held::kOurs;
    } else if (is(ours_->deleted[i]) || (i == kHdr && is(ours_->placeholder))) {
      f.held = Held::kOursDeleted;
    }
    return true;
  }

  // The records of file `i` from n on (negative: it holds fewer than n).
  std::int64_t Beyond(FileIndex i) const {
    return static_cast<std::int64_t>(found_[i].records) - static_cast<std::int64_t>(ours_->record);
  }

  // How many of our records, in the order they were written, the base holds
  // at n (0 to 3), each followed by the same number of records of the other
  // program in every file; -1 when the files have no such form.
  int OursPrefix() const {
    const auto has = [&](FileIndex i) { return found_[i].held != Held::kNothingOfOurs; };
    if (has(kHdr)) {
      if (!has(kIdx) || Beyond(kIdx) != Beyond(kHdr)) return -1;
      if (Beyond(kToIdx) == Beyond(kHdr) - 1) return 2;
      return Beyond(kToIdx) == Beyond(kHdr) && has(kToIdx) ? 3 : -1;
    }
    if (Beyond(kToIdx) != Beyond(kHdr)) return -1;
    if (Beyond(kIdx) == Beyond(kHdr)) return 0;
    return Beyond(kIdx) == Beyond(kHdr) + 1 && has(kIdx) ? 1 : -1;
  }

  std::string Shape() const {
    return "MsgIdx.BBS, MsgHdr.BBS and MsgToIdx.BBS hold " + std::to_string(Beyond(kIdx)) + ", " +
           std::to_string(Beyond(kHdr)) + " and " + std::to_string(Beyond(kToIdx)) +
           " record(s) from record " + std::to_string(ours_->record) + " on";
  }

  // The writes that mark our records deleted where they are and insert a
  // deleted placeholder where they are missing (with the records after it,
  // moved up one), in our update's order.
  void MarkRecords(int prefix) {
    const std::uint64_t n = ours_->record;
    const std::string at = " record " + std::to_string(n);
    for (std::size_t k = 0; k < kParallel.size(); ++k) {
      const FileIndex i = kParallel[k];
      const std::uint64_t offset = n * kRecordSizes[i];
      if (static_cast<int>(k) < prefix) {
        if (found_[i].held != Held::kOurs) continue;
        plan_.writes.push_back({i, offset, ours_->deleted[i]});
        Line(std::string(kTraceNames[i]) + at + " marked deleted");
        continue;
      }
      Bytes bytes = i == kHdr ? ours_->placeholder : ours_->deleted[i];
      bytes.insert(bytes.end(), found_[i].tail.begin(), found_[i].tail.end());
      plan_.writes.push_back({i, offset, std::move(bytes)});
      Line(std::string(kTraceNames[i]) + ": a deleted placeholder inserted at" + at);
    }
  }

  // Decides whether the counters count the posting and plans their
  // lowering. `pending`: the write order says they still count it. With no
  // record of ours in the base and totals that say neither, nothing can
  // tell a lowering already made from one still to make (the highest number
  // stays as it is), so the counters are left. Returns whether they are
  // lowered.
  bool LowerCounters(MsgInfoRecord counters, bool pending) {
    const std::span<const std::uint8_t> headers = found_[kHdr].After(MsgHdrRecord::kSize);
    std::uint64_t live = 0;
    std::uint64_t live_on_board = 0;
    for (std::size_t at = 0; at + MsgHdrRecord::kSize <= headers.size();
         at += MsgHdrRecord::kSize) {
      const MsgHdrRecord h = Decoded<MsgHdrRecord>(headers.subspan(at));
      if (h.deleted()) continue;
      ++live;
      if (h.board == ours_->board) ++live_on_board;
    }
    const std::uint16_t total = ours_->before.total_messages;
    const std::uint16_t board = ours_->before.board_totals[ours_->board - 1u];
    std::uint16_t& total_now = counters.total_messages;
    std::uint16_t& board_now = counters.board_totals[ours_->board - 1u];
    const auto plus = [](std::uint16_t a, std::uint64_t b) {
      return static_cast<std::uint16_t>(a + b);
    };
    bool counted = false;
    if (total_now == plus(total, live + 1) && board_now == plus(board, live_on_board + 1)) {
      counted = true;
      Line("the counters count it");
    } else if (total_now == plus(total, live) && board_now == plus(board, live_on_board)) {
      Line("the counters do not count it");
    } else {
      std::string why;
      if (pending) {
        counted = true;
        why = "by the order of the writes they count it";
      } else {
        why = "left as they are";
      }
      Line(
          "the counters agree neither with it nor without it (another program did more than "
          "append): " +
          why);
    }
    if (!counted) return false;
    if (total_now == 0 || board_now == 0) {
      Line("the counters are 0 already: left as they are");
      return false;
    }
    --total_now;
    --board_now;
    plan_.writes.push_back({kInfo, 0, Encoded(counters)});
    Line("MsgInfo.BBS: the total and board " + std::to_string(ours_->board) + "'s lowered by one");
    return true;
  }

  const posting::Journal& journal_;
  bool record_committed_;
  const ReconcileFiles& files_;
  const Posting* ours_ = nullptr;
  std::array<Found, kFileCount> found_;
  ReconcilePlan plan_;
};

}  // namespace

ReconcilePlan PlanReconcile(const posting::Journal& journal, bool record_committed,
                            const ReconcileFiles& files) {
  return Planner(journal, record_committed, files).Plan();
}

posting::Reconciliation Reconcile(const posting::Journal& journal, bool record_committed,
                                  const ReconcileFiles& files) {
  ReconcilePlan plan = PlanReconcile(journal, record_committed, files);
  for (const ReconcileWrite& write : plan.writes) {
    platform::File& file = *files.files[write.file];
    DosError error = posting::WriteExactlyAt(file, write.offset, write.bytes);
    const bool written = error == kOk;
    if (written) error = file.Sync();
    if (error == kOk) continue;
    Reconciliation& result = plan.result;
    result.outcome = Outcome::kNotReconciled;
    result.lines.push_back("Reconcile failed " + platform::DosNumberText(error) +
                           (written ? " Syncing " : " Writing ") + kTraceNames[write.file]);
    result.reason = {error, written ? "sincronizar" : "escribir", files.host_path(write.file),
                     kWhileReconciling};
    return result;
  }
  return std::move(plan.result);
}

}  // namespace hudson
