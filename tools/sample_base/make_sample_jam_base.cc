// make-sample-jam-base: writes a JAM message area with a few ordinary echo
// messages, as a tosser and a board would have left it. Used by the demo,
// the benchmark and the tests with a mail tosser.
//
//   make-sample-jam-base NAME.JHR [MESSAGES]
//
// Writes NAME.JHR, NAME.JDT, NAME.JDX and NAME.JLR (empty), each extension
// in the letter case of the given one (tossers on Linux name the files in
// lower case: "general.jhr" gives "general.jdt", ...). MESSAGES (default 4,
// at most 65000; 0 gives an empty area) messages numbered from 1; the first
// few carry hand-written texts, the rest repeat them.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "jam/records.h"

namespace {

struct SampleMessage {
  const char* from;
  const char* to;
  const char* subject;
  const char* text;  // lines end in CR, as stored
};

constexpr std::array<SampleMessage, 4> kSamples{{
    {"Sysop", "All", "Bienvenidos al area",
     "Hola a todos!\rEsta es el area de mensajeria de la red.\rRespeten las reglas.\r"},
    {"Maria Lopez", "Sysop", "Consulta sobre el nodo",
     "Buenas tardes,\rel nodo 2 no contesta de noche. Alguna idea?\rGracias.\r"},
    {"Juan Perez", "All", "Venta de modem 14400",
     "Vendo modem externo 14400 en buen estado.\rInteresados escribir por netmail.\r"},
    {"Sysop", "Maria Lopez", "Re: Consulta sobre el nodo",
     "Hola Maria,\rya quedo arreglado el horario del nodo 2.\rSaludos.\r"},
}};

// The dates of the messages: one hour apart, from 2026-03-01 00:00 on.
constexpr std::uint32_t kFirstDate = 1772323200;

template <typename Record>
void Append(std::vector<std::uint8_t>& file, const Record& record) {
  std::array<std::uint8_t, Record::kSize> bytes{};
  record.Encode(bytes);
  file.insert(file.end(), bytes.begin(), bytes.end());
}

bool WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view header_name = argc >= 2 ? argv[1] : "";
  const std::string_view extension =
      header_name.size() > 4 ? header_name.substr(header_name.size() - 4) : "";
  if (argc < 2 || argc > 3 || (extension != ".JHR" && extension != ".jhr")) {
    std::fprintf(stderr, "usage: make-sample-jam-base NAME.JHR [MESSAGES]\n");
    return 2;
  }
  const long count = argc == 3 ? std::strtol(argv[2], nullptr, 10) : 4;
  if (count < 0 || count > 65000) {
    std::fprintf(stderr, "make-sample-jam-base: MESSAGES must be 0 to 65000\n");
    return 2;
  }
  const bool lower = extension == ".jhr";
  const std::string stem(header_name.substr(0, header_name.size() - 4));
  const auto name = [&](std::string ext) {
    if (lower) {
      for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return stem + ext;
  };

  jam::BaseHeader base;
  base.date_created = kFirstDate;
  std::vector<std::uint8_t> jhr(jam::BaseHeader::kSize), jdt, jdx;
  for (long i = 0; i < count; ++i) {
    const SampleMessage& sample = kSamples[static_cast<std::size_t>(i) % kSamples.size()];
    const auto number = static_cast<std::uint32_t>(i + 1);
    char msgid[32];
    std::snprintf(msgid, sizeof msgid, "2:100/7 %08x", 0x6a000000U + number);
    const std::vector<jam::Subfield> subfields = {{jam::kOAddress, 0, "2:100/7"},
                                                  {jam::kSenderName, 0, sample.from},
                                                  {jam::kReceiverName, 0, sample.to},
                                                  {jam::kSubject, 0, sample.subject},
                                                  {jam::kMsgId, 0, msgid},
                                                  {jam::kPid, 0, "Kavrix 4.1"}};
    const std::vector<std::uint8_t> encoded = jam::EncodeSubfields(subfields);
    const std::string_view text = sample.text;

    jam::MessageHeader h;
    h.subfield_len = static_cast<std::uint32_t>(encoded.size());
    h.msgid_crc = jam::JamCrcLowered(msgid);
    h.date_written = kFirstDate + 3600 * static_cast<std::uint32_t>(i);
    h.date_processed = h.date_written;
    h.message_number = number;
    h.attribute = jam::kMsgTypeEcho | jam::kMsgSent;
    h.txt_offset = static_cast<std::uint32_t>(jdt.size());
    h.txt_len = static_cast<std::uint32_t>(text.size());
    Append(jdx,
           jam::IndexRecord{jam::JamCrcLowered(sample.to), static_cast<std::uint32_t>(jhr.size())});
    Append(jhr, h);
    jhr.insert(jhr.end(), encoded.begin(), encoded.end());
    jdt.insert(jdt.end(), text.begin(), text.end());
  }
  base.mod_counter = static_cast<std::uint32_t>(count);
  base.active_msgs = static_cast<std::uint32_t>(count);
  base.Encode(std::span<std::uint8_t, jam::BaseHeader::kSize>(jhr.data(), jam::BaseHeader::kSize));

  if (!WriteFile(name(".JHR"), jhr) || !WriteFile(name(".JDT"), jdt) ||
      !WriteFile(name(".JDX"), jdx) || !WriteFile(name(".JLR"), {})) {
    std::fprintf(stderr, "make-sample-jam-base: cannot write %s.*\n", stem.c_str());
    return 1;
  }
  return 0;
}
