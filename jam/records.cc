#include "jam/records.h"

#include <algorithm>

#include "platform/byte_order.h"
#include "platform/crc32.h"
#include "posting/area_names.h"

namespace jam {

namespace {

using platform::GetU16;
using platform::GetU32;
using platform::PutU16;
using platform::PutU32;

std::array<std::uint8_t, 4> SignatureAt(std::span<const std::uint8_t> bytes) {
  return {bytes[0], bytes[1], bytes[2], bytes[3]};
}

void PutSignature(std::span<std::uint8_t> bytes, const std::array<std::uint8_t, 4>& signature) {
  std::copy(signature.begin(), signature.end(), bytes.begin());
}

}  // namespace

BaseHeader BaseHeader::Decode(std::span<const std::uint8_t, kSize> bytes) {
  BaseHeader h;
  h.signature = SignatureAt(bytes);
  h.date_created = GetU32(bytes, 4);
  h.mod_counter = GetU32(bytes, 8);
  h.active_msgs = GetU32(bytes, 12);
  h.password_crc = GetU32(bytes, 16);
  h.base_msg_num = GetU32(bytes, 20);
  std::copy(bytes.begin() + 24, bytes.end(), h.reserved.begin());
  return h;
}

void BaseHeader::Encode(std::span<std::uint8_t, kSize> bytes) const {
  PutSignature(bytes, signature);
  PutU32(bytes, 4, date_created);
  PutU32(bytes, 8, mod_counter);
  PutU32(bytes, 12, active_msgs);
  PutU32(bytes, 16, password_crc);
  PutU32(bytes, 20, base_msg_num);
  std::copy(reserved.begin(), reserved.end(), bytes.begin() + 24);
}

MessageHeader MessageHeader::Decode(std::span<const std::uint8_t, kSize> bytes) {
  MessageHeader h;
  h.signature = SignatureAt(bytes);
  h.revision = GetU16(bytes, 4);
  h.reserved_word = GetU16(bytes, 6);
  h.subfield_len = GetU32(bytes, 8);
  h.times_read = GetU32(bytes, 12);
  h.msgid_crc = GetU32(bytes, 16);
  h.reply_crc = GetU32(bytes, 20);
  h.reply_to = GetU32(bytes, 24);
  h.reply_1st = GetU32(bytes, 28);
  h.reply_next = GetU32(bytes, 32);
  h.date_written = GetU32(bytes, 36);
  h.date_received = GetU32(bytes, 40);
  h.date_processed = GetU32(bytes, 44);
  h.message_number = GetU32(bytes, 48);
  h.attribute = GetU32(bytes, 52);
  h.attribute2 = GetU32(bytes, 56);
  h.txt_offset = GetU32(bytes, 60);
  h.txt_len = GetU32(bytes, 64);
  h.password_crc = GetU32(bytes, 68);
  h.cost = GetU32(bytes, 72);
  return h;
}

void MessageHeader::Encode(std::span<std::uint8_t, kSize> bytes) const {
  PutSignature(bytes, signature);
  PutU16(bytes, 4, revision);
  PutU16(bytes, 6, reserved_word);
  PutU32(bytes, 8, subfield_len);
  PutU32(bytes, 12, times_read);
  PutU32(bytes, 16, msgid_crc);
  PutU32(bytes, 20, reply_crc);
  PutU32(bytes, 24, reply_to);
  PutU32(bytes, 28, reply_1st);
  PutU32(bytes, 32, reply_next);
  PutU32(bytes, 36, date_written);
  PutU32(bytes, 40, date_received);
  PutU32(bytes, 44, date_processed);
  PutU32(bytes, 48, message_number);
  PutU32(bytes, 52, attribute);
  PutU32(bytes, 56, attribute2);
  PutU32(bytes, 60, txt_offset);
  PutU32(bytes, 64, txt_len);
  PutU32(bytes, 68, password_crc);
  PutU32(bytes, 72, cost);
}

std::vector<std::uint8_t> EncodeSubfields(std::span<const Subfield> subfields) {
  std::size_t total = 0;
  for (const Subfield& s : subfields) total += Subfield::kHeaderSize + s.data.size();
  std::vector<std::uint8_t> out(total);
  std::size_t at = 0;
  for (const Subfield& s : subfields) {
    const std::span<std::uint8_t> head = std::span(out).subspan(at, Subfield::kHeaderSize);
    PutU16(head, 0, s.lo_id);
    PutU16(head, 2, s.hi_id);
    PutU32(head, 4, static_cast<std::uint32_t>(s.data.size()));
    at += Subfield::kHeaderSize;
    std::copy(s.data.begin(), s.data.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
    at += s.data.size();
  }
  return out;
}

std::vector<Subfield> DecodeSubfields(std::span<const std::uint8_t> bytes) {
  std::vector<Subfield> out;
  std::size_t at = 0;
  while (bytes.size() - at >= Subfield::kHeaderSize) {
    const std::span<const std::uint8_t> head = bytes.subspan(at, Subfield::kHeaderSize);
    Subfield s;
    s.lo_id = GetU16(head, 0);
    s.hi_id = GetU16(head, 2);
    at += Subfield::kHeaderSize;
    const std::size_t length = std::min<std::size_t>(GetU32(head, 4), bytes.size() - at);
    s.data.assign(reinterpret_cast<const char*>(bytes.data() + at), length);
    at += length;
    out.push_back(std::move(s));
  }
  return out;
}

IndexRecord IndexRecord::Decode(std::span<const std::uint8_t, kSize> bytes) {
  return {GetU32(bytes, 0), GetU32(bytes, 4)};
}

void IndexRecord::Encode(std::span<std::uint8_t, kSize> bytes) const {
  PutU32(bytes, 0, to_crc);
  PutU32(bytes, 4, header_offset);
}

std::uint32_t JamCrc(std::span<const std::uint8_t> bytes) { return ~platform::Crc32(0, bytes); }

std::uint32_t JamCrcLowered(std::string_view text) {
  std::vector<std::uint8_t> lowered(text.begin(), text.end());
  for (std::uint8_t& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<std::uint8_t>(c - 'A' + 'a');
  }
  return JamCrc(lowered);
}

bool NamesJamArea(std::string_view name) {
  return posting::NamesFileWithExtension(name, kHeaderExtension);
}

}  // namespace jam
