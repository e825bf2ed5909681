#include "squish/post_msg.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/byte_order.h"
#include "posting/area_names.h"
#include "posting/plan_steps.h"
#include "squish/message_layout.h"
#include "squish/records.h"

namespace squish {

namespace {

using platform::DosError;
using platform::kOk;
using posting::PostResult;
using posting::TraceSink;

// Offsets into the .SQD file are 32-bit, end_frame among them: a frame
// must end below 4 GiB.
constexpr std::uint64_t kOffsetLimit = std::uint64_t{1} << 32;

enum FileIndex { kSqd, kSqi, kFileCount };

struct FileSpec {
  const char* extension;
  posting::PostStatus missing_status;
  posting::PostStatus step_status;  // a step on it (its sync, say)
};

constexpr std::array<FileSpec, kFileCount> kFiles = {{
    {kDataExtension, posting::kInfoFailed, posting::kHeaderFailed},
    {kIndexExtension, posting::kIndexFailed, posting::kIndexFailed},
}};

template <typename Number>
std::string Num(Number value) {
  return std::to_string(value);
}

template <std::size_t N>
std::span<const std::uint8_t, N> Fixed(const std::vector<std::uint8_t>& bytes) {
  return std::span<const std::uint8_t, N>(bytes.data(), N);
}

// The plan of one posting, worked out under the lock from the open files.
class Planner : posting::PlanSteps {
 public:
  Planner(platform::Env& env, TraceSink& trace, posting::OpenFiles& files,
          const posting::Message& message)
      : PlanSteps(files), env_(env), trace_(trace), message_(message) {}

  posting::UpdatePlan Plan() {
    ReadBaseHeader();
    CheckLastFrame();
    CheckIndexInStep();
    if (header_.num_msg == 0xFFFFFFFF || header_.uid == 0xFFFFFFFF) {
      Refuse(posting::kInfoFailed, platform::kShortWrite, kSqd, " %s Full",
             "num_msg o uid ya llegan a 4294967295 (el maximo de 32 bits)");
    }
    const std::uint32_t umsgid = header_.uid == 0 ? 1 : header_.uid;
    posting::UpdatePlan plan;
    plan.number = header_.num_msg + 1;
    trace_.Trace("New Msg Number is " + Num(plan.number) + ", UMSGID " + Num(umsgid));

    const std::uint32_t at = header_.end_frame;
    const LaidOutMessage laid_out =
        LayOutMessage(message_, umsgid, env_.Now(), at, header_.last_frame);
    if (std::uint64_t{at} + laid_out.bytes.size() >= kOffsetLimit) {
      Refuse(posting::kTextFailed, platform::kShortWrite, kSqd, " %s Full",
             "el area pasaria de 4 GiB (los desplazamientos son de 32 bits); hay que empaquetarla");
    }

    BaseHeader next = header_;
    next.num_msg = plan.number;
    next.high_msg = plan.number;
    next.uid = umsgid + 1;
    if (header_.num_msg == 0) next.begin_frame = at;
    next.last_frame = at;
    next.end_frame = static_cast<std::uint32_t>(at + laid_out.bytes.size());
    std::vector<std::uint8_t> new_header(BaseHeader::kSize);
    next.Encode(std::span<std::uint8_t, BaseHeader::kSize>(new_header.data(), BaseHeader::kSize));

    std::vector<std::uint8_t> index(IndexRecord::kSize);
    laid_out.index.Encode(
        std::span<std::uint8_t, IndexRecord::kSize>(index.data(), IndexRecord::kSize));

    const auto entry_of = [&](FileIndex i, std::uint64_t offset,
                              std::vector<std::uint8_t> old_bytes,
                              std::vector<std::uint8_t> bytes) {
      plan.journal.entries.push_back(
          {Name(i), sizes_[i], offset, std::move(old_bytes), std::move(bytes)});
      return plan.journal.entries.size() - 1;
    };
    const auto entry = [&](FileIndex i, std::uint64_t offset, std::vector<std::uint8_t> bytes) {
      // What the range held within the file's length (an append over
      // bytes past end_frame keeps them too).
      const std::uint64_t held = sizes_[i] > offset ? sizes_[i] - offset : 0;
      std::vector<std::uint8_t> old_bytes =
          ReadAt(i, offset, static_cast<std::size_t>(std::min<std::uint64_t>(held, bytes.size())),
                 files_.spec(i).status);
      return entry_of(i, offset, std::move(old_bytes), std::move(bytes));
    };
    const auto write = [&](std::size_t e, std::size_t first, std::size_t count, const char* trace,
                           posting::PostStatus status, FileIndex i) {
      plan.writes.emplace_back(e, first, count, status, " Writing " + Name(i)).trace_before = {
          trace};
    };
    const std::size_t frame = entry(kSqd, at, laid_out.bytes);
    write(frame, 0, laid_out.text_at, "Write Frame", posting::kHeaderFailed, kSqd);
    write(frame, laid_out.text_at, laid_out.bytes.size() - laid_out.text_at, "Write Text",
          posting::kTextFailed, kSqd);
    const std::size_t record = entry(kSqi, sizes_[kSqi], index);
    write(record, 0, index.size(), "Write SQI", posting::kIndexFailed, kSqi);
    if (header_.num_msg != 0) {
      std::vector<std::uint8_t> link(4);
      platform::PutU32(link, 0, at);
      // The old bytes of both ranges in place are those read for the checks.
      const auto next_at = last_bytes_.begin() + FrameHeader::kNextFrameOffset;
      const std::size_t e = entry_of(kSqd, header_.last_frame + FrameHeader::kNextFrameOffset,
                                     {next_at, next_at + 4}, link);
      write(e, 0, link.size(), "Write Previous Frame", posting::kHeaderFailed, kSqd);
    }
    const std::size_t base = entry_of(kSqd, 0, header_bytes_, new_header);
    write(base, 0, new_header.size(), "Write Base Header", posting::kInfoFailed, kSqd);
    return plan;
  }

