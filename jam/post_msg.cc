#include "jam/post_msg.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "jam/message_layout.h"
#include "jam/reconcile.h"
#include "jam/records.h"
#include "platform/byte_order.h"
#include "platform/dos_names.h"
#include "posting/area_names.h"
#include "posting/plan_steps.h"

namespace jam {

namespace {

using platform::DosError;
using platform::Failure;
using platform::kOk;
using posting::PostResult;
using posting::TraceSink;

// Offsets into the .JHR and .JDT files are 32-bit: no file may grow past.
constexpr std::uint64_t kOffsetLimit = std::uint64_t{1} << 32;

// The header offset of an index record whose message is gone (programs
// set its recipient CRC to the same value, or leave it).
constexpr std::uint32_t kUnusedHeaderOffset = 0xFFFFFFFF;

enum FileIndex { kHdr, kTxt, kIdx, kFileCount };

struct FileSpec {
  const char* extension;
  posting::PostStatus missing_status;
  posting::PostStatus step_status;  // a step on it (its sync, say)
};

constexpr std::array<FileSpec, kFileCount> kFiles = {{
    {kHeaderExtension, posting::kInfoFailed, posting::kHeaderFailed},
    {kTextExtension, posting::kTextFailed, posting::kTextFailed},
    {kIndexExtension, posting::kIndexFailed, posting::kIndexFailed},
}};

// The plan of one posting, worked out under the lock from the open files.
class Planner : posting::PlanSteps {
 public:
  Planner(platform::Env& env, TraceSink& trace, posting::OpenFiles& files,
          const posting::Message& message)
      : PlanSteps(files), env_(env), trace_(trace), message_(message) {}

  posting::UpdatePlan Plan() {
    ReadFixedHeader();
    const std::span<const std::uint8_t> old_fixed(old_fixed_);
    const std::uint32_t base_msg_num = platform::GetU32(old_fixed, 20);
    const std::uint64_t records = CheckIndexInStep(base_msg_num);

    const std::uint64_t number = std::uint64_t{base_msg_num} + records;
    if (number > 0xFFFFFFFF) {
      Refuse(posting::kIndexFailed, kOk, kIdx, " Numbers Exhausted %s",
             "el proximo numero de mensaje pasaria de 32 bits");
    }
    const std::uint32_t active = platform::GetU32(old_fixed, 12);
    if (active == 0xFFFFFFFF) {
      Refuse(posting::kInfoFailed, platform::kShortWrite, kHdr, " %s Full",
             "ActiveMsgs ya cuenta 4294967295 mensajes (el maximo de 32 bits); hay que empaquetar "
             "la base");
    }
    posting::UpdatePlan plan;
    plan.number = static_cast<std::uint32_t>(number);
    trace_.Trace("New Msg Number is " + std::to_string(plan.number));

    const platform::DateTime now = env_.Now();
    // The offsets stored are those of the files' ends; the layout is made
    // once they are known to fit, and checked again with the lengths.
    const bool offsets_fit = sizes_[kTxt] < kOffsetLimit && sizes_[kHdr] < kOffsetLimit;
    const LaidOutMessage laid_out = LayOutMessage(
        message_, plan.number, now, offsets_fit ? static_cast<std::uint32_t>(sizes_[kTxt]) : 0,
        offsets_fit ? static_cast<std::uint32_t>(sizes_[kHdr]) : 0);
    if (sizes_[kTxt] + laid_out.text.size() > kOffsetLimit) {
      Refuse(posting::kTextFailed, platform::kShortWrite, kTxt, " %s Full",
             "el texto pasaria de 4 GiB (los desplazamientos son de 32 bits); hay que empaquetar "
             "la base");
    }
    if (sizes_[kHdr] + laid_out.header_bytes.size() > kOffsetLimit) {
      Refuse(posting::kHeaderFailed, platform::kShortWrite, kHdr, " %s Full",
             "las cabeceras pasarian de 4 GiB (los desplazamientos son de 32 bits); hay que "
             "empaquetar la base");
    }

    std::vector<std::uint8_t> new_fixed = old_fixed_;
    const std::span<std::uint8_t> fixed(new_fixed);
    platform::PutU32(fixed, 8, platform::GetU32(fixed, 8) + 1);  // ModCounter, wrapping
    platform::PutU32(fixed, 12, active + 1);                     // ActiveMsgs

    std::array<std::uint8_t, IndexRecord::kSize> index{};
    laid_out.index.Encode(index);
    const auto write = [&](FileIndex i, std::uint64_t offset, std::vector<std::uint8_t> old_bytes,
                           std::span<const std::uint8_t> bytes, const char* trace,
                           posting::PostStatus status) {
      plan.journal.entries.push_back(
          {Name(i), sizes_[i], offset, std::move(old_bytes), {bytes.begin(), bytes.end()}});
      plan.writes
          .emplace_back(plan.journal.entries.size() - 1, 0, bytes.size(), status,
                        " Writing " + Name(i))
          .trace_before = {trace};
    };
    write(kTxt, sizes_[kTxt], {}, laid_out.text, "Write JDT", posting::kTextFailed);
    write(kHdr, sizes_[kHdr], {}, laid_out.header_bytes, "Write JHR", posting::kHeaderFailed);
    write(kIdx, sizes_[kIdx], {}, index, "Write JDX", posting::kIndexFailed);
    write(kHdr, 0, old_fixed_, new_fixed, "Write Fixed Header", posting::kInfoFailed);
    return plan;
  }

