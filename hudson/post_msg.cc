#include "hudson/post_msg.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "hudson/reconcile.h"
#include "hudson/records.h"
#include "platform/record_file.h"

namespace hudson {

namespace {

using platform::DosError;
using platform::Failure;
using platform::kOk;
using platform::RecordFile;
using posting::PostResult;
using posting::TraceSink;

enum BaseFileIndex { kInfo, kIdx, kHdr, kTxt, kToIdx, kBaseFileCount };

struct FileSpec {
  const char* trace_name;
  std::size_t record_size;
  PostStatus status;  // when it is missing or one of its steps fails
};

constexpr std::array<FileSpec, kBaseFileCount> kSpecs = {{
    {"MsgInfo.BBS", MsgInfoRecord::kSize, kMsgInfoFailed},
    {"MsgIdx.BBS", MsgIdxRecord::kSize, kMsgIdxFailed},
    {"MsgHdr.BBS", MsgHdrRecord::kSize, kMsgHdrFailed},
    {"MsgTxt.BBS", MsgTxtBlock::kSize, kMsgTxtFailed},
    {"MsgToIdx.BBS", MsgToIdxRecord::kSize, kMsgToIdxFailed},
}};

// The header's first_block is 16-bit: text that would start beyond this
// block cannot be pointed at.
constexpr std::uint64_t kLastAddressableBlock = 65535;

// Positioning a file at its end steps forward while another process is
// extending it; a file that is still growing after this many steps ends
// the update instead of keeping the lock for as long as it grows.
constexpr int kMaxForwardSteps = 64;

constexpr std::uint16_t kLastMessageNumber = 65535;

constexpr char kKludgePrefix[] = "\x01PID: ";

void Check(DosError error, BaseFileIndex i, const char* operation, std::string suffix,
           std::string detail = {}) {
  posting::CheckStep(error, kSpecs[i].status, i, operation, std::move(suffix), std::move(detail));
}

// One appended file's part of the update: its length before, the record
// fragment at its end (a writer that died mid-record left it; the append
// lands on the last whole record and overwrites it) and the bytes appended.
struct Append {
  std::uint64_t length = 0;
  std::vector<std::uint8_t> fragment;
  std::vector<std::uint8_t> bytes;
  std::uint64_t append_offset() const { return length - fragment.size(); }
};

template <typename Record>
std::vector<std::uint8_t> Encoded(const Record& record) {
  std::array<std::uint8_t, Record::kSize> bytes{};
  record.Encode(bytes);
  return {bytes.begin(), bytes.end()};
}

// Packs the stored text into 256-byte blocks: a length byte, up to 255
// text bytes, zero padding. Every block but the last holds 255 bytes; a
// line may be split across two blocks.
std::vector<std::uint8_t> PackText(std::string_view text) {
  constexpr std::size_t kBlockText = MsgTxtBlock::kSize - 1;
  const std::size_t count = (text.size() + kBlockText - 1) / kBlockText;
  std::vector<std::uint8_t> blocks(count * MsgTxtBlock::kSize, 0);
  for (std::size_t b = 0; b < count; ++b) {
    const std::string_view part = text.substr(b * kBlockText, kBlockText);
    std::uint8_t* block = blocks.data() + b * MsgTxtBlock::kSize;
    block[0] = static_cast<std::uint8_t>(part.size());
    std::memcpy(block + 1, part.data(), part.size());
  }
  return blocks;
}

// The plan of one posting, worked out under the lock from the open files.
class Planner {
 public:
  Planner(TraceSink& trace, posting::OpenFiles& files, const posting::Message& message)
      : trace_(trace), files_(files), message_(message) {}

  posting::UpdatePlan Plan() {
    bool empty_base = false;
    const MsgInfoRecord counters = ReadCounters(&empty_base);
    const std::uint16_t number = RaiseCounters(counters);
    PositionForAppends(empty_base);
    CheckRecordCounts();
    BuildRecords(number);
    return Journaled(number);
  }

 private:
  RecordFile Records(BaseFileIndex i) { return {files_[i], kSpecs[i].record_size}; }

