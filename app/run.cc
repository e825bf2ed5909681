#include "app/run.h"

#include <memory>

#include "app/config_record.h"
#include "app/integrity_check.h"
#include "app/post_advertisement.h"
#include "app/schedule.h"
#include "doorkit/door_kit.h"
#include "platform/dos_error.h"
#include "platform/file_claim.h"

namespace app {

std::string UpperCase(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

std::string CenterText(std::string_view text) {
  constexpr std::size_t kWidth = 80;
  const std::size_t pad = text.size() < kWidth ? (kWidth - text.size()) / 2 : 0;
  return std::string(pad, ' ') + std::string(text);
}

std::unique_ptr<platform::File> OpenIfExists(platform::Env& env, std::string_view name) {
  std::unique_ptr<platform::File> file;
  if (name.empty() || env.Open(name, platform::kOpenReadOnly, &file) != platform::kOk) {
    return nullptr;
  }
  return file;
}

namespace {

constexpr int kExitDone = 0;
constexpr int kExitMissingFile = 1;
constexpr int kExitIntegrity = 2;

void PrintMissingConfig(platform::Console& console) {
  console.WriteLine(" Falta archivo de configuracion VOCERAL.CFG!");
  console.WriteLine("");
  console.WriteLine(" Para crearlo:             VOCERAL.EXE SETUP");
  console.WriteLine("");
}

// Steps of a posting run after the dispatch.
int PostingRun(RunState& run) {
  platform::Env& env = *run.env;
  platform::Console& console = env.console();

  // Runs of one configuration take turns from loading it to storing it:
  // the nodes of a multi-node board start their events at once, and each
  // run must decide on the schedule the one before it stored. The claim
  // comes before the open that reads the file: a handle opened earlier
  // could hold the file that the run before replaced while this one waited.
  std::unique_ptr<platform::FileClaim> claim;
  const platform::DosError claimed =
      platform::ClaimFile(env, kConfigFileName, kConfigWaitMs, &claim);
  if (claimed == platform::kLockViolation) {
    console.WriteLine(kConfigBusyLine);
    return kExitConfigBusy;
  }

  // The open is the existence test, and the reading goes through the same
  // handle (the claim's own handle is the claim's: other handles of the file
  // opened and closed beside it leave the claim alone).
  std::unique_ptr<platform::File> config_file = OpenIfExists(env, kConfigFileName);
  if (!config_file) {
    PrintMissingConfig(console);
    return kExitMissingFile;
  }
  // A file system without locks cannot serialize anything; such a run goes
  // on alone, as every run did before.
  if (claimed != platform::kInvalidFunction) platform::CheckIo(claimed);
  run.config = LoadConfig(std::move(config_file));

  std::unique_ptr<platform::File> ad_file = OpenIfExists(env, run.config.AdFile.view());
  if (!ad_file) {
    console.WriteLine(" El archivo " + run.config.AdFile.str() + " NO EXISTE!");
    return kExitMissingFile;
  }

  if (!PostingDue(console, run.date, run.config)) return kExitDone;

  const posting::PostResult posted = PostAdvertisement(run, std::move(ad_file));
  {
    // Opened as the posting returns, before any check point: a termination
    // request that arrived during the update waits until the result is
    // shown and the schedule stored, so a posted message is never posted
    // again by the next run. One that arrived before the lock has ended the
    // run inside the posting, with nothing posted and nothing stored.
    const platform::CriticalUpdate recording(env);
    console.WriteLine(PostingResultLine(posted.status));
    // A failed posting counts as a posting for the schedule.
    SetPostedState(run.date, run.config);
    StoreConfig(env, run.config);
  }
  env.PollTermination();
  return kExitDone;
}

}  // namespace

std::string BannerText() {
  std::string banner = "\n";
  banner += CenterText(kBannerTitle);
  banner += "\n";
  banner += CenterText(std::string(27, '\xCD'));
  banner += "\n\n";
  return banner;
}

int Run(platform::Env& env, std::span<const std::string> args,
        const TerminalOpener& open_terminal) {
  auto run = std::make_unique<RunState>();
  run->env = &env;

  doorkit::StartUp(run->kit, env, args);

  const platform::DateTime now = env.Now();
  run->date = RunDate{now.year, now.month, now.day};

  env.console().Write(BannerText());

  if (const std::optional<std::string> failure = CheckExecutable(env)) {
    env.console().WriteLine(*failure);
    return kExitIntegrity;
  }

  if (!args.empty() && UpperCase(args[0]) == kSetupCommand) {
    RunSetupCommand(*run, open_terminal);
  }
  return PostingRun(*run);
}

int RunProgram(platform::Env& env, std::span<const std::string> args,
               const TerminalOpener& open_terminal) {
  int exit_code = 0;
  try {
    exit_code = Run(env, args, open_terminal);
  } catch (const platform::FatalIoError& error) {
    env.console().WriteError("Runtime error " + std::to_string(platform::DosNumber(error.code())));
    exit_code = platform::DosNumber(error.code());
  } catch (const platform::RunExit& end) {
    exit_code = end.exit_code();
  }
  env.console().SetColor(platform::Color::kLightGrey, platform::Color::kBlack);
  return exit_code;
}

}  // namespace app
