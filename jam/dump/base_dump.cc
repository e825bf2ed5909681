#include "jam/dump/base_dump.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "jam/records.h"
#include "posting/journal.h"
#include "posting/journal_recovery.h"
#include "posting/listing_files.h"
#include "posting/listing_text.h"

namespace jam {

namespace {

using posting::Hex8;
using posting::JournalLine;
using posting::Shown;
using BaseFile = posting::ListedFile;

BaseFile OpenBaseFile(platform::Env& env, const std::string& name) {
  return posting::OpenListedFile(env, name);
}
std::vector<std::uint8_t> ReadAt(BaseFile& f, std::uint64_t offset, std::size_t length) {
  return posting::ReadListedAt(f, offset, length);
}

constexpr int kLockRetryMilliseconds = 20;
// Index records read at a time.
constexpr std::size_t kIndexChunk = 512;
// More subfield bytes than any header holds (each subfield's data is at
// most a few hundred bytes): a longer SubfieldLen is a fault, and only this
// much is read.
constexpr std::uint64_t kMaxSubfieldBytes = 1 << 20;
// An index record of a message that has no header.
constexpr std::uint32_t kNoHeader = 0xFFFFFFFF;

std::string Quoted(std::string_view bytes) { return "\"" + Shown(bytes) + "\""; }

std::string TwoDigits(unsigned value) {
  return std::string(1, static_cast<char>('0' + value / 10 % 10)) +
         static_cast<char>('0' + value % 10);
}

// A JAM date (seconds since 1970 of local time) as "YYYY-MM-DD HH:MM:SS";
// 0, which means no date, as "-".
std::string Date(std::uint32_t seconds) {
  if (seconds == 0) return "-";
  const std::uint32_t days = seconds / 86400;
  const std::uint32_t in_day = seconds % 86400;
  // The civil date of a day count (days from 1970-01-01), by 400-year eras.
  const std::uint32_t z = days + 719468;
  const std::uint32_t era = z / 146097;
  const std::uint32_t doe = z - era * 146097;
  const std::uint32_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::uint32_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::uint32_t mp = (5 * doy + 2) / 153;
  const std::uint32_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::uint32_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::uint32_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  return std::to_string(year) + "-" + TwoDigits(month) + "-" + TwoDigits(day) + " " +
         TwoDigits(in_day / 3600) + ":" + TwoDigits(in_day / 60 % 60) + ":" +
         TwoDigits(in_day % 60);
}

std::string AttributeNames(std::uint32_t attribute) {
  static constexpr std::array<const char*, 32> kNames = {"local",
                                                         "in-transit",
                                                         "private",
                                                         "read",
                                                         "sent",
                                                         "kill-sent",
                                                         "archive-sent",
                                                         "hold",
                                                         "crash",
                                                         "immediate",
                                                         "direct",
                                                         "gate",
                                                         "file-request",
                                                         "file-attach",
                                                         "truncate-file",
                                                         "kill-file",
                                                         "receipt-request",
                                                         "confirm-request",
                                                         "orphan",
                                                         "encrypted",
                                                         "compressed",
                                                         "escaped",
                                                         "force-pickup",
                                                         "type-local",
                                                         "type-echo",
                                                         "type-net",
                                                         nullptr,
                                                         nullptr,
                                                         nullptr,
                                                         "no-display",
                                                         "locked",
                                                         "deleted"};
  std::string names;
  for (std::size_t bit = 0; bit < kNames.size(); ++bit) {
    if ((attribute >> bit & 1U) == 0) continue;
    if (!names.empty()) names += ", ";
    names += kNames[bit] != nullptr ? std::string(kNames[bit]) : "bit " + std::to_string(bit);
  }
  return names.empty() ? "none" : names;
}

std::string SubfieldName(const Subfield& s) {
  const char* name = nullptr;
  switch (s.lo_id) {
    case kOAddress:
      name = "OADDRESS";
      break;
    case kDAddress:
      name = "DADDRESS";
      break;
    case kSenderName:
      name = "SENDERNAME";
      break;
    case kReceiverName:
      name = "RECEIVERNAME";
      break;
    case kMsgId:
      name = "MSGID";
      break;
    case kReplyId:
      name = "REPLYID";
      break;
    case kSubject:
      name = "SUBJECT";
      break;
    case kPid:
      name = "PID";
      break;
    case kTrace:
      name = "TRACE";
      break;
    case kEnclosedFile:
      name = "ENCLOSEDFILE";
      break;
    case kEnclosedFileWithAlias:
      name = "ENCLOSEDFILEWALIAS";
      break;
    case kEnclosedFreq:
      name = "ENCLOSEDFREQ";
      break;
    case kEnclosedFileWildcard:
      name = "ENCLOSEDFILEWCARD";
      break;
    case kEnclosedIndirectFile:
      name = "ENCLOSEDINDIRECTFILE";
      break;
    case kEmbeddedBinary:
      name = "EMBINDAT";
      break;
    case kFtsKludge:
      name = "FTSKLUDGE";
      break;
    case kSeenBy2D:
      name = "SEENBY2D";
      break;
    case kPath2D:
      name = "PATH2D";
      break;
    case kFlags:
      name = "FLAGS";
      break;
    case kTzUtcInfo:
      name = "TZUTCINFO";
      break;
    default:
      break;
  }
  std::string shown = name != nullptr ? name : "ID " + std::to_string(s.lo_id);
  if (s.hi_id != 0) shown += " (high ID " + std::to_string(s.hi_id) + ")";
  return shown;
}

// What is wrong with the layout of `bytes` as subfields, or "": each
// DatLen must end within the bytes, and nothing may be left over.
std::string SubfieldLayoutFault(std::span<const std::uint8_t> bytes) {
  std::size_t at = 0;
  for (std::size_t n = 1; at < bytes.size(); ++n) {
    if (bytes.size() - at < Subfield::kHeaderSize) {
      return std::to_string(bytes.size() - at) + " byte(s) after the last subfield";
    }
    const std::uint64_t length = std::uint64_t{bytes[at + 4]} | std::uint64_t{bytes[at + 5]} << 8 |
                                 std::uint64_t{bytes[at + 6]} << 16 |
                                 std::uint64_t{bytes[at + 7]} << 24;
    at += Subfield::kHeaderSize;
    if (length > bytes.size() - at) {
      return "subfield " + std::to_string(n) + " is " + std::to_string(length) +
             " bytes long, only " + std::to_string(bytes.size() - at) + " remain";
    }
    at += static_cast<std::size_t>(length);
  }
  return "";
}

// Why an index record keys a message of sound subfields by `stored` rather
// than by the CRC of its recipient `receiver`, as far as the record shows: the CRC of the name
// as written (a writer that does not lower it), else the likely cause. The
// tossers' JAM library as packaged for 64-bit Debian (crashmail 1.7,
// jamnntpd) reads and writes 32-bit fields as the host's 64-bit longs and
// leaves a CRC that changes from run to run in every index record it writes.
std::string IndexCrcCause(std::uint32_t stored, std::string_view receiver) {
  const std::span<const std::uint8_t> name(reinterpret_cast<const std::uint8_t*>(receiver.data()),
                                           receiver.size());
  if (stored == JamCrc(name)) return " (the CRC of the name as written, not lower-cased)";
  return " (likely an index record written by crashmail 1.7 or jamnntpd as packaged for "
         "64-bit Debian, whose JAM library handles 32-bit fields wrongly; the message itself "
         "is not at fault)";
}

// A byte range of a file that belongs to one message.
struct Extent {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
  std::uint64_t number = 0;
};

// Faults for extents (of `what`) that overlap an earlier one.
void OverlapFaults(std::vector<Extent> extents, const std::string& what,
                   std::vector<std::string>* faults) {
  std::stable_sort(extents.begin(), extents.end(),
                   [](const Extent& a, const Extent& b) { return a.begin < b.begin; });
  const Extent* reaching = nullptr;  // the extent so far that ends last
  for (const Extent& e : extents) {
    if (reaching != nullptr && e.begin < reaching->end) {
      faults->push_back("message " + std::to_string(e.number) + ": its " + what +
                        " overlaps that of message " + std::to_string(reaching->number));
    }
    if (reaching == nullptr || e.end > reaching->end) reaching = &e;
  }
}

struct Listing {
  std::string text;
  std::vector<std::string> faults;
  std::uint64_t messages = 0;
  // The lines about the update journals beside the area, or "".
  std::string journal;
};

class Reader {
 public:
  Reader(BaseFile& header, BaseFile& index, BaseFile& text, Listing* listing)
      : jhr_(header),
        jdx_(index),
        jdt_(text),
        out_(listing->text),
        faults_(listing->faults),
        listing_(*listing) {}

