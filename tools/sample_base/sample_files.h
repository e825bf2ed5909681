// What the sample-base makers share: the arguments (a place, then an
// optional message count), the records appended to a file as their bytes,
// the files written whole, and the hand-written echo messages of the
// sample areas.
#ifndef VOCERAL_TOOLS_SAMPLE_BASE_SAMPLE_FILES_H_
#define VOCERAL_TOOLS_SAMPLE_BASE_SAMPLE_FILES_H_

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sample_base {

// The message count of `argv[2]` (default 4; what strtol makes of it), or
// null, having said why on standard error, when it is out of 0 to `most`.
inline std::optional<long> MessageCount(int argc, char** argv, const char* program, long most) {
  const long count = argc == 3 ? std::strtol(argv[2], nullptr, 10) : 4;
  if (count < 0 || count > most) {
    std::fprintf(stderr, "%s: MESSAGES must be 0 to %ld\n", program, most);
    return std::nullopt;
  }
  return count;
}

// The arguments of a maker of an area named by its main file:
// NAME.EXT [MESSAGES].
struct AreaArgs {
  std::string stem;    // NAME, without the extension
  bool lower = false;  // the extension was given in lower case
  long count = 0;

  // NAME with `ext` (upper case, such as ".JDT") in the given letter case.
  std::string Name(std::string ext) const {
    if (lower) {
      for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return stem + ext;
  }
};

// The arguments of `program`, whose area is named by a file ending in
// `ext` (upper case, four characters such as ".JHR") in either letter case,
// with at most `most` messages; null, having printed the usage or the
// fault, when they are wrong.
inline std::optional<AreaArgs> ParseAreaArgs(int argc, char** argv, const char* program,
                                             std::string_view ext, long most) {
  const std::string_view main_name = argc >= 2 ? argv[1] : "";
  const std::string_view given =
      main_name.size() > ext.size() ? main_name.substr(main_name.size() - ext.size()) : "";
  AreaArgs args;
  args.stem = std::string(main_name.substr(0, main_name.size() - given.size()));
  args.lower = given != ext;
  if (argc < 2 || argc > 3 || given.empty() || args.Name(std::string(ext)) != main_name) {
    std::fprintf(stderr, "usage: %s NAME%.*s [MESSAGES]\n", program, static_cast<int>(ext.size()),
                 ext.data());
    return std::nullopt;
  }
  const std::optional<long> count = MessageCount(argc, argv, program, most);
  if (!count) return std::nullopt;
  args.count = *count;
  return args;
}

template <typename Record>
void Append(std::vector<std::uint8_t>& file, const Record& record) {
  std::array<std::uint8_t, Record::kSize> bytes{};
  record.Encode(bytes);
  file.insert(file.end(), bytes.begin(), bytes.end());
}

inline bool WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

struct EchoMessage {
  const char* from;
  const char* to;
  const char* subject;
  const char* text;  // lines end in CR, as stored
};

// The messages of the sample echo areas; a longer area repeats them.
inline constexpr std::array<EchoMessage, 4> kEchoMessages{{
    {"Sysop", "All", "Bienvenidos al area",
     "Hola a todos!\rEsta es el area de mensajeria de la red.\rRespeten las reglas.\r"},
    {"Maria Lopez", "Sysop", "Consulta sobre el nodo",
     "Buenas tardes,\rel nodo 2 no contesta de noche. Alguna idea?\rGracias.\r"},
    {"Juan Perez", "All", "Venta de modem 14400",
     "Vendo modem externo 14400 en buen estado.\rInteresados escribir por netmail.\r"},
    {"Sysop", "Maria Lopez", "Re: Consulta sobre el nodo",
     "Hola Maria,\rya quedo arreglado el horario del nodo 2.\rSaludos.\r"},
}};

inline const EchoMessage& EchoMessageAt(long i) {
  return kEchoMessages[static_cast<std::size_t>(i) % kEchoMessages.size()];
}

}  // namespace sample_base

#endif  // VOCERAL_TOOLS_SAMPLE_BASE_SAMPLE_FILES_H_
