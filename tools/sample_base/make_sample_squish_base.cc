// make-sample-squish-base: writes a Squish message area with a few ordinary
// echo messages, as a tosser and a board would have left it. Used by the
// benchmark and the tests of the Windows build.
//
//   make-sample-squish-base NAME.SQD [MESSAGES]
//
// Writes NAME.SQD, NAME.SQI and NAME.SQL (empty), each extension in the
// letter case of the given one. MESSAGES (default 4, at most 1000000; 0
// gives an empty area) messages with UMSGIDs from 1, each frame linked
// after the one before; the texts repeat four hand-written ones.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "squish/records.h"
#include "tools/sample_base/sample_files.h"

namespace {

using sample_base::Append;
using sample_base::AreaArgs;
using sample_base::EchoMessage;
using sample_base::WriteFile;

}  // namespace

int main(int argc, char** argv) {
  const std::optional<AreaArgs> args =
      sample_base::ParseAreaArgs(argc, argv, "make-sample-squish-base", ".SQD", 1000000);
  if (!args) return 2;
  const long count = args->count;
  const auto name = [&](const char* ext) { return args->Name(ext); };

  std::vector<std::uint8_t> sqd(squish::BaseHeader::kSize);
  std::vector<std::uint8_t> sqi;
  std::uint32_t prev = squish::kNullFrame;
  squish::BaseHeader header;
  header.base = squish::TextField<squish::BaseHeader::kNameSize>("SAMPLE");
  for (long n = 1; n <= count; ++n) {
    const EchoMessage& m = sample_base::EchoMessageAt(n - 1);
    const auto at = static_cast<std::uint32_t>(sqd.size());
    if (prev == squish::kNullFrame) {
      header.begin_frame = at;
    } else {
      for (int i = 0; i < 4; ++i) {
        sqd[prev + squish::FrameHeader::kNextFrameOffset + static_cast<std::size_t>(i)] =
            static_cast<std::uint8_t>(at >> (8 * i));
      }
    }
    const std::string control = "\x01MSGID: 4:341/7 " + std::to_string(n) + std::string(1, '\0');
    const std::string text = std::string(m.text) + std::string(1, '\0');
    squish::Xmsg x;
    x.attr = squish::kMsgLocal | squish::kMsgSent | squish::kMsgScanned;
    x.from = squish::TextField<squish::Xmsg::kNameSize>(m.from);
    x.to = squish::TextField<squish::Xmsg::kNameSize>(m.to);
    x.subject = squish::TextField<squish::Xmsg::kSubjectSize>(m.subject);
    x.orig = {4, 341, 7, 0};
    x.date_written = {static_cast<std::uint16_t>((46 << 9) | (3 << 5) | 1), 0};
    x.date_arrived = x.date_written;
    x.umsgid = static_cast<std::uint32_t>(n);
    x.fts_date = squish::TextField<squish::Xmsg::kFtsDateSize>("01 Mar 26  00:00:00");
    squish::FrameHeader f;
    f.prev_frame = prev;
    f.clen = static_cast<std::uint32_t>(control.size());
    f.msg_length = static_cast<std::uint32_t>(squish::Xmsg::kSize + control.size() + text.size());
    f.frame_length = f.msg_length;
    Append(sqd, f);
    Append(sqd, x);
    sqd.insert(sqd.end(), control.begin(), control.end());
    sqd.insert(sqd.end(), text.begin(), text.end());
    Append(sqi, squish::IndexRecord{at, x.umsgid, squish::SquishHash(m.to)});
    prev = at;
  }
  header.num_msg = static_cast<std::uint32_t>(count);
  header.high_msg = header.num_msg;
  header.uid = static_cast<std::uint32_t>(count + 1);
  header.last_frame = prev;
  header.end_frame = static_cast<std::uint32_t>(sqd.size());
  header.Encode(
      std::span<std::uint8_t, squish::BaseHeader::kSize>(sqd.data(), squish::BaseHeader::kSize));
  if (!WriteFile(name(".SQD"), sqd) || !WriteFile(name(".SQI"), sqi) ||
      !WriteFile(name(".SQL"), {})) {
    std::fprintf(stderr, "make-sample-squish-base: cannot write %s\n", name(".SQD").c_str());
    return 1;
  }
  std::printf("%s: %ld messages\n", name(".SQD").c_str(), count);
  return 0;
}