  void Run() {
    const std::vector<std::uint8_t> fixed = ReadAt(jhr_, 0, BaseHeader::kSize);
    if (fixed.size() < BaseHeader::kSize) {
      Fault("the .JHR file is " + std::to_string(fixed.size()) +
            " bytes, shorter than its 1024-byte fixed header");
      return;
    }
    const BaseHeader base = BaseHeader::Decode(
        std::span<const std::uint8_t, BaseHeader::kSize>(fixed.data(), BaseHeader::kSize));
    ShowFixedHeader(base);
    if (!base.has_signature()) {
      Fault("the fixed header does not start with \"JAM\" and a zero byte");
    }
    ListIndex(base);
    if (active_ != base.active_msgs) {
      Fault("the fixed header counts " + std::to_string(base.active_msgs) +
            " active message(s), the index leads to " + std::to_string(active_));
    }
    OverlapFaults(std::move(headers_), "header", &faults_);
    OverlapFaults(std::move(texts_), "text", &faults_);
  }

 private:
  void Fault(std::string line) { faults_.push_back(std::move(line)); }

  void ShowFixedHeader(const BaseHeader& base) {
    out_ += "Fixed header: signature " +
            Quoted(std::string_view(reinterpret_cast<const char*>(base.signature.data()),
                                    base.signature.size())) +
            ", created " + Date(base.date_created) + "\n";
    out_ += "  modification counter " + std::to_string(base.mod_counter) + ", active messages " +
            std::to_string(base.active_msgs) + ", password CRC " + Hex8(base.password_crc) +
            ", lowest message number " + std::to_string(base.base_msg_num) + "\n";
    out_ += ".JHR " + std::to_string(jhr_.size) + " bytes, .JDX " + std::to_string(jdx_.size) +
            " bytes (" + std::to_string(jdx_.size / IndexRecord::kSize) +
            " index record(s)), .JDT " + std::to_string(jdt_.size) + " bytes\n";
  }

