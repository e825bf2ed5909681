#include "app/run.h"

#include <memory>
#include <optional>

#include "app/advertisement_text.h"
#include "app/command_line.h"
#include "app/config_owner.h"
#include "app/config_record.h"
#include "app/failure_report.h"
#include "app/integrity_check.h"
#include "app/post_advertisement.h"
#include "app/preview.h"
#include "app/schedule.h"
#include "app/show_config.h"
#include "doorkit/door_kit.h"
#include "platform/dos_error.h"
#include "platform/file_claim.h"
#include "platform/file_replacement.h"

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
  return OpenIfExists(env, name, &file) == platform::kOk ? std::move(file) : nullptr;
}

platform::DosError OpenIfExists(platform::Env& env, std::string_view name,
                                std::unique_ptr<platform::File>* file) {
  file->reset();
  if (name.empty()) return platform::kFileNotFound;
  const platform::DosError opened = env.Open(name, platform::kOpenReadOnly, file);
  if (opened != platform::kOk) file->reset();
  return opened;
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

// Why a file the run needs could not be opened: a name not found is looked
// for in a directory; any other error is the open's.
platform::Failure OpenFailure(platform::Env& env, platform::DosError error, std::string_view what,
                              std::string_view name) {
  if (name.empty()) {
    return {platform::kFileNotFound, std::string(what), "", "el nombre esta vacio"};
  }
  return {error, what.empty() ? "abrir" : "abrir " + std::string(what), HostPathOf(env, name), ""};
}

// The schedule a posting run stores after its attempt, handed to the base
// with the posting: the base journals it (with the configuration's full host
// path) and stores it after the base is synced and before the journal's
// removal, the commit point (posting/journal.h), so that no kill parts a
// posting from its schedule. Prepared at once (a store that cannot be made
// ends the run before anything is posted). With the run's claim, the store
// replaces the file the claim found.
class ScheduleRecord final : public posting::PostingRecord {
 public:
  ScheduleRecord(RunState& run, const platform::FileClaim* claim)
      : host_path_(claim != nullptr ? claim->status().host_path
                                    : HostPathOf(*run.env, kConfigFileName)),
        after_(run.config) {
    SetPostedState(run.date, after_);
    const auto encoded = after_.Encoded();
    bytes_.assign(encoded.begin(), encoded.end());
    store_ = PrepareConfigStore(*run.env, after_, claim);
  }
  std::string HostPath() const override { return host_path_; }
  std::span<const std::uint8_t> Bytes() const override { return bytes_; }
  platform::DosError Commit(platform::Failure* why) override {
    attempted_ = true;
    const platform::DosError error = store_->Commit();
    if (error != platform::kOk) *why = {error, "guardar", host_path_, ""};
    return error;
  }
  // Commits the store when the base did not (a posting that failed before
  // the commit, outside --strict).
  void CommitAfterPosting() {
    if (!attempted_) {
      attempted_ = true;
      platform::CheckIo(store_->Commit(), "guardar", host_path_);
    }
  }
  const ConfigRecord& after() const { return after_; }

 private:
  std::string host_path_;
  ConfigRecord after_;
  std::vector<std::uint8_t> bytes_;
  std::unique_ptr<platform::PreparedReplacement> store_;
  bool attempted_ = false;
};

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
  std::unique_ptr<platform::File> config_file;
  const platform::DosError opened = OpenIfExists(env, kConfigFileName, &config_file);
  if (!config_file) {
    // A file that another program holds open, denying this run, exists:
    // never reported missing.
    if (opened == platform::kSharingViolation) {
      platform::CheckIo(opened, "abrir", HostPathOf(env, kConfigFileName));
    }
    PrintMissingConfig(console);
    std::string dir;
    if (opened == platform::kFileNotFound && env.GetCurrentDirectory(&dir) == platform::kOk) {
      ReportReason(run.kit, console,
                   {opened, std::string("buscar ") + kConfigFileName + " en", dir, ""});
    } else {
      ReportReason(run.kit, console, OpenFailure(env, opened, "", kConfigFileName));
    }
    return kExitMissingFile;
  }
  // A file system without locks cannot serialize anything; such a run goes
  // on alone, as every run did before.
  if (claimed != platform::kOk && claimed != platform::kInvalidFunction) {
    platform::CheckIo(claimed, "reservar", HostPathOf(env, kConfigFileName));
  }
  run.config = NamingFailures("leer", env, kConfigFileName,
                              [&] { return LoadConfig(std::move(config_file)); });

  std::unique_ptr<platform::File> ad_file;
  const platform::DosError ad_opened = OpenIfExists(env, run.config.AdFile.view(), &ad_file);
  if (!ad_file) {
    console.WriteLine(" El archivo " + run.config.AdFile.str() + " NO EXISTE!");
    ReportReason(run.kit, console,
                 OpenFailure(env, ad_opened, "el anuncio", run.config.AdFile.view()));
    return kExitMissingFile;
  }

  if (run.force) {
    // --force: due whatever the schedule says.
  } else if (run.quiet) {
    if (DecideSchedule(run.date, run.config) != ScheduleDecision::kDue) return kExitDone;
  } else if (!PostingDue(console, run.date, run.config)) {
    return kExitDone;
  }

  // The schedule after this attempt is prepared before anything is posted:
  // a store that cannot be made (a read-only VOCERAL.CFG, a full disk, ...)
  // ends the run here, with nothing posted, instead of after a posting that
  // every later run would make again. A posted message's schedule is
  // committed by the base with the posting (ScheduleRecord); a failed
  // posting counts as a posting too and its schedule is committed after it,
  // except under --strict, where only a posted message is recorded and a
  // failed attempt leaves the schedule for the next run to try again.
  ScheduleRecord record(run, claim.get());

  const posting::PostResult result = PostAdvertisement(run, std::move(ad_file), &record);
  const bool posted = result.status == posting::kPosted;
  {
    // Opened as the posting returns, before any check point: a termination
    // request that arrived during the update waits until the result is
    // shown and the schedule stored, so a posted message is never posted
    // again by the next run. One that arrived before the lock has ended the
    // run inside the posting, with nothing posted and the prepared store
    // abandoned.
    const platform::CriticalUpdate recording(env);
    console.WriteLine(PostingResultLine(result.status));
    if (!posted) ReportReason(run.kit, console, PostingFailure(result.status, result.reason));
    if (!result.journal_left.ok()) ReportReason(run.kit, console, result.journal_left);
    if (posted) {
      run.config = record.after();
    } else if (!run.strict) {
      record.CommitAfterPosting();
      run.config = record.after();
    }
  }
  env.PollTermination();
  return posted || !run.strict ? kExitDone : kExitPostingFailed;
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

namespace {

void WriteUsageError(platform::Console& console, const std::string& first_line) {
  console.WriteError(first_line);
  const std::string usage = UsageText();
  std::size_t start = 0;
  while (start < usage.size()) {
    const std::size_t end = usage.find('\n', start);
    console.WriteError(usage.substr(start, end - start));
    start = end == std::string::npos ? usage.size() : end + 1;
  }
}

// The steps of one run after the options are read.
int RunSteps(RunState& run, const CommandLine& line, const TerminalOpener& open_terminal) {
  platform::Env& env = *run.env;
  if (const std::optional<int> refused = ActAsConfigOwner(env)) return *refused;
  run.quiet = line.quiet;
  run.strict = line.strict;
  run.lock_wait_ms = line.lock_wait_ms;
  run.force = line.force;
  run.ad_charset = line.ad_charset;

  doorkit::StartUp(run.kit, env, line.rest);

  const platform::DateTime now = env.Now();
  run.date = RunDate{now.year, now.month, now.day};

  if (!run.quiet) env.console().Write(BannerText());

  if (const std::optional<std::string> failure = CheckExecutable(env)) {
    env.console().WriteLine(*failure);
    return kExitIntegrity;
  }

  if (!line.rest.empty() && UpperCase(line.rest[0]) == kSetupCommand) {
    RunSetupCommand(run, open_terminal);
  }
  return PostingRun(run);
}

// "-C": each directory entered in turn, each relative to the one before. A
// directory that cannot be entered raises FatalIoError naming it. The
// program's own path is asked first, in the directory the run started in,
// so that a host that finds it from a relative argv[0] still finds it.
void EnterDirectories(platform::Env& env, const std::vector<std::string>& directories) {
  if (directories.empty()) return;
  std::string program;
  static_cast<void>(env.GetExecutablePath(&program));
  for (const std::string& dir : directories) {
    if (dir.empty()) continue;
    // A failed change leaves the directory as it was, so the path named is
    // the one the sysop meant.
    platform::CheckIo(env.SetCurrentDirectory(dir), "entrar en",
                      [&] { return HostPathOf(env, dir); });
  }
}

// Help, version and usage errors: nothing read, nothing written, no door kit;
// then the directories of "-C", and --show and --preview, which need no door
// kit either and write nothing.
std::optional<int> RunWithoutKit(platform::Env& env, const CommandLine& line) {
  const bool reads_advertisement =
      line.action == CommandLine::Action::kRun || line.action == CommandLine::Action::kPreview;
  if (reads_advertisement && !line.ad_charset.empty()) {
    if (const std::optional<std::string> refused = CheckAdCharset(line.ad_charset)) {
      env.console().WriteError("voceral: --ad-charset: " + *refused);
      return kExitUsage;
    }
  }
  switch (line.action) {
    case CommandLine::Action::kHelp:
      env.console().Write(UsageText());
      return kExitDone;
    case CommandLine::Action::kVersion:
      env.console().WriteLine(kVersionLine);
      return kExitDone;
    case CommandLine::Action::kUsageError:
      WriteUsageError(env.console(), line.usage_error);
      return kExitUsage;
    case CommandLine::Action::kShow:
    case CommandLine::Action::kPreview:
    case CommandLine::Action::kRun:
      break;
  }
  EnterDirectories(env, line.directories);
  if (line.action == CommandLine::Action::kShow || line.action == CommandLine::Action::kPreview) {
    if (const std::optional<int> refused = ActAsConfigOwner(env)) return refused;
    if (line.action == CommandLine::Action::kPreview) {
      return PreviewAdvertisement(env, line.ad_charset);
    }
    const platform::DateTime now = env.Now();
    return ShowConfiguration(env, RunDate{now.year, now.month, now.day});
  }
  return std::nullopt;
}

int RunAndReport(RunState& run, std::span<const std::string> args,
                 const TerminalOpener& open_terminal) {
  platform::Env& env = *run.env;
  try {
    const CommandLine line = ParseCommandLine(args);
    if (const std::optional<int> done = RunWithoutKit(env, line)) return *done;
    return RunSteps(run, line, open_terminal);
  } catch (const platform::FatalIoError& error) {
    env.console().WriteError("Runtime error " + platform::DosNumberText(error.code()));
    if (!error.operation().empty() || !error.path().empty()) {
      ReportReason(run.kit, env.console(), {error.code(), error.operation(), error.path(), ""});
    }
    return platform::DosNumber(error.code());
  }
}

}  // namespace

int Run(platform::Env& env, std::span<const std::string> args,
        const TerminalOpener& open_terminal) {
  auto run = std::make_unique<RunState>();
  run->env = &env;
  const CommandLine line = ParseCommandLine(args);
  if (const std::optional<int> done = RunWithoutKit(env, line)) return *done;
  return RunSteps(*run, line, open_terminal);
}

int RunProgram(platform::Env& env, std::span<const std::string> args,
               const TerminalOpener& open_terminal) {
  auto run = std::make_unique<RunState>();
  run->env = &env;
  int exit_code = 0;
  try {
    exit_code = RunAndReport(*run, args, open_terminal);
  } catch (const platform::RunExit& end) {
    exit_code = end.exit_code();
  }
  env.console().SetColor(platform::Color::kLightGrey, platform::Color::kBlack);
  return exit_code;
}

}  // namespace app
