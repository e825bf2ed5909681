#include "squish/dump/base_dump.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "posting/area_names.h"
#include "posting/journal_recovery.h"
#include "posting/listing_files.h"
#include "posting/listing_text.h"
#include "squish/records.h"

namespace squish {

namespace {

using posting::Hex8;
using posting::ListedFile;
using posting::Shown;

// Index records read at a time.
constexpr std::size_t kIndexChunk = 512;
// At most this much of a message's control information or text is read.
constexpr std::uint64_t kMaxPartBytes = 1 << 20;

std::string Quoted(std::string_view bytes) { return "\"" + Shown(bytes) + "\""; }
std::string Num(std::uint64_t value) { return std::to_string(value); }

std::string AsText(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

std::string TwoDigits(unsigned value) {
  return std::string(1, static_cast<char>('0' + value / 10 % 10)) +
         static_cast<char>('0' + value % 10);
}

// A DOS date and time as "YYYY-MM-DD HH:MM:SS"; all zero as "-".
std::string Stamp(const DosStamp& s) {
  if (s.date == 0 && s.time == 0) return "-";
  return Num(1980U + (s.date >> 9)) + "-" + TwoDigits(s.date >> 5 & 0xFU) + "-" +
         TwoDigits(s.date & 0x1FU) + " " + TwoDigits(s.time >> 11) + ":" +
         TwoDigits(s.time >> 5 & 0x3FU) + ":" + TwoDigits((s.time & 0x1FU) * 2);
}

std::string Address(const NetAddr& a) {
  return Num(a.zone) + ":" + Num(a.net) + "/" + Num(a.node) + "." + Num(a.point);
}

std::string AttributeNames(std::uint32_t attr) {
  static constexpr std::array<const char*, 17> kNames = {
      "private",         "crash",      "read",          "sent",
      "file-attach",     "in-transit", "orphan",        "kill-sent",
      "local",           "hold",       nullptr,         "file-request",
      "receipt-request", "is-receipt", "audit-request", "update-request",
      "scanned"};
  std::string names;
  for (std::size_t bit = 0; bit < 32; ++bit) {
    if ((attr >> bit & 1U) == 0) continue;
    if (!names.empty()) names += ", ";
    names += bit < kNames.size() && kNames[bit] != nullptr ? std::string(kNames[bit])
                                                           : "bit " + Num(bit);
  }
  return names.empty() ? "none" : names;
}

struct Listing {
  std::string text;
  std::vector<std::string> faults;
  std::uint64_t messages = 0;
  std::string journal;  // the journal's line, or ""
};

class Reader {
 public:
  Reader(ListedFile& sqd, ListedFile& sqi, Listing* listing)
      : sqd_(sqd), sqi_(sqi), out_(listing->text), faults_(listing->faults), listing_(*listing) {}

  void Run() {
    const std::vector<std::uint8_t> bytes = posting::ReadListedAt(sqd_, 0, BaseHeader::kSize);
    if (bytes.size() < BaseHeader::kSize) {
      Fault("the .SQD file is " + Num(bytes.size()) +
            " bytes, shorter than its 256-byte base header");
      return;
    }
    base_ = BaseHeader::Decode(
        std::span<const std::uint8_t, BaseHeader::kSize>(bytes.data(), BaseHeader::kSize));
    ShowBaseHeader();
    if (base_.len != BaseHeader::kSize) Fault("the base header's len is " + Num(base_.len));
    if (base_.sz_sqhdr != FrameHeader::kSize)
      Fault("the base header's sz_sqhdr is " + Num(base_.sz_sqhdr));
    if (base_.end_frame < BaseHeader::kSize || base_.end_frame > sqd_.size) {
      Fault("end_frame " + Num(base_.end_frame) + " is outside the .SQD file of " + Num(sqd_.size) +
            " bytes");
    }
    ListIndex();
    if (records_ != base_.num_msg) {
      Fault("the base header counts " + Num(base_.num_msg) + " message(s), the index has " +
            Num(records_) + " record(s)");
    }
    if (base_.begin_frame != first_offset_)
      Fault("begin_frame " + Num(base_.begin_frame) + " is not the first message's frame " +
            Num(first_offset_));
    if (base_.last_frame != previous_offset_)
      Fault("last_frame " + Num(base_.last_frame) + " is not the last message's frame " +
            Num(previous_offset_));
    if (records_ > 0 && previous_next_ != kNullFrame)
      Fault("message " + Num(records_) + ": the last frame links to a next frame " +
            Num(previous_next_));
  }

 private:
  void Fault(std::string line) { faults_.push_back(std::move(line)); }

  void ShowBaseHeader() {
    out_ += "Base header: len " + Num(base_.len) + ", sz_sqhdr " + Num(base_.sz_sqhdr) + ", name " +
            Quoted(FieldText(base_.base)) + "\n";
    out_ += "  messages " + Num(base_.num_msg) + ", highest " + Num(base_.high_msg) + ", skip " +
            Num(base_.skip_msg) + ", high water " + Num(base_.high_water) + ", next UMSGID " +
            Num(base_.uid) + "\n";
    out_ += "  frames: begin " + Num(base_.begin_frame) + ", last " + Num(base_.last_frame) +
            ", free " + Num(base_.free_frame) + ", last free " + Num(base_.last_free_frame) +
            ", end " + Num(base_.end_frame) + "\n";
    out_ += "  max_msg " + Num(base_.max_msg) + ", keep_days " + Num(base_.keep_days) + "\n";
    out_ += ".SQD " + Num(sqd_.size) + " bytes, .SQI " + Num(sqi_.size) + " bytes (" +
            Num(sqi_.size / IndexRecord::kSize) + " index record(s))\n";
  }

  void ListIndex() {
    if (sqi_.size % IndexRecord::kSize != 0) {
      Fault("the .SQI file is " + Num(sqi_.size) +
            " bytes, not a whole number of 12-byte index records");
    }
    records_ = sqi_.size / IndexRecord::kSize;
    for (std::uint64_t first = 0; first < records_; first += kIndexChunk) {
      const std::size_t count =
          static_cast<std::size_t>(std::min<std::uint64_t>(kIndexChunk, records_ - first));
      const std::vector<std::uint8_t> chunk =
          posting::ReadListedAt(sqi_, first * IndexRecord::kSize, count * IndexRecord::kSize);
      for (std::size_t i = 0; i + IndexRecord::kSize <= chunk.size(); i += IndexRecord::kSize) {
        ListMessage(first + i / IndexRecord::kSize + 1,
                    IndexRecord::Decode(std::span<const std::uint8_t, IndexRecord::kSize>(
                        chunk.data() + i, IndexRecord::kSize)));
      }
    }
  }

  // The frame links of message `number` against its neighbours in the
  // index.
  void CheckLinks(const std::string& who, std::uint64_t number, std::uint32_t at,
                  const FrameHeader& f) {
    if (number == 1) {
      first_offset_ = at;
      if (f.prev_frame != kNullFrame)
        Fault(who + ": the first frame links back to " + Num(f.prev_frame));
    } else {
      if (f.prev_frame != previous_offset_)
        Fault(who + ": its frame links back to " + Num(f.prev_frame) + ", not to message " +
              Num(number - 1) + "'s frame " + Num(previous_offset_));
      if (previous_next_ != at)
        Fault("message " + Num(number - 1) + ": its frame links on to " + Num(previous_next_) +
              ", not to message " + Num(number) + "'s frame " + Num(at));
    }
    previous_offset_ = at;
    previous_next_ = f.next_frame;
  }

  void ListMessage(std::uint64_t number, const IndexRecord& record) {
    const std::string who = "message " + Num(number);
    ++listing_.messages;
    out_ += "\nMessage " + Num(number) + " (index record " + Num(number - 1) + "), frame at " +
            Num(record.frame_offset) + ", UMSGID " + Num(record.umsgid) + ", hash " +
            Hex8(record.hash) + "\n";
    const std::uint64_t at = record.frame_offset;
    if (at < BaseHeader::kSize || at + FrameHeader::kSize + Xmsg::kSize > sqd_.size) {
      Fault(who + ": the index points at offset " + Num(at) +
            ", where the .SQD file has no whole frame header and XMSG");
      previous_offset_ = record.frame_offset;
      previous_next_ = kNullFrame;
      if (number == 1) first_offset_ = record.frame_offset;
      return;
    }
    const std::vector<std::uint8_t> head =
        posting::ReadListedAt(sqd_, at, FrameHeader::kSize + Xmsg::kSize);
    const std::span<const std::uint8_t> h(head);
    const FrameHeader f = FrameHeader::Decode(h.first<FrameHeader::kSize>());
    const Xmsg x = Xmsg::Decode(h.subspan<FrameHeader::kSize, Xmsg::kSize>());
    CheckLinks(who, number, record.frame_offset, f);
    if (f.id != kFrameId) {
      Fault(who + ": no frame id at offset " + Num(at) + " (" + Hex8(f.id) + ")");
      return;
    }
    if (f.frame_type != kFrameNormal) Fault(who + ": its frame is of type " + Num(f.frame_type));
    if (f.msg_length > f.frame_length)
      Fault(who + ": msg_length " + Num(f.msg_length) + " exceeds frame_length " +
            Num(f.frame_length));
    if (at + FrameHeader::kSize + f.frame_length > base_.end_frame)
      Fault(who + ": its frame runs past end_frame " + Num(base_.end_frame));
    if (std::uint64_t{Xmsg::kSize} + f.clen > f.msg_length)
      Fault(who + ": msg_length " + Num(f.msg_length) + " cannot hold the XMSG and " + Num(f.clen) +
            " bytes of control information");
    if (x.umsgid != record.umsgid)
      Fault(who + ": the index says UMSGID " + Num(record.umsgid) + ", the XMSG " + Num(x.umsgid));
    if (record.umsgid >= base_.uid)
      Fault(who + ": UMSGID " + Num(record.umsgid) + " is not below the next UMSGID " +
            Num(base_.uid));
    if (number > 1 && record.umsgid <= previous_umsgid_)
      Fault(who + ": UMSGID " + Num(record.umsgid) + " does not rise");
    previous_umsgid_ = record.umsgid;
    const std::string to = FieldText(x.to);
    if (const std::uint32_t hash = SquishHash(to); hash != (record.hash & ~kHashReceived)) {
      Fault(who + ": the index keys it by hash " + Hex8(record.hash) + ", its recipient " +
            Quoted(to) + " gives " + Hex8(hash));
    }

    const std::uint64_t body_at = at + FrameHeader::kSize + Xmsg::kSize;
    const std::uint64_t room = sqd_.size - body_at;
    const std::uint64_t clen = std::min<std::uint64_t>({f.clen, room, kMaxPartBytes});
    const std::string control = AsText(posting::ReadListedAt(sqd_, body_at, clen));
    const std::uint64_t text_length = f.msg_length > Xmsg::kSize + std::uint64_t{f.clen}
                                          ? f.msg_length - Xmsg::kSize - f.clen
                                          : 0;
    const std::uint64_t text_room = room - clen;
    if (text_length > text_room)
      Fault(who + ": its text of " + Num(text_length) +
            " bytes runs past the end of the .SQD file");
    const std::string text = AsText(posting::ReadListedAt(
        sqd_, body_at + clen, std::min<std::uint64_t>({text_length, text_room, kMaxPartBytes})));
    ShowMessage(f, x, control, text);
  }

  void ShowMessage(const FrameHeader& f, const Xmsg& x, const std::string& control,
                   const std::string& text) {
    out_ += "  Frame:      next " + Num(f.next_frame) + ", prev " + Num(f.prev_frame) +
            ", length " + Num(f.frame_length) + ", message " + Num(f.msg_length) + ", control " +
            Num(f.clen) + ", type " +
            (f.frame_type == kFrameNormal ? "normal" : Num(f.frame_type)) + "\n";
    out_ += "  Attributes: " + Hex8(x.attr) + " (" + AttributeNames(x.attr) + ")\n";
    out_ += "  From:       " + Quoted(FieldText(x.from)) + " " + Address(x.orig) + "\n";
    out_ += "  To:         " + Quoted(FieldText(x.to)) + " " + Address(x.dest) + "\n";
    out_ += "  Subject:    " + Quoted(FieldText(x.subject)) + "\n";
    out_ += "  Written:    " + Stamp(x.date_written) + "   Arrived: " + Stamp(x.date_arrived) +
            "   UTC offset: " + std::to_string(x.utc_ofs) + "\n";
    out_ += "  FTS date:   " + Quoted(FieldText(x.fts_date)) + "\n";
    out_ += "  Replies:    to " + Num(x.replyto);
    for (const std::uint32_t r : x.replies) {
      if (r != 0) out_ += ", " + Num(r);
    }
    out_ += "\n  Control:    " + Num(control.size()) + " bytes\n";
    std::size_t start = 0;
    while (start < control.size() && control[start] != '\0') {
      std::size_t end = control.find_first_of(std::string_view("\x01\0", 2), start + 1);
      if (end == std::string::npos) end = control.size();
      out_ += "    " + Shown(std::string_view(control).substr(start, end - start)) + "\n";
      start = end;
    }
    out_ += "  Text:       " + Num(text.size()) + " bytes\n";
    const std::string_view shown(text.data(), std::min(text.find('\0'), text.size()));
    if (!shown.empty()) out_ += "    | " + Shown(shown, true) + "\n";
  }

  ListedFile& sqd_;
  ListedFile& sqi_;
  std::string& out_;
  std::vector<std::string>& faults_;
  Listing& listing_;
  BaseHeader base_;
  std::uint64_t records_ = 0;
  std::uint32_t first_offset_ = kNullFrame;
  std::uint32_t previous_offset_ = kNullFrame;
  std::uint32_t previous_next_ = kNullFrame;
  std::uint32_t previous_umsgid_ = 0;
};

// The .SQD file is opened (and locked) first, and read through that one
// handle: closing another handle of it could drop the lock.
Listing ReadBase(platform::Env& env, std::string_view data_name, const DumpOptions& options) {
  ListedFile sqd = posting::OpenListedFile(env, std::string(data_name));
  const bool locked = options.lock && posting::LockListedShared(env, sqd, kLockOffset, kLockLength,
                                                                kLockWaitMilliseconds);
  const std::string index_name = posting::CompanionName(data_name, kIndexExtension);
  ListedFile sqi = posting::OpenListedFile(env, index_name);
  Listing listing;
  Reader(sqd, sqi, &listing).Run();
  const std::array<std::string, 2> names = {std::string(posting::LastComponent(data_name)),
                                            std::string(posting::LastComponent(index_name))};
  const std::vector<posting::JournalTarget> targets = {{names[0], names[0], sqd.file.get()},
                                                       {names[1], names[1], sqi.file.get()}};
  listing.journal = posting::JournalLine(env, posting::CompanionName(data_name, kJournalExtension),
                                         targets, options.lock ? locked : true);
  // Read only: a failed unlock or close loses nothing; the close releases
  // the lock in any case.
  if (locked) static_cast<void>(sqd.file->UnlockRegion(kLockOffset, kLockLength));
  for (ListedFile* f : {&sqi, &sqd}) static_cast<void>(f->file->Close());
  return listing;
}

}  // namespace

std::vector<std::string> CheckBase(platform::Env& env, std::string_view data_name,
                                   const DumpOptions& options) {
  return ReadBase(env, data_name, options).faults;
}

bool DumpBase(platform::Env& env, std::string_view data_name, std::string* out,
              const DumpOptions& options) {
  const Listing listing = ReadBase(env, data_name, options);
  std::string dump = "Squish message area " + Shown(data_name) + "\n";
  dump += listing.journal + listing.text;
  if (listing.faults.empty()) {
    dump += "\nConsistent: " + Num(listing.messages) + " message(s)\n";
  } else {
    dump += "\nNOT consistent: " + Num(listing.faults.size()) + " fault(s)\n";
    for (const std::string& fault : listing.faults) dump += "  - " + fault + "\n";
  }
  *out += dump;
  return listing.faults.empty();
}

}  // namespace squish