  void ListIndex(const BaseHeader& base) {
    if (jdx_.size % IndexRecord::kSize != 0) {
      Fault("the .JDX file is " + std::to_string(jdx_.size) +
            " bytes, not a whole number of 8-byte index records");
    }
    const std::uint64_t records = jdx_.size / IndexRecord::kSize;
    for (std::uint64_t first = 0; first < records; first += kIndexChunk) {
      const std::size_t count =
          static_cast<std::size_t>(std::min<std::uint64_t>(kIndexChunk, records - first));
      const std::vector<std::uint8_t> chunk =
          ReadAt(jdx_, first * IndexRecord::kSize, count * IndexRecord::kSize);
      for (std::size_t i = 0; i + IndexRecord::kSize <= chunk.size(); i += IndexRecord::kSize) {
        const IndexRecord record =
            IndexRecord::Decode(std::span<const std::uint8_t, IndexRecord::kSize>(
                chunk.data() + i, IndexRecord::kSize));
        ListMessage(base, first + i / IndexRecord::kSize, record);
      }
    }
  }

  void ListMessage(const BaseHeader& base, std::uint64_t record_number, const IndexRecord& record) {
    const std::uint64_t number = base.base_msg_num + record_number;
    const std::string who = "message " + std::to_string(number);
    out_ += "\nMessage " + std::to_string(number) + " (index record " +
            std::to_string(record_number) + ")";
    if (record.to_crc == kNoHeader && record.header_offset == kNoHeader) {
      out_ += ": no header (removed)\n";
      return;
    }
    ++listing_.messages;
    out_ += ", header at " + std::to_string(record.header_offset) + "\n";
    if (record.header_offset < BaseHeader::kSize) {
      Fault(who + ": the index points at offset " + std::to_string(record.header_offset) +
            ", inside the fixed header");
      return;
    }
    const std::vector<std::uint8_t> bytes =
        ReadAt(jhr_, record.header_offset, MessageHeader::kSize);
    if (bytes.size() < MessageHeader::kSize) {
      Fault(who + ": the index points at offset " + std::to_string(record.header_offset) +
            ", where the .JHR file of " + std::to_string(jhr_.size) + " bytes has no whole header");
      return;
    }
    const MessageHeader h = MessageHeader::Decode(
        std::span<const std::uint8_t, MessageHeader::kSize>(bytes.data(), MessageHeader::kSize));
    if (!h.has_signature()) {
      Fault(who + ": no header signature at offset " + std::to_string(record.header_offset));
      return;
    }
    if (h.message_number != number) {
      Fault(who + ": its header says message " + std::to_string(h.message_number));
    }
    if ((h.attribute & kMsgDeleted) == 0) ++active_;

    const std::uint64_t subfields_at = std::uint64_t{record.header_offset} + MessageHeader::kSize;
    const std::uint64_t room = jhr_.size > subfields_at ? jhr_.size - subfields_at : 0;
    if (h.subfield_len > room) {
      Fault(who + ": its " + std::to_string(h.subfield_len) +
            " bytes of subfields run past the end of the .JHR file (" + std::to_string(room) +
            " bytes remain)");
    } else if (h.subfield_len > kMaxSubfieldBytes) {
      Fault(who + ": its " + std::to_string(h.subfield_len) +
            " bytes of subfields are more than a header holds (the first " +
            std::to_string(kMaxSubfieldBytes) + " are read)");
    }
    const std::vector<std::uint8_t> subfield_bytes =
        ReadAt(jhr_, subfields_at,
               static_cast<std::size_t>(
                   std::min({std::uint64_t{h.subfield_len}, room, kMaxSubfieldBytes})));
    const std::string layout_fault = SubfieldLayoutFault(subfield_bytes);
    if (!layout_fault.empty()) Fault(who + ": " + layout_fault);
    headers_.push_back({record.header_offset, subfields_at + subfield_bytes.size(), number});
    const std::vector<Subfield> subfields = DecodeSubfields(subfield_bytes);

    const std::uint64_t text_room = jdt_.size > h.txt_offset ? jdt_.size - h.txt_offset : 0;
    if (h.txt_len > text_room) {
      Fault(who + ": its text (" + std::to_string(h.txt_len) + " bytes at offset " +
            std::to_string(h.txt_offset) + ") runs past the end of the .JDT file of " +
            std::to_string(jdt_.size) + " bytes");
    }
    const std::vector<std::uint8_t> text =
        ReadAt(jdt_, h.txt_offset,
               static_cast<std::size_t>(std::min<std::uint64_t>(h.txt_len, text_room)));
    if ((h.attribute & kMsgDeleted) == 0 && h.txt_len > 0) {
      texts_.push_back({h.txt_offset, std::uint64_t{h.txt_offset} + h.txt_len, number});
    }

    std::string receiver;
    for (const Subfield& s : subfields) {
      if (s.lo_id == kReceiverName && s.hi_id == 0) {
        receiver = s.data;
        break;
      }
    }
    if (const std::uint32_t crc = JamCrcLowered(receiver); crc != record.to_crc) {
      Fault(who + ": the index keys it by CRC " + Hex8(record.to_crc) + ", its recipient " +
            Quoted(receiver) + " gives " + Hex8(crc) +
            (layout_fault.empty() ? IndexCrcCause(record.to_crc, receiver) : ""));
    }
    ShowMessage(h, record, subfields, text);
  }