  // MSGINFO.BBS's one record, and a check that the base's last header is
  // readable (a base whose counters run ahead of its headers is not posted
  // to). *empty_base is set when the base holds no message at all (no last
  // header to read).
  MsgInfoRecord ReadCounters(bool* empty_base) {
    RecordFile info = Records(kInfo);
    RecordFile hdr = Records(kHdr);
    Check(info.Seek(0), kInfo, "posicionar en", " Reading MsgInfo.BBS");
    Check(info.Read(old_info_), kInfo, "leer", " Reading MsgInfo.BBS",
          "MSGINFO.BBS tiene menos de 406 bytes");
    Check(info.file().Size(&info_length_), kInfo, "medir", " Reading MsgInfo.BBS");
    const MsgInfoRecord counters = MsgInfoRecord::Decode(old_info_);

    std::uint64_t hdr_records = 0;
    platform::CheckIo(hdr.RecordCount(&hdr_records), "medir",
                      [&] { return files_.HostPath(kHdr); });
    trace_.Trace("Hdr Records : " + std::to_string(hdr_records));
    trace_.Trace("MsgInfo Says # msgs is " + std::to_string(counters.total_messages));

    // Counters that disagree with the files keep them. Counters of no
    // message agree with headers that are all deleted.
    *empty_base = counters.total_messages == 0 && hdr_records == 0;
    if (!*empty_base && !(counters.total_messages == 0 && AllDeleted(hdr, hdr_records))) {
      std::array<std::uint8_t, MsgHdrRecord::kSize> hdr_bytes{};
      const auto last = static_cast<std::uint16_t>(counters.total_messages - 1);
      Check(hdr.Seek(last), kHdr, "posicionar en", " Seeking MsgHdr.BBS");
      const DosError error = hdr.Read(hdr_bytes);
      if (error != kOk) {
        trace_.Trace("Seek(Msg_Hdr_Z," + std::to_string(last) + ");");
        Check(error, kHdr, "leer", " Reading MsgHdr.BBS Board #" + std::to_string(message_.board),
              "MSGINFO.BBS cuenta " + std::to_string(counters.total_messages) +
                  " mensajes y MSGHDR.BBS tiene " + std::to_string(hdr_records));
      }
    }
    return counters;
  }

  // Whether the `count` headers of `hdr` are all marked deleted (a base
  // that numbers more than 65535 messages is not).
  static bool AllDeleted(RecordFile& hdr, std::uint64_t count) {
    if (count > kLastMessageNumber || hdr.Seek(0) != kOk) return false;
    std::array<std::uint8_t, MsgHdrRecord::kSize> bytes{};
    for (std::uint64_t n = 0; n < count; ++n) {
      if (hdr.Read(bytes) != kOk || !MsgHdrRecord::Decode(bytes).deleted()) return false;
    }
    return true;
  }

  // The counters as the new message makes them: highest and total message
  // numbers and the board's total, each 16-bit and wrapping. Returns the new
  // message's number.
  std::uint16_t RaiseCounters(MsgInfoRecord counters) {
    // A number past 65535 would wrap to 0, which numbers no message.
    if (counters.highest_message == kLastMessageNumber) {
      Check(
          platform::kShortWrite, kInfo, "escribir", " MsgInfo.BBS Full",
          "MSGINFO.BBS lleno: el numero de mensaje mas alto es 65535 (hay que renumerar la base)");
    }
    counters.highest_message = static_cast<std::uint16_t>(counters.highest_message + 1);
    counters.total_messages = static_cast<std::uint16_t>(counters.total_messages + 1);
    std::uint16_t& board_total = counters.board_totals[message_.board - 1];
    board_total = static_cast<std::uint16_t>(board_total + 1);
    counters.Encode(new_info_);
    trace_.Trace("New Msg Number is " + std::to_string(counters.highest_message));
    return counters.highest_message;
  }

  // Measures file `i`: its length and the record fragment at its end.
  void MeasureEnd(BaseFileIndex i, const std::string& suffix) {
    Append& entry = appends_[i];
    Check(files_[i].Size(&entry.length), i, "medir", suffix);
    entry.fragment.clear();
    const std::size_t fragment = entry.length % kSpecs[i].record_size;
    if (fragment == 0) return;
    entry.fragment.assign(fragment, 0);
    std::size_t got = 0;
    DosError error = files_[i].Seek(entry.length - fragment);
    if (error == kOk) error = files_[i].Read(entry.fragment, &got);
    if (error == kOk && got != fragment) error = platform::kShortRead;
    platform::CheckIo(error, "leer", [&] { return files_.HostPath(i); });
  }

