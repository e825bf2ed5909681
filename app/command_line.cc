#include "app/command_line.h"

namespace app {
namespace {

bool IsHelpRequest(std::string_view arg) {
  return arg == "--help" || arg == "-h" || arg == "-?" || arg == "/?";
}

bool IsOption(std::string_view arg) { return arg.size() >= 2 && arg.substr(0, 2) == "--"; }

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
  for (const std::string& arg : args) {
    if (!IsOption(arg)) {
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
    } else if (line.unknown_option.empty()) {
      line.unknown_option = arg;
    }
  }
  // The first of these that applies wins: a mistyped option never runs
  // anything, a request for help or the version never posts.
  if (!line.unknown_option.empty()) {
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
         "\n"
         "Interruptores del kit (en cualquier posicion):\n"
         "  /N<nodo>            nodo del registro DEBUG<nodo>.KVD (por omision 001)\n"
         "  /DEBUG              registro de cada paso en DEBUG<nodo>.KVD, junto al\n"
         "                      programa (o en el directorio actual si alli no se puede)\n"
         "\n"
         "Entorno:\n"
         "  KV_DEBUG=ON         como /DEBUG\n"
         "  RASEM=<directorio>  un directorio que debe existir (si no, termina con 6)\n"
         "  OUTBUFF             aceptada, sin efecto\n"
         "  LANG, LC_ALL        juego de caracteres de la consola\n"
         "  VOCERAL_STATE_DIR   directorio del ultimo numero de serie de MSGID\n"
         "                      (por omision /var/lib/voceral o ~/.local/state/voceral)\n"
         "  VOCERAL_CHRS=1      tambien los mensajes Hudson llevan \"CHRS: CP437 2\"\n"
         "\n"
         "Codigos de salida:\n"
         "  0    nada pendiente, o publicacion intentada (la linea dice si salio)\n"
         "  1    SETUP terminado, o falta VOCERAL.CFG o el archivo del anuncio\n"
         "  2    el programa fue modificado (EXE Auto Checking Error!)\n"
         "  6    no se pudo entrar al directorio RASEM\n"
         "  64   opcion desconocida\n"
         "  75   publicacion fallida con --strict\n"
         "  99   SETUP sin una terminal utilizable\n"
         "  120  VOCERAL.CFG ocupado por otra ejecucion por mas de 30 segundos\n"
         "  255  Ctrl-C; 129, 143: SIGHUP, SIGTERM\n"
         "  otro \"Runtime error N\": error de DOS N (2 archivo no encontrado,\n"
         "       3 directorio no encontrado, 5 acceso denegado, 100 lectura corta,\n"
         "       101 disco lleno, ...)\n";
}

}  // namespace app
