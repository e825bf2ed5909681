// make-sample-base: writes a small Hudson message base with a few ordinary
// messages into a directory, as a board would have left it. Used by the demo
// and the benchmark.
//
//   make-sample-base DIR [MESSAGES]
//
// DIR must exist. MESSAGES (default 4) messages are spread over boards 1 to 3;
// the first few carry hand-written texts, the rest repeat them.
#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hudson/records.h"
#include "tools/sample_base/sample_files.h"

namespace {

using sample_base::Append;
using sample_base::WriteFile;

struct SampleMessage {
  std::uint8_t board;
  const char* from;
  const char* to;
  const char* subject;
  const char* text;  // lines end in CR, as stored
};

constexpr std::array<SampleMessage, 4> kSamples{{
    {1, "Sysop", "All", "Bienvenidos al BBS",
     "Hola a todos!\rEste es el area general del sistema.\rRespeten las reglas.\r"},
    {1, "Maria Lopez", "Sysop", "Consulta sobre descargas",
     "Buenas tardes,\rno puedo bajar archivos del area 5. Alguna idea?\rGracias.\r"},
    {2, "Juan Perez", "All", "Venta de modem 14400",
     "Vendo modem externo 14400 en buen estado.\rInteresados escribir por netmail.\r"},
    {3, "Sysop", "Maria Lopez", "Re: Consulta sobre descargas",
     "Hola Maria,\rya quedo arreglado el acceso al area 5.\rSaludos.\r"},
}};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: make-sample-base DIR [MESSAGES]\n");
    return 2;
  }
  std::string dir = argv[1];
  if (!dir.empty() && dir.back() != '/') dir += '/';
  const std::optional<long> count_given =
      sample_base::MessageCount(argc, argv, "make-sample-base", 65000);
  if (!count_given) return 2;
  const long count = *count_given;

  hudson::MsgInfoRecord info;
  std::vector<std::uint8_t> idx, hdr, txt, toidx;
  std::uint32_t blocks = 0;
  for (long i = 0; i < count; ++i) {
    const SampleMessage& sample = kSamples[static_cast<std::size_t>(i) % kSamples.size()];
    const auto number = static_cast<std::uint16_t>(i + 1);

    // Text blocks: 255 text bytes each, the last one partly filled.
    const std::string_view text = sample.text;
    const std::uint32_t first_block = blocks;
    for (std::size_t at = 0; at < text.size(); at += 255) {
      hudson::MsgTxtBlock block;
      block.text.Assign(text.substr(at, 255));
      Append(txt, block);
      ++blocks;
    }

    hudson::MsgHdrRecord header;
    header.message_number = number;
    header.first_block = static_cast<std::uint16_t>(first_block);
    header.block_count = static_cast<std::uint16_t>(blocks - first_block);
    header.dest_net = header.orig_net = 341;
    header.dest_node = header.orig_node = 7;
    header.dest_zone = header.orig_zone = 4;
    header.message_attributes = 0x40;
    header.board = sample.board;
    header.post_time.Assign("21:15");
    header.post_date.Assign("12-20-26");
    header.to_name.Assign(sample.to);
    header.from_name.Assign(sample.from);
    header.subject.Assign(sample.subject);
    Append(hdr, header);
    Append(idx, hudson::MsgIdxRecord{number, sample.board});
    hudson::MsgToIdxRecord to;
    to.to_name = header.to_name;
    Append(toidx, to);

    info.lowest_message = 1;
    info.highest_message = number;
    ++info.total_messages;
    ++info.board_totals[sample.board - 1];
  }
  std::vector<std::uint8_t> info_bytes(hudson::MsgInfoRecord::kSize);
  info.Encode(std::span<std::uint8_t, hudson::MsgInfoRecord::kSize>(info_bytes));

  const bool ok = WriteFile(dir + "MSGINFO.BBS", info_bytes) &&
                  WriteFile(dir + "MSGIDX.BBS", idx) && WriteFile(dir + "MSGHDR.BBS", hdr) &&
                  WriteFile(dir + "MSGTXT.BBS", txt) && WriteFile(dir + "MSGTOIDX.BBS", toidx);
  if (!ok) {
    std::fprintf(stderr, "make-sample-base: cannot write the base files in %s\n", dir.c_str());
    return 1;
  }
  return 0;
}