  // Positions file `i` at its true end: seeks to its record count, then
  // steps one record forward while the file says it is not at its end
  // (another process may have extended it), at most kMaxForwardSteps times.
  // Returns the record reached. A failure of the first seek (or of the
  // length it needs) gives `first_suffix`, of a forward step `step_suffix`;
  // a failing end-of-file test is fatal. Records the length and fragment
  // where the append will land.
  std::uint64_t SeekToEnd(BaseFileIndex i, const std::string& first_suffix,
                          const std::string& step_suffix) {
    RecordFile file = Records(i);
    MeasureEnd(i, first_suffix);
    std::uint64_t record = appends_[i].length / file.record_size();
    Check(file.Seek(record), i, "posicionar en", first_suffix);
    for (int steps = 0;; ++steps) {
      bool at_end = false;
      platform::CheckIo(file.AtEnd(&at_end), "posicionar en", [&] { return files_.HostPath(i); });
      if (at_end) {
        if (steps > 0) {
          // The file grew: measure again where the append now lands.
          MeasureEnd(i, step_suffix);
          Check(file.Seek(record), i, "posicionar en", step_suffix);
        }
        return record;
      }
      if (steps == kMaxForwardSteps) {
        Check(platform::kGeneralFailure, i, "posicionar en", step_suffix,
              "el archivo sigue creciendo (otro programa escribe sin bloquear)");
      }
      trace_.Trace("Seeking...");
      ++record;
      Check(file.Seek(record), i, "posicionar en", step_suffix);
    }
  }

  // Positions the four appended files at their ends, in the order the
  // writes will follow, and reads the last header once more at MSGHDR.BBS's
  // true end. Refuses text that would start beyond the last block a header
  // can point at (the base must be packed).
  void PositionForAppends(bool empty_base) {
    trace_.Trace("Seek MsgIdx");
    SeekToEnd(kIdx, " Seeking MsgIdx(1)", " Seeking MsgIdx(2)");

    if (!empty_base) {
      RecordFile hdr = Records(kHdr);
      std::array<std::uint8_t, MsgHdrRecord::kSize> hdr_bytes{};
      trace_.Trace("Seek MsgHdr");
      const std::uint64_t end = SeekToEnd(kHdr, " Seeking MsgHdr(2)", " Seeking MsgHdr(3)");
      Check(hdr.Seek(end == 0 ? 0 : end - 1), kHdr, "posicionar en", " Seeking MsgHdr(4)");
      trace_.Trace("Read MsgHdr");
      Check(hdr.Read(hdr_bytes), kHdr, "leer", " Reading MsgHdr");
    }

    trace_.Trace("Seek MsgTxt");
    const std::uint64_t first_block = SeekToEnd(kTxt, " Seeking MsgTxt", " Seeking MsgTxt(1)");
    if (first_block > kLastAddressableBlock) {
      Check(platform::kShortWrite, kTxt, "escribir", " MsgTxt.BBS Full",
            "MSGTXT.BBS lleno: el texto empezaria despues del bloque 65535 (hay que empaquetar la "
            "base)");
    }

    trace_.Trace("Seek HDR");
    SeekToEnd(kHdr, " Seeking MsgHdr(5)", " Seeking MsgHdr(6)");
    trace_.Trace("Seek IDX");
    SeekToEnd(kToIdx, " Seeking MsgToIdx", " Seeking MsgToIdx(1)");
  }

  // MSGIDX.BBS, MSGHDR.BBS and MSGTOIDX.BBS hold one record per message (a
  // record fragment at a file's end does not count: the append overwrites
  // it). A base whose three record counts differ is not posted to: the new
  // message's records would not line up. The counters of MSGINFO.BBS are
  // not compared (bases with deleted messages may count otherwise).
  void CheckRecordCounts() {
    const auto count = [&](BaseFileIndex i) { return appends_[i].length / kSpecs[i].record_size; };
    const std::uint64_t idx = count(kIdx);
    const std::uint64_t hdr = count(kHdr);
    const std::uint64_t to = count(kToIdx);
    if (idx == hdr && to == hdr) return;
    // The one that disagrees with the other two names the status.
    const BaseFileIndex odd = idx == to ? kHdr : idx != hdr ? kIdx : kToIdx;
    Check(platform::kInvalidData, odd, "comparar",
          " Record Counts Differ: MsgIdx " + std::to_string(idx) + ", MsgHdr " +
              std::to_string(hdr) + ", MsgToIdx " + std::to_string(to),
          "MSGIDX.BBS tiene " + std::to_string(idx) + " registros, MSGHDR.BBS " +
              std::to_string(hdr) + " y MSGTOIDX.BBS " + std::to_string(to) +
              " (uno por mensaje en cada uno)");
  }

