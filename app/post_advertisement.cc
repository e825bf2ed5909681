#include "app/post_advertisement.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>

#include "app/advertisement_text.h"
#include "app/failure_report.h"
#include "app/msgid_serial.h"
#include "app/open_message_base.h"
#include "doorkit/door_kit.h"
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

std::string OriginLine(const ConfigRecord& config) {
  return std::string(kOriginPrefix) + std::to_string(config.Zone) + ":" +
         std::to_string(config.Net) + "/" + std::to_string(config.Node) + ")";
}

posting::Message ComposeAdvertisement(platform::Env& env, const ConfigRecord& config) {
  std::unique_ptr<platform::File> ad_file;
  platform::CheckIo(env.Open(config.AdFile.view(), platform::kOpenReadOnly, &ad_file));
  return ComposeAdvertisement(env, config, std::move(ad_file));
}

posting::Message ComposeMessage(const ConfigRecord& config, const platform::DateTime& now,
                                std::vector<std::string> lines) {
  posting::Message message;
  FillHeader(config, now, message);
  message.program_id = kProgramId;
  message.text = std::move(lines);
  message.tear_line = kTearLine;
  message.origin_line = OriginLine(config);
  return message;
}

posting::Message ComposeAdvertisement(platform::Env& env, const ConfigRecord& config,
                                      std::unique_ptr<platform::File> ad_file,
                                      std::string_view charset) {
  const platform::DateTime now = env.Now();
  return ComposeMessage(config, now, ReadAdvertisementLines(env, std::move(ad_file), charset));
}

posting::PostResult PostAdvertisement(RunState& run, std::unique_ptr<platform::File> ad_file,
                                      posting::PostingRecord* record) {
  platform::Env& env = *run.env;
  posting::Message message = NamingFailures("leer el anuncio", env, run.config.AdFile.view(), [&] {
    return ComposeAdvertisement(env, run.config, std::move(ad_file), run.ad_charset);
  });
  message.charset_kludge = env.GetEnvironmentVariable(kCharsetKludgeVariable) == "1";
  doorkit::KitTrace trace(run.kit);
  if (StoresMsgId(run.config.BaseDir.view())) {
    message.msgid_serial = AllocateMsgIdSerial(env, env.Now(), trace);
  }
  const std::unique_ptr<posting::MessageBase> base =
      OpenMessageBase(env, trace, run.config.BaseDir.view(), run.config.Board);
  return base->Post(message, record);
}

std::string_view PostingResultLine(std::uint16_t status) {
  return status == posting::kPosted ? kPostedLine : kPostFailedLine;
}

}  // namespace app