 private:
  // The files' lengths, and the base header as the lock found it, which
  // must be a Squish area's whose end_frame lies within the file.
  void ReadBaseHeader() {
    sizes_ = posting::MeasureForPlan(files_);
    if (sizes_[kSqd] < BaseHeader::kSize) {
      Refuse(posting::kInfoFailed, platform::kShortRead, kSqd, " Short Header %s",
             "tiene " + Num(sizes_[kSqd]) + " bytes; la cabecera de un area Squish tiene " +
                 Num(BaseHeader::kSize));
    }
    header_bytes_ = ReadAt(kSqd, 0, BaseHeader::kSize, posting::kInfoFailed);
    header_ = BaseHeader::Decode(Fixed<BaseHeader::kSize>(header_bytes_));
    if (header_.len != BaseHeader::kSize || header_.sz_sqhdr != FrameHeader::kSize) {
      Refuse(posting::kInfoFailed, kOk, kSqd, " Bad Header %s",
             "no es un area Squish (len " + Num(header_.len) + ", sz_sqhdr " +
                 Num(header_.sz_sqhdr) + "; se esperan 256 y 28)");
    }
    if (header_.end_frame < BaseHeader::kSize || header_.end_frame > sizes_[kSqd]) {
      Refuse(posting::kInfoFailed, kOk, kSqd, " Bad End Frame %s",
             "end_frame " + Num(header_.end_frame) + " queda fuera del archivo (" +
                 Num(sizes_[kSqd]) + " bytes)");
    }
    trace_.Trace("Header Says # msgs is " + Num(header_.num_msg));
  }

  // With messages, last_frame must be a message frame (its id, type
  // normal, no next frame) that ends within end_frame; without, no frame
  // is linked at all.
  void CheckLastFrame() {
    const auto bad = [&](const std::string& detail) {
      Refuse(posting::kHeaderFailed, kOk, kSqd, " Bad Frame %s",
             "la cadena de mensajes no concuerda: " + detail);
    };
    if (header_.num_msg == 0) {
      if (header_.begin_frame != kNullFrame || header_.last_frame != kNullFrame) {
        bad("num_msg es 0 y begin_frame o last_frame apuntan a un frame");
      }
      return;
    }
    const std::uint64_t at = header_.last_frame;
    if (at < BaseHeader::kSize || at + FrameHeader::kSize > header_.end_frame) {
      bad("last_frame " + Num(at) + " queda fuera de los frames");
    }
    last_bytes_ = ReadAt(kSqd, at, FrameHeader::kSize, posting::kHeaderFailed);
    last_ = FrameHeader::Decode(Fixed<FrameHeader::kSize>(last_bytes_));
    if (last_.id != kFrameId) bad("last_frame " + Num(at) + " no es un frame");
    if (last_.frame_type != kFrameNormal) bad("last_frame " + Num(at) + " no es un mensaje");
    if (last_.next_frame != kNullFrame) bad("el ultimo frame apunta a otro");
    if (at + FrameHeader::kSize + last_.frame_length > header_.end_frame) {
      bad("el ultimo frame pasa de end_frame");
    }
  }

