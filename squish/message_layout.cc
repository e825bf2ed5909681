#include "squish/message_layout.h"

#include <algorithm>
#include <span>

#include "posting/ftn_text.h"

namespace squish {

namespace {

NetAddr AddrOf(const posting::NetAddress& a) { return {a.zone, a.net, a.node, 0}; }

}  // namespace

DosStamp DosStampOf(const platform::DateTime& local) {
  if (local.year < 1980 || local.year > 2107) return {};
  const auto date = static_cast<std::uint16_t>(((local.year - 1980) << 9) |
                                               ((local.month & 0xF) << 5) | (local.day & 0x1F));
  const auto time = static_cast<std::uint16_t>(
      ((local.hour & 0x1F) << 11) | ((local.minute & 0x3F) << 5) | ((local.second / 2) & 0x1F));
  return {date, time};
}

std::string ControlInfo(const posting::Message& message, std::string_view msgid,
                        std::string_view tzutc) {
  std::string info = "\x01MSGID: " + std::string(msgid);
  if (!message.program_id.empty()) info += "\x01PID: " + message.program_id;
  info += std::string("\x01") + posting::kCharsetKludge;
  info += "\x01TZUTC: " + std::string(tzutc);
  info += '\0';
  return info;
}

LaidOutMessage LayOutMessage(const posting::Message& message, std::uint32_t umsgid,
                             const platform::DateTime& now, std::uint32_t frame_offset,
                             std::uint32_t prev_frame) {
  const std::string msgid = posting::MsgIdText(message.orig, message.msgid_serial);
  const std::string control =
      ControlInfo(message, msgid, posting::TzUtcText(now.utc_offset_minutes));
  const std::string text = posting::StoredText(message) + '\0';

  LaidOutMessage out;
  Xmsg& x = out.xmsg;
  x.attr = kPostedAttribute;
  x.from = TextField<Xmsg::kNameSize>(message.from);
  x.to = TextField<Xmsg::kNameSize>(message.to);
  x.subject = TextField<Xmsg::kSubjectSize>(message.subject);
  x.orig = AddrOf(message.orig);
  x.dest = AddrOf(message.dest);
  x.date_written = DosStampOf(now);
  x.date_arrived = x.date_written;
  x.utc_ofs = now.utc_offset_minutes;
  x.umsgid = umsgid;
  x.fts_date = TextField<Xmsg::kFtsDateSize>(posting::FtsDateText(now));

  FrameHeader& f = out.frame;
  f.prev_frame = prev_frame;
  f.next_frame = kNullFrame;
  f.clen = static_cast<std::uint32_t>(control.size());
  f.msg_length = static_cast<std::uint32_t>(Xmsg::kSize + control.size() + text.size());
  f.frame_length = f.msg_length;
  f.frame_type = kFrameNormal;

  out.bytes.resize(FrameHeader::kSize + Xmsg::kSize);
  const std::span<std::uint8_t> head(out.bytes);
  f.Encode(head.first<FrameHeader::kSize>());
  x.Encode(head.subspan<FrameHeader::kSize, Xmsg::kSize>());
  out.bytes.insert(out.bytes.end(), control.begin(), control.end());
  out.text_at = out.bytes.size();
  out.bytes.insert(out.bytes.end(), text.begin(), text.end());

  out.index.frame_offset = frame_offset;
  out.index.umsgid = umsgid;
  out.index.hash = SquishHash(FieldText(x.to));
  return out;
}

}  // namespace squish