  // The header of the message: its fields, its number, its first block (the
  // one the text lands on) and block count; replies, times read, cost and
  // network attributes 0; zones cut to their low 8 bits.
  MsgHdrRecord Header(std::uint16_t number) const {
    MsgHdrRecord header;
    header.message_number = number;
    header.first_block =
        static_cast<std::uint16_t>(appends_[kTxt].append_offset() / MsgTxtBlock::kSize);
    header.block_count =
        static_cast<std::uint16_t>(appends_[kTxt].bytes.size() / MsgTxtBlock::kSize);
    header.dest_net = message_.dest.net;
    header.dest_node = message_.dest.node;
    header.orig_net = message_.orig.net;
    header.orig_node = message_.orig.node;
    header.dest_zone = static_cast<std::uint8_t>(message_.dest.zone & 0xFF);
    header.orig_zone = static_cast<std::uint8_t>(message_.orig.zone & 0xFF);
    header.message_attributes = message_.attributes;
    header.board = static_cast<std::uint8_t>(message_.board);
    header.post_time.Assign(message_.time);
    header.post_date.Assign(message_.date);
    header.to_name.Assign(message_.to);
    header.from_name.Assign(message_.from);
    header.subject.Assign(message_.subject);
    return header;
  }

  // The four appends: the index record (number and board), the text blocks,
  // the header and the recipient-index record (the header's to_name).
  void BuildRecords(std::uint16_t number) {
    MsgIdxRecord idx;
    idx.message_number = number;
    idx.board = static_cast<std::uint8_t>(message_.board);
    appends_[kIdx].bytes = Encoded(idx);
    appends_[kTxt].bytes = PackText(StoredText(message_));
    const MsgHdrRecord header = Header(number);
    appends_[kHdr].bytes = Encoded(header);
    MsgToIdxRecord to;
    to.to_name = header.to_name;
    appends_[kToIdx].bytes = Encoded(to);
  }

  // The journal's entries and the writes, in the order the update makes
  // them: the counters in place first, so that a reader that finds a
  // message's records also finds it counted; then the appends.
  posting::UpdatePlan Journaled(std::uint16_t number) const {
    posting::UpdatePlan plan;
    plan.number = number;
    plan.journal.entries.push_back({kBaseFileNames[kInfo],
                                    info_length_,
                                    0,
                                    {old_info_.begin(), old_info_.end()},
                                    {new_info_.begin(), new_info_.end()}});
    posting::PlannedWrite& counters = plan.writes.emplace_back(
        0, 0, MsgInfoRecord::kSize, kMsgInfoFailed, " Writing MsgInfo.bbs");
    counters.trace_before = {"Seeking MsgInfo.BBS"};
    counters.seek_suffix = " Seeking MsgInfo.BBS";
    counters.trace_before_write = "Writing MsgInfo.BBS";
    counters.trace_after = "Ok";
    for (const BaseFileIndex i : {kIdx, kTxt, kHdr, kToIdx}) {
      const Append& a = appends_[i];
      const std::size_t overwritten = std::min(a.fragment.size(), a.bytes.size());
      plan.journal.entries.push_back(
          {kBaseFileNames[i],
           a.length,
           a.append_offset(),
           {a.fragment.begin(), a.fragment.begin() + static_cast<std::ptrdiff_t>(overwritten)},
           a.bytes});
    }
    const auto append = [&](std::size_t entry, const char* trace, const char* suffix,
                            PostStatus status) {
      plan.writes
          .emplace_back(entry, 0, plan.journal.entries[entry].new_bytes.size(), status, suffix)
          .trace_before = {trace};
    };
    append(1, "Write MsgIdx", " Writing MsgIdx", kMsgIdxFailed);
    // The text block by block, each with its own trace line; the last,
    // partly filled block fails with a suffix of its own.
    const std::size_t text_bytes = appends_[kTxt].bytes.size();
    for (std::size_t at = 0; at < text_bytes; at += MsgTxtBlock::kSize) {
      const bool last_partial = at + MsgTxtBlock::kSize == text_bytes &&
                                appends_[kTxt].bytes[at] < MsgTxtBlock::kSize - 1;
      posting::PlannedWrite& block =
          plan.writes.emplace_back(2, at, MsgTxtBlock::kSize, kMsgTxtFailed,
                                   last_partial ? " Writing MsgTxt(1)" : " Writing MsgTxt");
      block.trace_before_write = "Writing Text";
      if (at == 0) block.trace_before = {"Gather and write message text"};
    }
    append(3, "Write HDR", " Writing MsgHdr", kMsgHdrFailed);
    append(4, "Write IDX", " Writing MsgToIdx", kMsgToIdxFailed);
    return plan;
  }

