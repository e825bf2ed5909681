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
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "jam/records.h"
#include "tools/sample_base/sample_files.h"

namespace {

using sample_base::Append;
using sample_base::AreaArgs;
using sample_base::EchoMessage;
using sample_base::WriteFile;

// The dates of the messages: one hour apart, from 2026-03-01 00:00 on.
constexpr std::uint32_t kFirstDate = 1772323200;

}  // namespace

int main(int argc, char** argv) {
  const std::optional<AreaArgs> args =
      sample_base::ParseAreaArgs(argc, argv, "make-sample-jam-base", ".JHR", 65000);
  if (!args) return 2;
  const long count = args->count;

  jam::BaseHeader base;
  base.date_created = kFirstDate;
  std::vector<std::uint8_t> jhr(jam::BaseHeader::kSize), jdt, jdx;
  for (long i = 0; i < count; ++i) {
    const EchoMessage& sample = sample_base::EchoMessageAt(i);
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

  if (!WriteFile(args->Name(".JHR"), jhr) || !WriteFile(args->Name(".JDT"), jdt) ||
      !WriteFile(args->Name(".JDX"), jdx) || !WriteFile(args->Name(".JLR"), {})) {
    std::fprintf(stderr, "make-sample-jam-base: cannot write %s.*\n", args->stem.c_str());
    return 1;
  }
  return 0;
}
