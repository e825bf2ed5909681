#include "app/command_line.h"

#include <utility>

namespace app {
namespace {

bool IsHelpRequest(std::string_view arg) {
  return arg == "--help" || arg == "-h" || arg == "-?" || arg == "/?";
}

bool IsOption(std::string_view arg) { return arg.size() >= 2 && arg.substr(0, 2) == "--"; }

constexpr std::string_view kLockWaitOption = "--lock-wait=";
// The longest wait that may be asked for: a day.
constexpr int kMaxLockWaitSeconds = 86400;

// The seconds of --lock-wait=SECONDS: whole, from 0 to a day. False for
// anything else.
bool ParseSeconds(std::string_view text, int* seconds) {
  if (text.empty() || text.size() > 5) return false;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value > kMaxLockWaitSeconds) return false;
  *seconds = value;
  return true;
}

constexpr std::string_view kDirectoryOption = "-C";

// Every long option the program knows, without its "--".
constexpr std::string_view kLongOptions[] = {"help",  "version",   "show",    "quiet",     "strict",
                                             "force", "lock-wait", "preview", "ad-charset"};

// The right spelling of `arg` when it is a long option written with one
// dash ("-quiet" -> "--quiet"; a value after "=" does not count), else "".
std::string TwoDashSpelling(std::string_view arg) {
  if (arg.size() < 3 || arg[0] != '-' || arg[1] == '-') return "";
  const std::string_view name = arg.substr(1, arg.find('=') - 1);
  for (const std::string_view option : kLongOptions) {
    if (name == option) return "-" + std::string(arg);
  }
  return "";
}

}  // namespace

CommandLine ParseCommandLine(std::span<const std::string> args) {
  CommandLine line;
  if (!args.empty() && IsHelpRequest(args[0])) {
    line.action = CommandLine::Action::kHelp;
    return line;
  }
  bool help = false;
  bool version = false;
  bool show = false;
  bool preview = false;
  constexpr std::string_view kAdCharset = "--ad-charset=";
  const auto usage_error = [&line](std::string text) {
    if (line.usage_error.empty()) line.usage_error = "voceral: " + std::move(text);
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == kDirectoryOption) {
      if (i + 1 == args.size()) {
        usage_error("falta el directorio tras -C");
      } else {
        line.directories.push_back(args[++i]);
      }
    } else if (arg.starts_with(kDirectoryOption)) {
      line.directories.push_back(arg.substr(kDirectoryOption.size()));
    } else if (const std::string spelling = TwoDashSpelling(arg); !spelling.empty()) {
      std::string text = "opcion desconocida: " + arg;
      text += " (se escribe " + spelling + ")";
      usage_error(std::move(text));
    } else if (!IsOption(arg)) {
      line.rest.push_back(arg);
    } else if (arg == "--help") {
      help = true;
    } else if (arg == "--version") {
      version = true;
    } else if (arg == "--show") {
      show = true;
    } else if (arg == "--preview") {
      preview = true;
    } else if (arg.starts_with(kAdCharset) && arg.size() > kAdCharset.size()) {
      line.ad_charset = arg.substr(kAdCharset.size());
    } else if (arg == "--quiet") {
      line.quiet = true;
    } else if (arg == "--strict") {
      line.strict = true;
    } else if (int seconds = 0;
               arg.starts_with(kLockWaitOption) &&
               ParseSeconds(std::string_view(arg).substr(kLockWaitOption.size()), &seconds)) {
      line.lock_wait_ms = seconds * 1000;
    } else if (arg == "--force") {
      line.force = true;
    } else {
      usage_error("opcion desconocida: " + arg);
    }
  }
  // The first of these that applies wins: a mistyped option never runs
  // anything, a request for help or the version never posts.
  if (!line.usage_error.empty()) {
    line.action = CommandLine::Action::kUsageError;
  } else if (help) {
    line.action = CommandLine::Action::kHelp;
  } else if (version) {
    line.action = CommandLine::Action::kVersion;
  } else if (show) {
    line.action = CommandLine::Action::kShow;
  } else if (preview) {
    line.action = CommandLine::Action::kPreview;
  }
  return line;
}