 private:
  // The three files' lengths, and the fixed header as the lock found it,
  // which must be a JAM base's.
  void ReadFixedHeader() {
    sizes_ = posting::MeasureForPlan(files_);
    if (sizes_[kHdr] < BaseHeader::kSize) {
      Refuse(posting::kInfoFailed, platform::kShortRead, kHdr, " Short Header %s",
             "tiene " + std::to_string(sizes_[kHdr]) +
                 " bytes; la cabecera fija de una base JAM tiene " +
                 std::to_string(BaseHeader::kSize));
    }
    old_fixed_ = ReadAt(kHdr, 0, BaseHeader::kSize, posting::kInfoFailed);
    const BaseHeader fixed = BaseHeader::Decode(
        std::span<const std::uint8_t, BaseHeader::kSize>(old_fixed_.data(), BaseHeader::kSize));
    if (!fixed.has_signature()) {
      Refuse(posting::kInfoFailed, kOk, kHdr, " Bad Signature %s",
             "no es una base JAM (falta la firma JAM)");
    }
    trace_.Trace("Header Says # active msgs is " + std::to_string(fixed.active_msgs));
  }

  // The index must be in step with the headers: whole 8-byte records; with
  // no record, no message header at all; otherwise the last record (unless
  // it marks a message that is gone) points at a message header inside the
  // .JHR file that carries the record's message number, whose subfields end
  // within that file and whose text lies within the .JDT file. Returns the
  // number of index records.
  std::uint64_t CheckIndexInStep(std::uint32_t base_msg_num) {
    const std::uint64_t idx_size = sizes_[kIdx];
    const std::uint64_t records = idx_size / IndexRecord::kSize;
    trace_.Trace("Index Records : " + std::to_string(records));
    const auto out_of_step = [&](const std::string& detail) {
      Refuse(posting::kIndexFailed, kOk, kIdx, " Out Of Step %s",
             "el indice no concuerda con las cabeceras: " + detail);
    };
    if (idx_size % IndexRecord::kSize != 0) {
      out_of_step(Name(kIdx) + " mide " + std::to_string(idx_size) + " bytes, no un multiplo de 8");
    }
    if (records == 0) {
      if (sizes_[kHdr] != BaseHeader::kSize) {
        out_of_step("hay cabeceras de mensajes y ningun registro de indice");
      }
      return 0;
    }
    const std::vector<std::uint8_t> last_bytes =
        ReadAt(kIdx, idx_size - IndexRecord::kSize, IndexRecord::kSize, posting::kIndexFailed);
    const IndexRecord last = IndexRecord::Decode(
        std::span<const std::uint8_t, IndexRecord::kSize>(last_bytes.data(), IndexRecord::kSize));
    if (last.header_offset == kUnusedHeaderOffset) return records;
    const std::uint64_t at = last.header_offset;
    if (at < BaseHeader::kSize || at + MessageHeader::kSize > sizes_[kHdr]) {
      out_of_step("el ultimo registro apunta a " + std::to_string(at) + ", fuera de las cabeceras");
    }
    const std::vector<std::uint8_t> header_bytes =
        ReadAt(kHdr, at, MessageHeader::kSize, posting::kIndexFailed);
    const MessageHeader header =
        MessageHeader::Decode(std::span<const std::uint8_t, MessageHeader::kSize>(
            header_bytes.data(), MessageHeader::kSize));
    const std::uint64_t expected = std::uint64_t{base_msg_num} + records - 1;
    if (!header.has_signature()) out_of_step("el ultimo registro no apunta a una cabecera");
    if (header.message_number != expected) {
      out_of_step("el ultimo registro es el mensaje " + std::to_string(expected) +
                  " y su cabecera dice " + std::to_string(header.message_number));
    }
    if (at + MessageHeader::kSize + header.subfield_len > sizes_[kHdr]) {
      out_of_step("la ultima cabecera pasa del final de " + Name(kHdr));
    }
    if (std::uint64_t{header.txt_offset} + header.txt_len > sizes_[kTxt]) {
      out_of_step("el texto del ultimo mensaje pasa del final de " + Name(kTxt));
    }
    return records;
  }