  void ShowMessage(const MessageHeader& h, const IndexRecord& record,
                   const std::vector<Subfield>& subfields, const std::vector<std::uint8_t>& text) {
    out_ += "  Attributes: " + Hex8(h.attribute) + " (" + AttributeNames(h.attribute) + ")";
    if (h.attribute2 != 0) out_ += ", second word " + Hex8(h.attribute2);
    out_ += "\n";
    out_ += "  Written:    " + Date(h.date_written) + "   Received: " + Date(h.date_received) +
            "   Processed: " + Date(h.date_processed) + "\n";
    out_ += "  Replies:    to " + std::to_string(h.reply_to) + ", first " +
            std::to_string(h.reply_1st) + ", next " + std::to_string(h.reply_next) +
            "   Times read: " + std::to_string(h.times_read) +
            "   Cost: " + std::to_string(h.cost) + "\n";
    out_ += "  CRCs:       index " + Hex8(record.to_crc) + ", MSGID " + Hex8(h.msgid_crc) +
            ", REPLY " + Hex8(h.reply_crc) + ", password " + Hex8(h.password_crc) + "\n";
    out_ += "  Header:     revision " + std::to_string(h.revision) + ", " +
            std::to_string(h.subfield_len) + " bytes of subfields (" +
            std::to_string(subfields.size()) + ")\n";
    for (const Subfield& s : subfields) {
      std::string name = SubfieldName(s);
      name.resize(std::max<std::size_t>(name.size(), 13), ' ');
      out_ += "    " + name + " " + Quoted(s.data) + "\n";
    }
    out_ += "  Text:       " + std::to_string(h.txt_len) + " bytes at offset " +
            std::to_string(h.txt_offset) + " of the .JDT file\n";
    if (!text.empty()) {
      out_ +=
          "    | " +
          Shown(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), true) +
          "\n";
    }
  }

