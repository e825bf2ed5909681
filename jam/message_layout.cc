#include "jam/message_layout.h"

namespace jam {

namespace {

std::string Cut(std::string_view text) { return std::string(text.substr(0, kMaxFieldBytes)); }

}  // namespace

std::vector<Subfield> PostingSubfields(const posting::Message& message, std::string_view msgid,
                                       std::string_view tzutc) {
  std::vector<Subfield> subfields = {
      {kOAddress, 0, Cut(AddressText(message.orig))},
      {kSenderName, 0, Cut(message.from)},
      {kReceiverName, 0, Cut(message.to)},
      {kSubject, 0, Cut(message.subject)},
      {kMsgId, 0, Cut(msgid)},
  };
  if (!message.program_id.empty()) subfields.push_back({kPid, 0, Cut(message.program_id)});
  subfields.push_back({kFtsKludge, 0, kCharsetKludge});
  subfields.push_back({kTzUtcInfo, 0, std::string(tzutc)});
  return subfields;
}

LaidOutMessage LayOutMessage(const posting::Message& message, std::uint32_t number,
                             const platform::DateTime& now, std::uint32_t txt_offset,
                             std::uint32_t header_offset) {
  const std::uint32_t seconds = LocalUnixSeconds(now);
  const std::string msgid = MsgIdText(message.orig, message.msgid_serial);
  const std::vector<Subfield> subfields =
      PostingSubfields(message, msgid, TzUtcText(now.utc_offset_minutes));
  const std::vector<std::uint8_t> subfield_bytes = EncodeSubfields(subfields);
  const std::string text = StoredText(message);

  LaidOutMessage out;
  out.text.assign(text.begin(), text.end());
  MessageHeader& h = out.header;
  h.subfield_len = static_cast<std::uint32_t>(subfield_bytes.size());
  h.times_read = 0;
  h.msgid_crc = JamCrcLowered(subfields[4].data);
  h.reply_crc = 0xFFFFFFFF;
  h.reply_to = 0;
  h.reply_1st = 0;
  h.reply_next = 0;
  h.date_written = seconds;
  h.date_received = 0;
  h.date_processed = seconds;
  h.message_number = number;
  h.attribute = kPostedAttribute;
  h.attribute2 = 0;
  h.txt_offset = txt_offset;
  h.txt_len = static_cast<std::uint32_t>(out.text.size());
  h.password_crc = 0xFFFFFFFF;
  h.cost = 0;
  out.header_bytes.resize(MessageHeader::kSize);
  h.Encode(
      std::span<std::uint8_t, MessageHeader::kSize>(out.header_bytes.data(), MessageHeader::kSize));
  out.header_bytes.insert(out.header_bytes.end(), subfield_bytes.begin(), subfield_bytes.end());
  out.index.to_crc = JamCrcLowered(subfields[2].data);
  out.index.header_offset = header_offset;
  return out;
}

}  // namespace jam