  platform::Env& env_;
  TraceSink& trace_;
  const posting::Message& message_;
  std::vector<std::uint64_t> sizes_;     // of every file, by FileIndex
  std::vector<std::uint8_t> old_fixed_;  // the fixed header as read
};

class JamFormat final : public posting::BaseFormat {
 public:
  explicit JamFormat(std::string_view header_name) : header_name_(header_name) {
    for (const FileSpec& spec : kFiles) {
      const std::string name = CompanionName(header_name_, spec.extension);
      files_.push_back({name, std::string(posting::LastComponent(name)),
                        std::string(posting::LastComponent(name)), spec.missing_status,
                        spec.step_status});
    }
  }

  std::span<const posting::BaseFile> Files() const override { return files_; }
  std::string Location() const override { return header_name_; }
  posting::LockRange Lock() const override { return {kLockOffset, kLockLength}; }
  std::string LockName() const override { return "byte 0 de " + files_[kHdr].entry_name; }
  std::string JournalPath() const override {
    return CompanionName(header_name_, kJournalExtension);
  }
  std::string MissingFileDetail() const override { return "falta un archivo de la base JAM"; }
  std::string OpeningTrace() const override { return "Opening Message Base Files"; }

  // The board line, and the three files resolving to one family of names.
  std::optional<PostResult> Refuse(platform::Env& env, TraceSink& trace,
                                   const posting::Message& message) override {
    trace.Trace("Board # " + std::to_string(message.board) +
                " not used: a JAM base is a single area");
    return posting::RefuseMixedNames(env, trace, files_);
  }

  posting::UpdatePlan Plan(platform::Env& env, TraceSink& trace, const posting::Message& message,
                           posting::OpenFiles& files) override {
    return Planner(env, trace, files, message).Plan();
  }

  bool Reconciles() const override { return true; }
  posting::Reconciliation Reconcile(platform::Env& /*env*/, TraceSink& /*trace*/,
                                    const posting::Journal& journal, bool record_committed,
                                    posting::OpenFiles& files) override {
    return ReconcileArea(journal, record_committed, files);
  }

  // Appends "<base> <number>" and CR LF to the echomail list named by the
  // environment, if any. The posting stands whatever happens here: a
  // failure is traced only (a tosser that scans its areas finds the message
  // anyway, as its SENT bit is clear).
  void AfterCommit(platform::Env& env, TraceSink& trace, const posting::UpdatePlan& plan) override {
    const std::optional<std::string> list = env.GetEnvironmentVariable(kEchomailListVariable);
    if (!list || list->empty()) return;
    trace.Trace("Echomail List : " + *list);
    const std::string host = env.HostPath(files_[kHdr].name);
    const std::string line =
        host.substr(0, host.size() - 4) + " " + std::to_string(plan.number) + "\r\n";
    std::unique_ptr<platform::File> file;
    DosError error = env.Open(*list, platform::kOpenReadWrite, &file);
    if (error == platform::kFileNotFound) error = env.Create(*list, &file);
    std::uint64_t size = 0;
    if (error == kOk) error = file->Size(&size);
    if (error == kOk) error = file->Seek(size);
    std::size_t put = 0;
    if (error == kOk)
      error = file->Write({reinterpret_cast<const std::uint8_t*>(line.data()), line.size()}, &put);
    if (error == kOk && put != line.size()) error = platform::kShortWrite;
    if (error == kOk) error = file->Sync();
    if (file) {
      const DosError closed = file->Close();
      if (error == kOk) error = closed;
    }
    if (error != kOk)
      trace.Trace("Error " + platform::DosNumberText(error) + " Writing Echomail List");
  }

 private:
  std::string header_name_;
  std::vector<posting::BaseFile> files_;
};

}  // namespace

std::unique_ptr<posting::BaseFormat> NewJamFormat(std::string_view header_name) {
  return std::make_unique<JamFormat>(header_name);
}

PostResult PostJam(platform::Env& env, TraceSink& trace, const posting::Message& message,
                   std::string_view header_name, posting::PostingRecord* record,
                   const posting::UpdateOptions& options) {
  JamFormat format(header_name);
  return posting::PostWithJournal(env, trace, format, message, record, options);
}

}  // namespace jam
