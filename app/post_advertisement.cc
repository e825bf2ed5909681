#include "app/post_advertisement.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>

#include "doorkit/door_kit.h"
#include "hudson/post_msg.h"
#include "platform/dos_error.h"

namespace app {
namespace {

constexpr std::uint8_t kCarriageReturn = 13;
constexpr std::uint8_t kLineFeed = 10;
constexpr std::uint8_t kEndOfFile = 26;  // Ctrl-Z

// Byte-wise reading of a DOS text file through a block buffer. Every host
// failure is fatal. Each block read is a check point: a file without an end
// (a device such as /dev/zero, a FIFO fed forever) keeps the run reading,
// and a termination request must still end it.
class TextReader {
 public:
  TextReader(platform::Env& env, platform::File& file) : env_(env), file_(file) {}

  // The next byte without taking it; nullopt at the physical end.
  std::optional<std::uint8_t> Peek() {
    if (pos_ == len_ && !Fill()) return std::nullopt;
    return buffer_[pos_];
  }
  void Take() { ++pos_; }

  // End of the text: the physical end, or a Ctrl-Z as the next byte.
  bool AtEnd() {
    const std::optional<std::uint8_t> c = Peek();
    return !c || *c == kEndOfFile;
  }

  // Reads one line, keeping its first kMaxLineText bytes, and takes its line
  // end (CR, then one LF if there is one). Stops before a Ctrl-Z.
  std::string ReadLine() {
    std::string text;
    for (;;) {
      if (pos_ == len_ && !Fill()) return text;  // the physical end
      // The line's bytes in this block, up to its end or the block's.
      const auto begin = buffer_.begin() + static_cast<std::ptrdiff_t>(pos_);
      const auto end = buffer_.begin() + static_cast<std::ptrdiff_t>(len_);
      const auto stop = std::find_if(
          begin, end, [](std::uint8_t c) { return c == kCarriageReturn || c == kEndOfFile; });
      const auto kept =
          std::min(static_cast<std::size_t>(stop - begin), kMaxLineText - text.size());
      text.append(reinterpret_cast<const char*>(buffer_.data() + pos_), kept);
      pos_ = static_cast<std::size_t>(stop - buffer_.begin());
      if (stop == end) continue;
      if (*stop == kCarriageReturn) {
        Take();
        if (const std::optional<std::uint8_t> next = Peek(); next && *next == kLineFeed) Take();
      }
      return text;
    }
  }

 private:
  bool Fill() {
    if (at_physical_end_) return false;
    env_.PollTermination();
    std::size_t got = 0;
    platform::CheckIo(file_.Read(buffer_, &got));
    pos_ = 0;
    len_ = std::min(got, buffer_.size());
    if (len_ == 0) at_physical_end_ = true;
    return len_ > 0;
  }

  platform::Env& env_;
  platform::File& file_;
  // Holds a whole advertisement of 98 ordinary lines, so one read brings it.
  // Only the bytes a read filled are looked at, so it is not cleared first.
  std::array<std::uint8_t, 16 * 1024> buffer_;
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  bool at_physical_end_ = false;
};

}  // namespace

void FillOutgoingHeader(const ConfigRecord& config, const platform::DateTime& now,
                        hudson::MsgHdrRecord& outgoing) {
  outgoing.to_name.Assign(config.ToName.view());
  outgoing.subject.Assign(config.Subject.view());
  outgoing.board = config.Board;
  outgoing.from_name.Assign(config.FromName.view());
  outgoing.post_date.Assign(doorkit::DateText(now));
  outgoing.post_time.Assign(std::string_view(doorkit::TimeText(now)).substr(0, 5));
  outgoing.previous_reply = 0;
  outgoing.next_reply = 0;
  outgoing.dest_net = config.Net;
  outgoing.dest_node = config.Node;
  outgoing.orig_net = config.Net;
  outgoing.orig_node = config.Node;
  outgoing.dest_zone = static_cast<std::uint8_t>(config.Zone & 0xFF);
  outgoing.orig_zone = static_cast<std::uint8_t>(config.Zone & 0xFF);
  outgoing.cost = 0;
  outgoing.message_attributes = kAdvertisementAttributes;
  outgoing.net_attributes = 0;
}

std::uint8_t ReadAdvertisementLines(platform::Env& env, std::string_view name,
                                    hudson::MessageLines& lines) {
  std::unique_ptr<platform::File> file;
  platform::CheckIo(env.Open(name, platform::kOpenReadOnly, &file));
  return ReadAdvertisementLines(env, std::move(file), lines);
}

std::uint8_t ReadAdvertisementLines(platform::Env& env, std::unique_ptr<platform::File> file,
                                    hudson::MessageLines& lines) {
  TextReader reader(env, *file);
  std::uint8_t n = 0;
  while (n < kMaxAdvertisementLines && !reader.AtEnd()) {
    ++n;
    lines[n].Assign(reader.ReadLine() + "\r");
  }
  platform::CheckIo(file->Close());
  return n;
}

std::string OriginLine(const ConfigRecord& config) {
  return std::string(kOriginPrefix) + std::to_string(config.Zone) + ":" +
         std::to_string(config.Net) + "/" + std::to_string(config.Node) + ")\r";
}

int ComposeAdvertisement(platform::Env& env, const ConfigRecord& config,
                         hudson::PostingState& posting) {
  std::unique_ptr<platform::File> ad_file;
  platform::CheckIo(env.Open(config.AdFile.view(), platform::kOpenReadOnly, &ad_file));
  return ComposeAdvertisement(env, config, std::move(ad_file), posting);
}

int ComposeAdvertisement(platform::Env& env, const ConfigRecord& config,
                         std::unique_ptr<platform::File> ad_file, hudson::PostingState& posting) {
  FillOutgoingHeader(config, env.Now(), posting.outgoing);
  const int n = ReadAdvertisementLines(env, std::move(ad_file), posting.lines);
  posting.lines[n + 1].Assign(kTearLine);
  posting.lines[n + 2].Assign(OriginLine(config));
  posting.switches.posting_switch_d = true;
  return n + 2;
}

std::uint16_t PostAdvertisement(RunState& run, std::unique_ptr<platform::File> ad_file) {
  const int line_count =
      ComposeAdvertisement(*run.env, run.config, std::move(ad_file), run.posting);
  return hudson::PostMsg(run.kit, run.posting, static_cast<std::int16_t>(line_count),
                         run.config.BaseDir.view());
}

std::string_view PostingResultLine(std::uint16_t status) {
  return status == hudson::kPosted ? kPostedLine : kPostFailedLine;
}

}  // namespace app