std::string UsageText() {
  return "Uso: voceral [opciones] [/N<nodo>] [/DEBUG]\n"
         "     voceral [opciones] SETUP [/N<nodo>] [/DEBUG]\n"
         "\n"
         "Sin argumentos publica el anuncio cuando toca, segun VOCERAL.CFG del\n"
         "directorio actual. SETUP (primer argumento) pregunta la configuracion y\n"
         "escribe VOCERAL.CFG.\n"
         "\n"
         "Opciones (en cualquier posicion):\n"
         "  --help, -h, -?, /?  esta ayuda (-h, -? y /? solo como primer argumento)\n"
         "  --version           version y licencia\n"
         "  --show              muestra VOCERAL.CFG en palabras: campos, rutas,\n"
         "                      ultima publicacion y proxima fecha debida\n"
         "  --preview           muestra el mensaje tal como se publicaria ahora\n"
         "                      (campos, cada linea guardada) y avisos: lineas\n"
         "                      cortadas o de mas, caracteres cambiados, archivo\n"
         "                      que no es UTF-8; no publica ni guarda nada\n"
         "  --ad-charset=NOMBRE lee el anuncio en ese juego de caracteres (ISO-8859-1,\n"
         "                      CP850, WINDOWS-1252, KOI8-R...); CP437 lo toma tal\n"
         "                      cual. Sin ella: UTF-8 si lo es, si no codigo 437\n"
         "  --quiet             sin el titulo ni la linea \"Todavia no han pasado\";\n"
         "                      la publicacion y cada falla se muestran igual\n"
         "  --strict            una publicacion fallida termina con 75 y no avanza\n"
         "                      la fecha, asi la proxima ejecucion lo intenta otra vez\n"
         "  --lock-wait=SEG     espera hasta SEG segundos (0 a 86400; por omision 10)\n"
         "                      a que otro programa suelte el bloqueo de la base;\n"
         "                      0: un solo intento, como el programa de DOS\n"
         "  --force             publica ahora aunque no toque (la fecha se guarda como\n"
         "                      tras cualquier publicacion)\n"
         "  -C <directorio>     trabaja como si se hubiera iniciado en ese directorio\n"
         "\n"
         "Interruptores del kit (en cualquier posicion):\n"
         "  /N<nodo>            nodo del registro DEBUG<nodo>.KVD (por omision 001)\n"
         "  /DEBUG              registro de cada paso en DEBUG<nodo>.KVD, junto al\n"
         "                      programa (en el directorio actual si alli no se puede,\n"
         "                      o si el programa esta en /usr/bin u otro del sistema)\n"
         "\n"
         "Entorno:\n"
         "  KV_DEBUG=ON         como /DEBUG\n"
         "  RASEM=<directorio>  un directorio que debe existir (si no, termina con 6)\n"
         "  OUTBUFF             aceptada, sin efecto\n"
         "  VOCERAL_DRIVE_<L>=<directorio>\n"
         "                      directorio de la unidad <L>: (C:\\RA\\... en VOCERAL.CFG)\n"
         "  VOCERAL_ECHOMAIL_JAM=<archivo>\n"
         "                      lista de mensajes JAM nuevos para el tosser\n"
         "  VOCERAL_ORIGIN=<texto>\n"
         "                      el texto de la linea Origin (la direccion queda)\n"
         "  VOCERAL_CHRS=1      los mensajes Hudson llevan el kludge CHRS\n"
         "  LC_ALL, LC_CTYPE, LANG  juego de caracteres de la consola\n"
         "  TERM, TERMINFO, TERMINFO_DIRS, HOME, ESCDELAY  la terminal de SETUP\n"
         "  PATH                donde se busco el programa (sin /proc)\n"
         "  VOCERAL_STATE_DIR   directorio del ultimo numero de serie de MSGID\n"
         "                      (por omision /var/lib/voceral o ~/.local/state/voceral)\n"
         "\n"
         "Codigos de salida:\n"
         "  0    nada pendiente, o publicacion intentada (la linea dice si salio)\n"
         "  1    SETUP terminado, o falta VOCERAL.CFG o el archivo del anuncio\n"
         "  2    el programa fue modificado (EXE Auto Checking Error!)\n"
         "  6    no se pudo entrar al directorio RASEM\n"
         "  64   opcion desconocida o mal escrita\n"
         "  75   publicacion fallida con --strict\n"
         "  77   como root: no se pudo actuar como el dueno de VOCERAL.CFG\n"
         "  99   SETUP sin una terminal utilizable\n"
         "  120  VOCERAL.CFG ocupado por otra ejecucion por mas de 30 segundos\n"
         "  255  Ctrl-C; 129, 143: SIGHUP, SIGTERM\n"
         "  otro \"Runtime error N\": error de DOS N (2 archivo no encontrado,\n"
         "       3 directorio no encontrado, 5 acceso denegado, 100 lectura corta,\n"
         "       101 disco lleno, ...)\n";
}

}  // namespace app
