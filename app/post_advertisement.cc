#include "app/post_advertisement.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>

#include "app/open_message_base.h"
#include "doorkit/door_kit.h"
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

void FillHeader(const ConfigRecord& config, const platform::DateTime& now,
                posting::Message& message) {
  message.to = config.ToName.str();
  message.subject = config.Subject.str();
  message.board = config.Board;
  message.from = config.FromName.str();
  message.date = doorkit::DateText(now);
  message.time = doorkit::TimeText(now).substr(0, 5);
  message.orig = {config.Zone, config.Net, config.Node};
  message.dest = message.orig;
  message.attributes = kAdvertisementAttributes;
}

std::vector<std::string> ReadAdvertisementLines(platform::Env& env, std::string_view name) {
  std::unique_ptr<platform::File> file;
  platform::CheckIo(env.Open(name, platform::kOpenReadOnly, &file));
  return ReadAdvertisementLines(env, std::move(file));
}

std::vector<std::string> ReadAdvertisementLines(platform::Env& env,
                                                std::unique_ptr<platform::File> file) {
  TextReader reader(env, *file);
  std::vector<std::string> lines;
  while (lines.size() < kMaxAdvertisementLines && !reader.AtEnd()) {
    lines.push_back(reader.ReadLine());
  }
  platform::CheckIo(file->Close());
  return lines;
}

std::string OriginLine(const ConfigRecord& config) {
  return std::string(kOriginPrefix) + std::to_string(config.Zone) + ":" +
         std::to_string(config.Net) + "/" + std::to_string(config.Node) + ")";
}

posting::Message ComposeAdvertisement(platform::Env& env, const ConfigRecord& config) {
  std::unique_ptr<platform::File> ad_file;
  platform::CheckIo(env.Open(config.AdFile.view(), platform::kOpenReadOnly, &ad_file));
  return ComposeAdvertisement(env, config, std::move(ad_file));
}

posting::Message ComposeAdvertisement(platform::Env& env, const ConfigRecord& config,
                                      std::unique_ptr<platform::File> ad_file) {
  posting::Message message;
  FillHeader(config, env.Now(), message);
  message.program_id = kProgramId;
  message.text = ReadAdvertisementLines(env, std::move(ad_file));
  message.tear_line = kTearLine;
  message.origin_line = OriginLine(config);
  return message;
}

posting::PostResult PostAdvertisement(RunState& run, std::unique_ptr<platform::File> ad_file) {
  const posting::Message message = ComposeAdvertisement(*run.env, run.config, std::move(ad_file));
  doorkit::KitTrace trace(run.kit);
  const std::unique_ptr<posting::MessageBase> base =
      OpenMessageBase(*run.env, trace, run.config.BaseDir.view(), run.config.Board);
  return base->Post(message);
}

std::string_view PostingResultLine(std::uint16_t status) {
  return status == posting::kPosted ? kPostedLine : kPostFailedLine;
}

}  // namespace app
