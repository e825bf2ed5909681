#include "app/post_advertisement.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>

#include "app/advertisement_text.h"
#include "app/failure_report.h"
#include "app/msgid_serial.h"
#include "doorkit/door_kit.h"
#include "formats/format_table.h"
#include "platform/cp437.h"
#include "platform/dos_error.h"

namespace app {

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

std::vector<std::string> ReadAdvertisementLines(platform::Env& env, std::string_view name,
                                                std::string_view charset) {
  std::unique_ptr<platform::File> file;
  platform::CheckIo(env.Open(name, platform::kOpenReadOnly, &file));
  return ReadAdvertisementLines(env, std::move(file), charset);
}

std::vector<std::string> ReadAdvertisementLines(platform::Env& env,
                                                std::unique_ptr<platform::File> file,
                                                std::string_view charset) {
  const bool lone_line_feed = env.LoneLineFeedEndsLine();
  std::vector<std::string> lines = DecodeAdvertisement(
      ReadAdvertisementText(env, *file, lone_line_feed), lone_line_feed, charset);
  platform::CheckIo(file->Close());
  return lines;
}

std::string OriginLine(const ConfigRecord& config, std::string_view text) {
  constexpr std::string_view kPrefix = " * Origin: ";
  const std::string address = " (" + std::to_string(config.Zone) + ":" +
                              std::to_string(config.Net) + "/" + std::to_string(config.Node) + ")";
  text = text.substr(0, kMaxOriginLine - kPrefix.size() - address.size());
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return std::string(kPrefix) + std::string(text) + address;
}

std::string OriginText(platform::Env& env) {
  std::string text = env.GetEnvironmentVariable(kOriginVariable).value_or("");
  text.erase(0, text.find_first_not_of(' '));
  text.erase(text.find_last_not_of(' ') + 1);
  if (text.empty()) return kOriginText;
  if (IsUtf8Advertisement(text)) text = platform::FoldUtf8ToCp437(text);
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == '\x7F') c = '?';
  }
  return text;
}

posting::Message ComposeAdvertisement(platform::Env& env, const ConfigRecord& config) {
  std::unique_ptr<platform::File> ad_file;
  platform::CheckIo(env.Open(config.AdFile.view(), platform::kOpenReadOnly, &ad_file));
  return ComposeAdvertisement(env, config, std::move(ad_file));
}

posting::Message ComposeMessage(platform::Env& env, const ConfigRecord& config,
                                const platform::DateTime& now, std::vector<std::string> lines) {
  posting::Message message;
  FillHeader(config, now, message);
  message.program_id = kProgramId;
  message.text = std::move(lines);
  message.tear_line = kTearLine;
  message.origin_line = OriginLine(config, OriginText(env));
  return message;
}

posting::Message ComposeAdvertisement(platform::Env& env, const ConfigRecord& config,
                                      std::unique_ptr<platform::File> ad_file,
                                      std::string_view charset) {
  const platform::DateTime now = env.Now();
  return ComposeMessage(env, config, now, ReadAdvertisementLines(env, std::move(ad_file), charset));
}

posting::PostResult PostAdvertisement(RunState& run, std::unique_ptr<platform::File> ad_file,
                                      posting::PostingRecord* record) {
  platform::Env& env = *run.env;
  posting::Message message = NamingFailures("leer el anuncio", env, run.config.AdFile.view(), [&] {
    return ComposeAdvertisement(env, run.config, std::move(ad_file), run.ad_charset);
  });
  message.charset_kludge = env.GetEnvironmentVariable(kCharsetKludgeVariable) == "1";
  doorkit::KitTrace trace(run.kit);
  if (formats::FormatOf(run.config.BaseDir.view()).stores_msgid) {
    message.msgid_serial = AllocateMsgIdSerial(env, env.Now(), trace);
  }
  const std::unique_ptr<posting::MessageBase> base =
      formats::OpenMessageBase(*run.env, trace, run.config.BaseDir.view(),
                               posting::UpdateOptions{.lock_wait_ms = run.lock_wait_ms});
  return base->Post(message, record);
}

std::string_view PostingResultLine(std::uint16_t status) {
  return status == posting::kPosted ? kPostedLine : kPostFailedLine;
}

}  // namespace app
