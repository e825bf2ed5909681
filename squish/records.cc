#include "squish/records.h"

#include <algorithm>

#include "platform/byte_order.h"
#include "posting/area_names.h"

namespace squish {

namespace {

using platform::GetU16;
using platform::GetU32;
using platform::PutU16;
using platform::PutU32;

template <std::size_t N>
void CopyOut(std::span<const std::uint8_t> bytes, std::size_t at, std::array<std::uint8_t, N>& to) {
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), N, to.begin());
}

template <std::size_t N>
void CopyIn(std::span<std::uint8_t> bytes, std::size_t at,
            const std::array<std::uint8_t, N>& from) {
  std::copy(from.begin(), from.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

NetAddr AddrAt(std::span<const std::uint8_t> bytes, std::size_t at) {
  return {GetU16(bytes, at), GetU16(bytes, at + 2), GetU16(bytes, at + 4), GetU16(bytes, at + 6)};
}

void PutAddr(std::span<std::uint8_t> bytes, std::size_t at, const NetAddr& a) {
  PutU16(bytes, at, a.zone);
  PutU16(bytes, at + 2, a.net);
  PutU16(bytes, at + 4, a.node);
  PutU16(bytes, at + 6, a.point);
}

}  // namespace

bool NamesSquishArea(std::string_view name) {
  return posting::NamesFileWithExtension(name, kDataExtension);
}

BaseHeader BaseHeader::Decode(std::span<const std::uint8_t, kSize> bytes) {
  BaseHeader h;
  h.len = GetU16(bytes, 0);
  h.reserved_word = GetU16(bytes, 2);
  h.num_msg = GetU32(bytes, 4);
  h.high_msg = GetU32(bytes, 8);
  h.skip_msg = GetU32(bytes, 12);
  h.high_water = GetU32(bytes, 16);
  h.uid = GetU32(bytes, 20);
  CopyOut(bytes, 24, h.base);
  h.begin_frame = GetU32(bytes, 104);
  h.last_frame = GetU32(bytes, 108);
  h.free_frame = GetU32(bytes, 112);
  h.last_free_frame = GetU32(bytes, 116);
  h.end_frame = GetU32(bytes, 120);
  h.max_msg = GetU32(bytes, 124);
  h.keep_days = GetU16(bytes, 128);
  h.sz_sqhdr = GetU16(bytes, 130);
  CopyOut(bytes, 132, h.reserved);
  return h;
}

void BaseHeader::Encode(std::span<std::uint8_t, kSize> bytes) const {
  PutU16(bytes, 0, len);
  PutU16(bytes, 2, reserved_word);
  PutU32(bytes, 4, num_msg);
  PutU32(bytes, 8, high_msg);
  PutU32(bytes, 12, skip_msg);
  PutU32(bytes, 16, high_water);
  PutU32(bytes, 20, uid);
  CopyIn(bytes, 24, base);
  PutU32(bytes, 104, begin_frame);
  PutU32(bytes, 108, last_frame);
  PutU32(bytes, 112, free_frame);
  PutU32(bytes, 116, last_free_frame);
  PutU32(bytes, 120, end_frame);
  PutU32(bytes, 124, max_msg);
  PutU16(bytes, 128, keep_days);
  PutU16(bytes, 130, sz_sqhdr);
  CopyIn(bytes, 132, reserved);
}

FrameHeader FrameHeader::Decode(std::span<const std::uint8_t, kSize> bytes) {
  FrameHeader h;
  h.id = GetU32(bytes, 0);
  h.next_frame = GetU32(bytes, 4);
  h.prev_frame = GetU32(bytes, 8);
  h.frame_length = GetU32(bytes, 12);
  h.msg_length = GetU32(bytes, 16);
  h.clen = GetU32(bytes, 20);
  h.frame_type = GetU16(bytes, 24);
  h.reserved = GetU16(bytes, 26);
  return h;
}

void FrameHeader::Encode(std::span<std::uint8_t, kSize> bytes) const {
  PutU32(bytes, 0, id);
  PutU32(bytes, 4, next_frame);
  PutU32(bytes, 8, prev_frame);
  PutU32(bytes, 12, frame_length);
  PutU32(bytes, 16, msg_length);
  PutU32(bytes, 20, clen);
  PutU16(bytes, 24, frame_type);
  PutU16(bytes, 26, reserved);
}

Xmsg Xmsg::Decode(std::span<const std::uint8_t, kSize> bytes) {
  Xmsg m;
  m.attr = GetU32(bytes, 0);
  CopyOut(bytes, 4, m.from);
  CopyOut(bytes, 40, m.to);
  CopyOut(bytes, 76, m.subject);
  m.orig = AddrAt(bytes, 148);
  m.dest = AddrAt(bytes, 156);
  m.date_written = {GetU16(bytes, 164), GetU16(bytes, 166)};
  m.date_arrived = {GetU16(bytes, 168), GetU16(bytes, 170)};
  m.utc_ofs = static_cast<std::int16_t>(GetU16(bytes, 172));
  m.replyto = GetU32(bytes, 174);
  for (std::size_t i = 0; i < kReplies; ++i) m.replies[i] = GetU32(bytes, 178 + 4 * i);
  m.umsgid = GetU32(bytes, 214);
  CopyOut(bytes, 218, m.fts_date);
  return m;
}

void Xmsg::Encode(std::span<std::uint8_t, kSize> bytes) const {
  PutU32(bytes, 0, attr);
  CopyIn(bytes, 4, from);
  CopyIn(bytes, 40, to);
  CopyIn(bytes, 76, subject);
  PutAddr(bytes, 148, orig);
  PutAddr(bytes, 156, dest);
  PutU16(bytes, 164, date_written.date);
  PutU16(bytes, 166, date_written.time);
  PutU16(bytes, 168, date_arrived.date);
  PutU16(bytes, 170, date_arrived.time);
  PutU16(bytes, 172, static_cast<std::uint16_t>(utc_ofs));
  PutU32(bytes, 174, replyto);
  for (std::size_t i = 0; i < kReplies; ++i) PutU32(bytes, 178 + 4 * i, replies[i]);
  PutU32(bytes, 214, umsgid);
  CopyIn(bytes, 218, fts_date);
}

std::string FieldText(std::span<const std::uint8_t> field) {
  const auto end = std::find(field.begin(), field.end(), std::uint8_t{0});
  return {field.begin(), end};
}

IndexRecord IndexRecord::Decode(std::span<const std::uint8_t, kSize> bytes) {
  return {GetU32(bytes, 0), GetU32(bytes, 4), GetU32(bytes, 8)};
}

void IndexRecord::Encode(std::span<std::uint8_t, kSize> bytes) const {
  PutU32(bytes, 0, frame_offset);
  PutU32(bytes, 4, umsgid);
  PutU32(bytes, 8, hash);
}

std::uint32_t SquishHash(std::string_view name) {
  std::uint32_t hash = 0;
  for (const char ch : name) {
    std::uint32_t c = static_cast<std::uint8_t>(ch);
    if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
    hash = (hash << 4) + c;
    const std::uint32_t g = hash & 0xF0000000;
    if (g != 0) hash |= g >> 24;  // and hash |= g, which changes nothing
  }
  return hash & 0x7FFFFFFF;
}

}  // namespace squish
