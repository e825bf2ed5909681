#include "app/preview.h"

#include <memory>
#include <vector>

#include "app/failure_report.h"
#include "app/post_advertisement.h"
#include "app/run.h"
#include "app/show_config.h"
#include "formats/format_table.h"
#include "platform/dos_error.h"

namespace app {
namespace {

// A line as stored, with each byte that line output acts on (cp437.h) shown
// as "^" and its letter ("^G" for the bell, "^[" for escape).
std::string Shown(std::string_view line) {
  std::string shown;
  for (const char c : line) {
    const auto byte = static_cast<unsigned char>(c);
    const bool acted_on = byte == 0x00 || byte == 0x07 || byte == 0x08 || byte == 0x09 ||
                          byte == 0x0A || byte == 0x0D || byte == 0x1B;
    if (acted_on) {
      shown += '^';
      shown += static_cast<char>(byte + '@');
    } else {
      shown += c;
    }
  }
  return shown;
}

std::string Plural(std::size_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

std::string Warnings(const AdvertisementNotes& notes, bool more_lines) {
  std::string text;
  for (const LineNote& note : notes.lines) {
    const std::string head = "  linea " + std::to_string(note.line) + ": ";
    if (note.cut) {
      text += head + "cortada a " + std::to_string(kMaxAdvertisementLineText) + " caracteres\n";
    }
    if (note.fold.folded != 0) {
      text += head + Plural(note.fold.folded, "caracter cambiado", "caracteres cambiados") +
              " por uno parecido de codigo 437\n";
    }
    if (note.fold.replaced != 0) {
      text += head + Plural(note.fold.replaced, "caracter cambiado", "caracteres cambiados") +
              " por \"?\" (codigo 437 no lo tiene)\n";
    }
  }
  if (more_lines) {
    text += "  despues de la linea " + std::to_string(kMaxAdvertisementLineCount) +
            " hay mas texto, que no se publica\n";
  }
  if (notes.first_high_byte_line != 0) {
    text += "  el archivo no es UTF-8 y tiene bytes de 0x80 o mas (linea " +
            std::to_string(notes.first_high_byte_line) +
            "), tomados\n    como codigo 437: es Latin-1? Pruebe --ad-charset=ISO-8859-1\n";
  }
  return text;
}

}  // namespace

std::string PreviewText(platform::Env& env, const ConfigRecord& config,
                        const posting::Message& message, const AdvertisementNotes& notes,
                        bool more_lines) {
  const formats::Format& format = formats::FormatOf(config.BaseDir.view());
  const std::string base =
      HostPathOf(env, config.BaseDir.view()) + " (" + format.label +
      (format.names_a_file ? std::string(")") : ", area " + std::to_string(message.board) + ")");
  std::string text = "Vista previa: nada se publica ni se guarda\n";
  text += "  De:     " + message.from + "\n";
  text += "  A:      " + message.to + "\n";
  text += "  Tema:   " + message.subject + "\n";
  text += "  Fecha:  " + message.date + " " + message.time + "\n";
  text += "  Base:   " + base + "\n";
  text += "  Origen: " + std::to_string(message.orig.zone) + ":" +
          std::to_string(message.orig.net) + "/" + std::to_string(message.orig.node) + "\n";
  text += "  PID:    " + message.program_id + "\n";
  text += "Texto (" + Plural(message.text.size(), "linea", "lineas") + " del anuncio):\n";
  for (const std::string& line : message.text) text += Shown(line) + "\n";
  text += message.tear_line + "\n";
  text += message.origin_line + "\n";
  const std::string warnings = Warnings(notes, more_lines);
  text += warnings.empty() ? "Sin avisos.\n" : "Avisos:\n" + warnings;
  return text;
}

int PreviewAdvertisement(platform::Env& env, std::string_view charset) {
  platform::Console& console = env.console();
  // What a run as root does before it reads the configuration goes here, as
  // in a posting run.

  std::unique_ptr<platform::File> config_file;
  const platform::DosError opened = OpenIfExists(env, kConfigFileName, &config_file);
  if (!config_file) return ReportMissingConfiguration(env, opened);
  const ConfigRecord config = NamingFailures("leer", env, kConfigFileName,
                                             [&] { return LoadConfig(std::move(config_file)); });

  const std::string_view ad_name = config.AdFile.view();
  std::unique_ptr<platform::File> ad_file;
  const platform::DosError ad_opened = OpenIfExists(env, ad_name, &ad_file);
  if (!ad_file) {
    console.WriteLine(" El archivo " + config.AdFile.str() + " NO EXISTE!");
    console.WriteError(ReasonLine(
        ad_name.empty()
            ? platform::Failure{platform::kFileNotFound, "el anuncio", "", "el nombre esta vacio"}
            : platform::Failure{ad_opened, "abrir el anuncio", HostPathOf(env, ad_name), ""}));
    return 1;
  }
  bool more_lines = false;
  AdvertisementNotes notes;
  std::vector<std::string> lines = NamingFailures("leer el anuncio", env, ad_name, [&] {
    const bool lone_line_feed = env.LoneLineFeedEndsLine();
    const std::string bytes = ReadAdvertisementText(env, *ad_file, lone_line_feed, &more_lines);
    platform::CheckIo(ad_file->Close());
    return DecodeAdvertisement(bytes, lone_line_feed, charset, &notes);
  });
  const posting::Message message = ComposeMessage(env, config, env.Now(), std::move(lines));
  console.Write(PreviewText(env, config, message, notes, more_lines));
  return 0;
}

}  // namespace app
