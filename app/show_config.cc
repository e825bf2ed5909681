#include "app/show_config.h"

#include <cstdio>
#include <memory>
#include <optional>

#include "app/failure_report.h"
#include "app/run.h"
#include "formats/format_table.h"
#include "platform/dos_names.h"

namespace app {
namespace {

std::string DateText(const RunDate& date) {
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u", static_cast<unsigned>(date.year),
                static_cast<unsigned>(date.month), static_cast<unsigned>(date.day));
  return text;
}

// "<name> -> <host path> (existe)" or "(no existe)".
std::string NameLine(platform::Env& env, std::string_view label, std::string_view name) {
  const bool exists = env.FindFirst(name) == platform::kOk;
  return std::string(label) + std::string(name) + " -> " + HostPathOf(env, name) +
         (exists ? " (existe)" : " (no existe)") + "\n";
}

std::string BaseLines(platform::Env& env, std::string_view base_dir) {
  const formats::Format& format = formats::FormatOf(base_dir);
  if (format.names_a_file) {
    // Whether it exists is asked of the base's first file (a *.MSG area:
    // its directory).
    const std::string first = format.open(base_dir)->Files().front().name;
    return std::string("  Dir:    (base ") + format.label + ") " + std::string(base_dir) + " -> " +
           HostPathOf(env, base_dir) +
           (env.FindFirst(first) == platform::kOk ? " (existe)" : " (no existe)") + "\n";
  }
  std::string lines;
  if (base_dir.empty()) {
    lines = "  Dir:    (vacio: el directorio actual)\n";
  } else {
    std::string dir(base_dir);
    if (dir.size() > 1 && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
    lines = "  Dir:    " + std::string(base_dir) + " -> " + HostPathOf(env, dir) +
            (env.FindFirst(dir) == platform::kOk ? " (existe)" : " (no existe)") + "\n";
  }
  const std::unique_ptr<posting::BaseFormat> files = format.open(base_dir);
  for (const posting::BaseFile& file : files->Files()) {
    lines += NameLine(env, "          ", file.name);
  }
  return lines;
}

std::string LastPostingText(const ConfigRecord& config) {
  const std::string raw = " (LastYear " + std::to_string(config.LastYear) + ", LastDay " +
                          std::to_string(config.LastDay) + ")";
  if (const std::optional<RunDate> date = DateOfDay(config.LastYear, config.LastDay)) {
    return DateText(*date) + raw;
  }
  return "ninguna todavia, estado inicial de SETUP" + raw;
}

}  // namespace

std::string DescribeConfiguration(platform::Env& env, const ConfigRecord& config,
                                  const RunDate& today) {
  std::string text = "Configuracion " + HostPathOf(env, kConfigFileName) + "\n";
  text += "  De:     " + config.FromName.str() + "\n";
  text += "  A:      " + config.ToName.str() + "\n";
  text += "  Tema:   " + config.Subject.str() + "\n";
  text += config.AdFile.empty() ? std::string("  File:   (vacio)\n")
                                : NameLine(env, "  File:   ", config.AdFile.view());
  text += BaseLines(env, config.BaseDir.view());
  text += "  Area:   " + std::to_string(config.Board) +
          (config.Board >= 1 && config.Board <= 200 ? "" : " (fuera de 1 a 200)") + "\n";
  text += "  Dias:   " + std::to_string(config.IntervalDays) + "\n";
  text += "  Zone:Net/Node: " + std::to_string(config.Zone) + ":" + std::to_string(config.Net) +
          "/" + std::to_string(config.Node) + "\n";
  text += "  Ultima publicacion: " + LastPostingText(config) + "\n";
  const std::optional<RunDate> due = NextDueDate(today, config);
  text += "  Proxima publicacion: ";
  if (!due) {
    text += "ninguna en los proximos 180 anos\n";
  } else if (due->year == today.year && due->month == today.month && due->day == today.day) {
    text += "hoy, " + DateText(*due) + "\n";
  } else {
    text += "desde el " + DateText(*due) + "\n";
  }
  return text;
}

int ReportMissingConfiguration(platform::Env& env, platform::DosError opened) {
  // Held open by another program that denies this run: there, not missing.
  if (opened == platform::kSharingViolation) {
    platform::CheckIo(opened, "abrir", HostPathOf(env, kConfigFileName));
  }
  platform::Console& console = env.console();
  console.WriteLine(" Falta archivo de configuracion VOCERAL.CFG!");
  std::string dir;
  if (env.GetCurrentDirectory(&dir) != platform::kOk) dir.clear();
  console.WriteError(
      ReasonLine({opened, std::string("buscar ") + kConfigFileName + " en", dir, ""}));
  return 1;
}

int ShowConfiguration(platform::Env& env, const RunDate& today) {
  std::unique_ptr<platform::File> file;
  const platform::DosError opened = OpenIfExists(env, kConfigFileName, &file);
  if (!file) return ReportMissingConfiguration(env, opened);
  const ConfigRecord config =
      NamingFailures("leer", env, kConfigFileName, [&] { return LoadConfig(std::move(file)); });
  env.console().Write(DescribeConfiguration(env, config, today));
  return 0;
}

}  // namespace app