  TraceSink& trace_;
  posting::OpenFiles& files_;
  const posting::Message& message_;
  // MSGINFO.BBS's length before (more than its one record in a base some
  // program extended: the bytes after the record stay as they are).
  std::uint64_t info_length_ = 0;
  std::array<std::uint8_t, MsgInfoRecord::kSize> old_info_{};
  std::array<std::uint8_t, MsgInfoRecord::kSize> new_info_{};
  std::array<Append, kBaseFileCount> appends_;  // [kInfo] unused
};

class HudsonFormat final : public posting::BaseFormat {
 public:
  explicit HudsonFormat(std::string_view base_dir) : base_dir_(base_dir) {
    for (int i = kInfo; i < kBaseFileCount; ++i) {
      const FileSpec& spec = kSpecs[static_cast<std::size_t>(i)];
      const char* name = kBaseFileNames[static_cast<std::size_t>(i)];
      files_.push_back({base_dir_ + name, name, spec.trace_name, spec.status, spec.status});
    }
  }

  std::span<const posting::BaseFile> Files() const override { return files_; }
  std::string Location() const override { return base_dir_; }
  posting::LockRange Lock() const override { return {kLockOffset, kLockLength}; }
  std::string LockName() const override { return "byte 407 de MSGINFO.BBS"; }
  std::string JournalPath() const override { return base_dir_ + "VOCERAL.JNL"; }
  std::string MissingFileDetail() const override { return "falta un archivo de la base"; }
  std::string OpeningTrace() const override { return "Assigning and Opening Message Base Files"; }

  std::optional<PostResult> Refuse(platform::Env& /*env*/, TraceSink& trace,
                                   const posting::Message& message) override {
    if (message.board < 1 || message.board > kBoardCount) {
      trace.Trace("Invalid Board # " + std::to_string(message.board));
      return PostResult{
          kInvalidRequest, 0,
          Failure{kOk, "", "", "area " + std::to_string(message.board) + " fuera de 1 a 200"}};
    }
    const std::size_t lines = message.text.size() + (message.tear_line.empty() ? 0 : 1) +
                              (message.origin_line.empty() ? 0 : 1);
    if (lines > kMaxMessageLines) {
      trace.Trace("Invalid Line Count " + std::to_string(lines));
      return PostResult{
          kInvalidRequest, 0,
          Failure{kOk, "", "", std::to_string(lines) + " lineas; caben 210 en un mensaje"}};
    }
    return std::nullopt;
  }

  posting::UpdatePlan Plan(platform::Env& /*env*/, TraceSink& trace,
                           const posting::Message& message, posting::OpenFiles& files) override {
    return Planner(trace, files, message).Plan();
  }

  bool Reconciles() const override { return true; }
  posting::Reconciliation Reconcile(platform::Env& /*env*/, TraceSink& /*trace*/,
                                    const posting::Journal& journal, bool record_committed,
                                    posting::OpenFiles& files) override {
    ReconcileFiles open;
    for (std::size_t i = 0; i < open.files.size(); ++i) open.files[i] = &files[i];
    open.host_path = [&files](std::size_t i) { return files.HostPath(i); };
    return hudson::Reconcile(journal, record_committed, open);
  }

 private:
  std::string base_dir_;
  std::vector<posting::BaseFile> files_;
};

}  // namespace

std::string StoredText(const posting::Message& message) {
  std::string text;
  const auto line = [&](std::string_view content) {
    text += content;
    text += '\r';
  };
  if (!message.program_id.empty()) line(kKludgePrefix + message.program_id);
  if (message.charset_kludge)
    line(
        "\x01"
        "CHRS: CP437 2");  // only when asked: see message.h
  for (const std::string& body : message.text) line(body);
  if (!message.tear_line.empty()) line(message.tear_line);
  if (!message.origin_line.empty()) line(message.origin_line);
  return text;
}

std::unique_ptr<posting::BaseFormat> NewHudsonFormat(std::string_view base_dir) {
  return std::make_unique<HudsonFormat>(base_dir);
}

PostResult PostMsg(platform::Env& env, TraceSink& trace, const posting::Message& message,
                   std::string_view base_dir, posting::PostingRecord* record,
                   const posting::UpdateOptions& options) {
  HudsonFormat format(base_dir);
  return posting::PostWithJournal(env, trace, format, message, record, options);
}

}  // namespace hudson
