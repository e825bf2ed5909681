// make-sample-squish-base: writes a Squish message area with a few ordinary
// echo messages, as a tosser and a board would have left it. Used by the
// benchmark and the tests of the Windows build.
//
//   make-sample-squish-base NAME.SQD [MESSAGES]
//
// Writes NAME.SQD, NAME.SQI and NAME.SQL (empty), each extension in the
// letter case of the given one. MESSAGES (default 4, at most 1000000; 0
// gives an empty area) messages with UMSGIDs from 1, each frame linked
// after the one before; the texts repeat four hand-written ones.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "squish/records.h"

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
  const std::string_view data_name = argc >= 2 ? argv[1] : "";
  const std::string_view extension =
      data_name.size() > 4 ? data_name.substr(data_name.size() - 4) : "";
  if (argc < 2 || argc > 3 || (extension != ".SQD" && extension != ".sqd")) {
    std::fprintf(stderr, "usage: make-sample-squish-base NAME.SQD [MESSAGES]\n");
    return 2;
  }
  const long count = argc == 3 ? std::strtol(argv[2], nullptr, 10) : 4;
  if (count < 0 || count > 1000000) {
    std::fprintf(stderr, "make-sample-squish-base: MESSAGES must be 0 to 1000000\n");
    return 2;
  }
  const bool lower = extension == ".sqd";
  const std::string stem(data_name.substr(0, data_name.size() - 4));
  const auto name = [&](std::string ext) {
    if (lower) {
      for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return stem + ext;
  };

  std::vector<std::uint8_t> sqd(squish::BaseHeader::kSize);
  std::vector<std::uint8_t> sqi;
  std::uint32_t prev = squish::kNullFrame;
  squish::BaseHeader header;
  header.base = squish::TextField<squish::BaseHeader::kNameSize>("SAMPLE");
  for (long n = 1; n <= count; ++n) {
    const SampleMessage& m = kSamples[static_cast<std::size_t>(n - 1) % kSamples.size()];
    const auto at = static_cast<std::uint32_t>(sqd.size());
    if (prev == squish::kNullFrame) {
      header.begin_frame = at;
    } else {
      for (int i = 0; i < 4; ++i) {
        sqd[prev + squish::FrameHeader::kNextFrameOffset + static_cast<std::size_t>(i)] =
            static_cast<std::uint8_t>(at >> (8 * i));
      }
    }
    const std::string control = "\x01MSGID: 4:341/7 " + std::to_string(n) + std::string(1, '\0');
    const std::string text = std::string(m.text) + std::string(1, '\0');
    squish::Xmsg x;
    x.attr = squish::kMsgLocal | squish::kMsgSent | squish::kMsgScanned;
    x.from = squish::TextField<squish::Xmsg::kNameSize>(m.from);
    x.to = squish::TextField<squish::Xmsg::kNameSize>(m.to);
    x.subject = squish::TextField<squish::Xmsg::kSubjectSize>(m.subject);
    x.orig = {4, 341, 7, 0};
    x.date_written = {static_cast<std::uint16_t>((46 << 9) | (3 << 5) | 1), 0};
    x.date_arrived = x.date_written;
    x.umsgid = static_cast<std::uint32_t>(n);
    x.fts_date = squish::TextField<squish::Xmsg::kFtsDateSize>("01 Mar 26  00:00:00");
    squish::FrameHeader f;
    f.prev_frame = prev;
    f.clen = static_cast<std::uint32_t>(control.size());
    f.msg_length = static_cast<std::uint32_t>(squish::Xmsg::kSize + control.size() + text.size());
    f.frame_length = f.msg_length;
    Append(sqd, f);
    Append(sqd, x);
    sqd.insert(sqd.end(), control.begin(), control.end());
    sqd.insert(sqd.end(), text.begin(), text.end());
    Append(sqi, squish::IndexRecord{at, x.umsgid, squish::SquishHash(m.to)});
    prev = at;
  }
  header.num_msg = static_cast<std::uint32_t>(count);
  header.high_msg = header.num_msg;
  header.uid = static_cast<std::uint32_t>(count + 1);
  header.last_frame = prev;
  header.end_frame = static_cast<std::uint32_t>(sqd.size());
  header.Encode(
      std::span<std::uint8_t, squish::BaseHeader::kSize>(sqd.data(), squish::BaseHeader::kSize));
  if (!WriteFile(name(".SQD"), sqd) || !WriteFile(name(".SQI"), sqi) ||
      !WriteFile(name(".SQL"), {})) {
    std::fprintf(stderr, "make-sample-squish-base: cannot write %s\n", name(".SQD").c_str());
    return 1;
  }
  std::printf("%s: %ld messages\n", name(".SQD").c_str(), count);
  return 0;
}