  BaseFile& jhr_;
  BaseFile& jdx_;
  BaseFile& jdt_;
  std::string& out_;
  std::vector<std::string>& faults_;
  Listing& listing_;
  std::uint64_t active_ = 0;
  std::vector<Extent> headers_;
  std::vector<Extent> texts_;
};

// The .JHR file is opened (and locked) first, and read through that one
// handle: closing another handle of it could drop the lock.
Listing ReadBase(platform::Env& env, std::string_view header_name, const DumpOptions& options) {
  BaseFile header = OpenBaseFile(env, std::string(header_name));
  const bool locked = options.lock && posting::LockListedShared(env, header, kLockOffset,
                                                                kLockLength, kLockWaitMilliseconds);
  BaseFile index = OpenBaseFile(env, CompanionName(header_name, kIndexExtension));
  BaseFile text = OpenBaseFile(env, CompanionName(header_name, kTextExtension));
  Listing listing;
  Reader(header, index, text, &listing).Run();
  // The names as a journal's entries give them (the targets view them).
  const std::array<std::string, 3> names = {
      std::string(posting::LastComponent(header_name)),
      std::string(posting::LastComponent(CompanionName(header_name, kTextExtension))),
      std::string(posting::LastComponent(CompanionName(header_name, kIndexExtension)))};
  const std::vector<posting::JournalTarget> targets = {{names[0], names[0], header.file.get()},
                                                       {names[1], names[1], text.file.get()},
                                                       {names[2], names[2], index.file.get()}};
  listing.journal = JournalLine(env, CompanionName(header_name, kJournalExtension), targets,
                                options.lock ? locked : true, /*reconciles=*/true);
  // Read only: a failed unlock or close loses nothing; the close releases
  // the lock in any case.
  if (locked) static_cast<void>(header.file->UnlockRegion(kLockOffset, kLockLength));
  for (BaseFile* f : {&text, &index, &header}) static_cast<void>(f->file->Close());
  return listing;
}

}  // namespace

std::vector<std::string> CheckBase(platform::Env& env, std::string_view header_name,
                                   const DumpOptions& options) {
  return ReadBase(env, header_name, options).faults;
}

bool DumpBase(platform::Env& env, std::string_view header_name, std::string* out,
              const DumpOptions& options) {
  const Listing listing = ReadBase(env, header_name, options);
  std::string dump = "JAM message base " + Shown(header_name) + "\n";
  dump += listing.journal + listing.text;
  if (listing.faults.empty()) {
    dump += "\nConsistent: " + std::to_string(listing.messages) + " message header(s)\n";
  } else {
    dump += "\nNOT consistent: " + std::to_string(listing.faults.size()) + " fault(s)\n";
    for (const std::string& fault : listing.faults) dump += "  - " + fault + "\n";
  }
  *out += dump;
  return listing.faults.empty();
}

}  // namespace jam