  // The index must be num_msg whole records, the last one the last
  // frame's, with a UMSGID below uid.
  void CheckIndexInStep() {
    const std::uint64_t size = sizes_[kSqi];
    trace_.Trace("Index Records : " + Num(size / IndexRecord::kSize));
    const auto out_of_step = [&](const std::string& detail) {
      Refuse(posting::kIndexFailed, kOk, kSqi, " Out Of Step %s",
             "el indice no concuerda con la cabecera: " + detail);
    };
    if (size != std::uint64_t{header_.num_msg} * IndexRecord::kSize) {
      out_of_step(Name(kSqi) + " mide " + Num(size) + " bytes y num_msg es " +
                  Num(header_.num_msg));
    }
    if (header_.num_msg == 0) return;
    const IndexRecord last = IndexRecord::Decode(Fixed<IndexRecord::kSize>(
        ReadAt(kSqi, size - IndexRecord::kSize, IndexRecord::kSize, posting::kIndexFailed)));
    if (last.frame_offset != header_.last_frame) {
      out_of_step("el ultimo registro apunta a " + Num(last.frame_offset) + " y last_frame es " +
                  Num(header_.last_frame));
    }
    if (header_.uid != 0 && last.umsgid >= header_.uid) {
      out_of_step("el ultimo UMSGID " + Num(last.umsgid) + " no es menor que uid " +
                  Num(header_.uid));
    }
  }

  platform::Env& env_;
  TraceSink& trace_;
  const posting::Message& message_;
  std::vector<std::uint64_t> sizes_;        // of every file, by FileIndex
  BaseHeader header_;                       // as read
  std::vector<std::uint8_t> header_bytes_;  // its bytes
  FrameHeader last_;                        // the last frame's, with messages
  std::vector<std::uint8_t> last_bytes_;    // its bytes
};

class SquishFormat final : public posting::BaseFormat {
 public:
  explicit SquishFormat(std::string_view data_name) : data_name_(data_name) {
    for (const FileSpec& spec : kFiles) {
      const std::string name = posting::CompanionName(data_name_, spec.extension);
      const std::string last(posting::LastComponent(name));
      files_.push_back({name, last, last, spec.missing_status, spec.step_status});
    }
  }

  std::span<const posting::BaseFile> Files() const override { return files_; }
  std::string Location() const override { return data_name_; }
  posting::LockRange Lock() const override { return {kLockOffset, kLockLength}; }
  std::string LockName() const override { return "byte 0 de " + files_[kSqd].entry_name; }
  std::string JournalPath() const override {
    return posting::CompanionName(data_name_, kJournalExtension);
  }
  std::string MissingFileDetail() const override { return "falta un archivo del area Squish"; }
  std::string OpeningTrace() const override { return "Opening Message Base Files"; }

  std::optional<PostResult> Refuse(platform::Env& env, TraceSink& trace,
                                   const posting::Message& message) override {
    trace.Trace("Board # " + Num(message.board) + " not used: a Squish area is a single area");
    return posting::RefuseMixedNames(env, trace, files_);
  }

  posting::UpdatePlan Plan(platform::Env& env, TraceSink& trace, const posting::Message& message,
                           posting::OpenFiles& files) override {
    return Planner(env, trace, files, message).Plan();
  }

 private:
  std::string data_name_;
  std::vector<posting::BaseFile> files_;
};

}  // namespace

std::unique_ptr<posting::BaseFormat> NewSquishFormat(std::string_view data_name) {
  return std::make_unique<SquishFormat>(data_name);
}

PostResult PostSquish(platform::Env& env, TraceSink& trace, const posting::Message& message,
                      std::string_view data_name, posting::PostingRecord* record,
                      const posting::UpdateOptions& options) {
  SquishFormat format(data_name);
  return posting::PostWithJournal(env, trace, format, message, record, options);
}

}  // namespace squish
