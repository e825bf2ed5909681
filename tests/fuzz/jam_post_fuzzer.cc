// PostJam on an arbitrary JAM area (area_fuzz::FuzzFileArea): any bytes and lengths for its three
// files (or a file missing, or a directory in its place; the signature may
// be put in front to get past the first check), any bytes for a journal
// beside them, an arbitrary message, the locking situation and at most one
// injected host failure.
//
// Invariants: the status is one of those a JAM posting gives; with status
// 0 the area holds exactly one message more (the text appended to the
// .JDT file, a header of the next number pointing at it appended to the
// .JHR file with a RECEIVERNAME subfield, an index record keyed by that
// name pointing at the header, the fixed header's counters raised by one
// and every other byte of it kept); with any other status, and without a
// journal to roll back first, every file is byte-identical to before; a
// fatal error leaves one of the two. No lock and no file stays open.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "area_post_fuzz.h"
#include "jam/post_msg.h"
#include "jam/records.h"
#include "platform/byte_order.h"
#include "posting/message.h"
#include "testing/mem_env.h"

namespace {

enum { kHdr, kTxt, kIdx };
constexpr std::size_t kFiles = 3;
using Files = area_fuzz::Files<kFiles>;

std::uint32_t U32(std::string_view bytes, std::size_t at) {
  return platform::GetU32({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, at);
}

// Null when `after` is `before` with exactly `message` appended as message
// `number`; otherwise what disagrees.
const char* AppendMismatch(const Files& before, const Files& after, const posting::Message& message,
                           std::uint32_t number) {
  for (std::size_t i = 0; i < kFiles; ++i) {
    if (!before[i] || !after[i]) return "a file is missing";
  }
  const std::string& hdr0 = *before[kHdr];
  const std::string& hdr = *after[kHdr];
  const std::string& txt0 = *before[kTxt];
  const std::string& idx0 = *before[kIdx];
  const std::string text = area_fuzz::StoredText(message);
  if (*after[kTxt] != txt0 + text) return ".JDT is not the text appended";
  if (hdr0.size() < jam::BaseHeader::kSize) return "posted into a short header file";
  if (hdr.size() < hdr0.size() + jam::MessageHeader::kSize ||
      hdr.compare(24, hdr0.size() - 24, hdr0, 24) != 0 || hdr.compare(0, 8, hdr0, 0, 8) != 0 ||
      hdr.compare(16, 8, hdr0, 16, 8) != 0) {
    return ".JHR: more changed than the counters and the appended header";
  }
  if (U32(hdr, 8) != U32(hdr0, 8) + 1 || U32(hdr, 12) != U32(hdr0, 12) + 1) {
    return ".JHR: ModCounter or ActiveMsgs not raised by one";
  }
  if (idx0.size() % jam::IndexRecord::kSize != 0) return "posted beside a partial index record";
  if (number != U32(hdr0, 20) + idx0.size() / jam::IndexRecord::kSize) return "wrong number";
  std::array<std::uint8_t, jam::MessageHeader::kSize> raw{};
  std::copy(hdr.begin() + static_cast<std::ptrdiff_t>(hdr0.size()),
            hdr.begin() + static_cast<std::ptrdiff_t>(hdr0.size() + raw.size()), raw.begin());
  const jam::MessageHeader h = jam::MessageHeader::Decode(raw);
  if (!h.has_signature() || h.message_number != number || h.txt_offset != txt0.size() ||
      h.txt_len != text.size() ||
      h.subfield_len != hdr.size() - hdr0.size() - jam::MessageHeader::kSize ||
      (h.attribute & jam::kMsgSent) != 0) {
    return "appended header fields";
  }
  const std::string_view sub(hdr.data() + hdr0.size() + raw.size(), h.subfield_len);
  std::optional<std::string> to;
  for (const jam::Subfield& s :
       jam::DecodeSubfields({reinterpret_cast<const std::uint8_t*>(sub.data()), sub.size()})) {
    if (s.lo_id == jam::kReceiverName) to = s.data;
  }
  if (to != message.to.substr(0, 100)) return "RECEIVERNAME";
  jam::IndexRecord index;
  index.to_crc = jam::JamCrcLowered(*to);
  index.header_offset = static_cast<std::uint32_t>(hdr0.size());
  std::array<std::uint8_t, jam::IndexRecord::kSize> record{};
  index.Encode(record);
  if (*after[kIdx] != idx0 + std::string(record.begin(), record.end())) return ".JDX record";
  return nullptr;
}

void MakeSigned(std::string& jhr) {
  if (jhr.size() >= 4) jhr.replace(0, 4, std::string("JAM\0", 4));
}

posting::PostResult Post(test_doubles::MemEnv& env, posting::TraceSink& trace,
                         const posting::Message& message) {
  return jam::PostJam(env, trace, message, "\\JAM\\AREA.JHR");
}

constexpr area_fuzz::FileArea<kFiles> kArea = {
    "/jam",     {"/jam/area.jhr", "/jam/area.jdt", "/jam/area.jdx"},
    "AREA.VJN", MakeSigned,
    Post,       AppendMismatch};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return area_fuzz::FuzzFileArea(kArea, data, size);
}
