// PostSquish on an arbitrary Squish area (area_fuzz::FuzzFileArea): any
// bytes and lengths for its two files (or a file missing, or a directory
// in its place; a plausible base header may be put in front to get past
// the first checks), any bytes for a journal beside them, an arbitrary
// message, the locking situation and at most one injected host failure.
//
// Invariants: the status is one of those a Squish posting gives; with
// status 0 the area holds exactly one message more (a frame appended at
// the old end_frame holding the message's recipient and text, linked after
// the old last frame, an index record appended pointing at it, the header's
// num_msg raised by one, every byte before the old end_frame kept except
// the header and the old last frame's link); with any other status, and
// without a journal to roll back first, every file is byte-identical to
// before; a fatal error leaves one of the two. No lock and no file stays
// open.
#include <cstdint>
#include <string>

#include "area_post_fuzz.h"
#include "posting/message.h"
#include "squish/post_msg.h"
#include "testing/mem_env.h"
#include "tests/squish/squish_reader.h"

namespace {

namespace reader = squish::test_reader;

enum { kSqd, kSqi };
constexpr std::size_t kFiles = 2;
using Files = area_fuzz::Files<kFiles>;

// Null when `after` is `before` with `message` appended as message
// `number`; otherwise what disagrees.
const char* AppendMismatch(const Files& before, const Files& after, const posting::Message& message,
                           std::uint32_t number) {
  if (!before[kSqd] || !before[kSqi] || !after[kSqd] || !after[kSqi]) return "a file is missing";
  const std::string& d0 = *before[kSqd];
  const std::string& d = *after[kSqd];
  const std::string& i0 = *before[kSqi];
  const std::string& i = *after[kSqi];
  if (d0.size() < 256) return "posted into a short data file";
  const reader::Header h0 = reader::ReadHeader(d0);
  const reader::Header h = reader::ReadHeader(d);
  if (h.num_msg != h0.num_msg + 1 || number != h.num_msg) return "num_msg or the number";
  if (h.last_frame != h0.end_frame || h.end_frame <= h0.end_frame) return "last_frame, end_frame";
  if (i.size() != i0.size() + 12 || i.compare(0, i0.size(), i0) != 0) return "index append";
  if (reader::U32(i, i0.size()) != h0.end_frame) return "index record's frame";
  // Everything before the old end_frame but the header and the link.
  std::string kept = d.substr(0, h0.end_frame);
  kept.replace(0, 256, d0.substr(0, 256));
  if (h0.num_msg != 0) kept.replace(h0.last_frame + 4, 4, d0.substr(h0.last_frame + 4, 4));
  if (kept != d0.substr(0, h0.end_frame)) return "bytes before end_frame changed";
  const std::size_t x = h0.end_frame + 28;
  if (d.size() < x + 238) return "no whole XMSG";
  if (reader::U32(d, h0.end_frame) != 0xAFAE4453U) return "frame id";
  if (reader::Str(d, x + 40, 36) != message.to.substr(0, 35).substr(0, message.to.find('\0'))) {
    return "recipient";
  }
  if ((reader::U32(d, x) & 0x0008) != 0) return "SENT set";
  const std::string text = area_fuzz::StoredText(message) + '\0';
  const std::uint32_t msg_length = reader::U32(d, h0.end_frame + 16);
  const std::uint32_t clen = reader::U32(d, h0.end_frame + 20);
  if (msg_length < 238 + clen || d.compare(x + 238 + clen, msg_length - 238 - clen, text) != 0) {
    return "text";
  }
  return nullptr;
}

// A base header of the usual sizes (256 and 28) whose end_frame is the
// file's end.
void MakePlausible(std::string& sqd) {
  if (sqd.size() < 256) return;
  reader::Put16(sqd, 0, 256);
  reader::Put16(sqd, 130, 28);
  reader::Put32(sqd, 120, static_cast<std::uint32_t>(sqd.size()));
}

posting::PostResult Post(test_doubles::MemEnv& env, posting::TraceSink& trace,
                         const posting::Message& message) {
  return squish::PostSquish(env, trace, message, "\\SQ\\AREA.SQD");
}

constexpr area_fuzz::FileArea<kFiles> kArea = {
    "/sq", {"/sq/area.sqd", "/sq/area.sqi"}, "AREA.VSJ", MakePlausible, Post, AppendMismatch};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return area_fuzz::FuzzFileArea(kArea, data, size);
}
