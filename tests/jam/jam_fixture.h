// JAM bases for the tests: made from records (not by the code under test),
// read back from an Env's files, and checked for consistency; and a trace
// sink that keeps its lines.
#ifndef VOCERAL_TESTS_JAM_JAM_FIXTURE_H_
#define VOCERAL_TESTS_JAM_JAM_FIXTURE_H_

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "jam/records.h"
#include "posting/message_base.h"
#include "tests/formats/line_trace.h"

namespace jam::test_support {

using Lines = std::vector<std::string>;

// The three files a posting touches, as bytes.
struct JamBytes {
  std::string jhr;
  std::string jdt;
  std::string jdx;
  friend bool operator==(const JamBytes&, const JamBytes&) = default;
};

template <typename Record>
std::string Encoded(const Record& record) {
  std::array<std::uint8_t, Record::kSize> bytes{};
  record.Encode(bytes);
  return {bytes.begin(), bytes.end()};
}

inline std::string AsString(const std::vector<std::uint8_t>& bytes) {
  return {bytes.begin(), bytes.end()};
}

// A fixed header with recognisable reserved bytes, which a posting must
// carry over unchanged.
inline BaseHeader SampleFixedHeader(std::uint32_t base_msg_num = 1) {
  BaseHeader h;
  h.date_created = 0x5F000000;
  h.mod_counter = 41;
  h.active_msgs = 0;
  h.password_crc = 0xFFFFFFFF;
  h.base_msg_num = base_msg_num;
  for (std::size_t i = 0; i < h.reserved.size(); ++i) {
    h.reserved[i] = static_cast<std::uint8_t>(i * 7 + 3);
  }
  return h;
}

// One message of a base the tests build.
struct StoredMessage {
  std::string to;
  std::string text;
  std::uint32_t attribute = kMsgLocal | kMsgTypeEcho;
};

// A base holding `messages`, numbered from base_msg_num, each with a
// RECEIVERNAME subfield, its text and an index record.
inline JamBytes BuildJamBase(const std::vector<StoredMessage>& messages,
                             BaseHeader fixed = SampleFixedHeader()) {
  JamBytes base;
  std::string headers;
  std::uint32_t number = fixed.base_msg_num;
  for (const StoredMessage& m : messages) {
    const std::vector<Subfield> subfields = {{kReceiverName, 0, m.to}};
    const std::vector<std::uint8_t> subfield_bytes = EncodeSubfields(subfields);
    MessageHeader h;
    h.subfield_len = static_cast<std::uint32_t>(subfield_bytes.size());
    h.message_number = number++;
    h.attribute = m.attribute;
    h.txt_offset = static_cast<std::uint32_t>(base.jdt.size());
    h.txt_len = static_cast<std::uint32_t>(m.text.size());
    IndexRecord index;
    index.to_crc = JamCrcLowered(m.to);
    index.header_offset = static_cast<std::uint32_t>(BaseHeader::kSize + headers.size());
    headers += Encoded(h) + AsString(subfield_bytes);
    base.jdt += m.text;
    base.jdx += Encoded(index);
    if ((m.attribute & kMsgDeleted) == 0) ++fixed.active_msgs;
  }
  base.jhr = Encoded(fixed) + headers;
  return base;
}

// Another program's posting into `base`, as a tosser that knows nothing of
// our journal writes one: its text at the .JDT file's end, its header at
// the .JHR file's end numbered after the index records, its index record
// at the .JDX file's end, and the fixed header as found with ModCounter
// raised and the message counted into ActiveMsgs.
inline void AppendAsAnotherProgram(JamBytes& base, const StoredMessage& m) {
  BaseHeader fixed = BaseHeader::Decode(std::span<const std::uint8_t, BaseHeader::kSize>(
      reinterpret_cast<const std::uint8_t*>(base.jhr.data()), BaseHeader::kSize));
  const std::vector<Subfield> subfields = {{kReceiverName, 0, m.to}};
  const std::vector<std::uint8_t> subfield_bytes = EncodeSubfields(subfields);
  MessageHeader h;
  h.subfield_len = static_cast<std::uint32_t>(subfield_bytes.size());
  h.message_number =
      fixed.base_msg_num + static_cast<std::uint32_t>(base.jdx.size() / IndexRecord::kSize);
  h.attribute = m.attribute;
  h.txt_offset = static_cast<std::uint32_t>(base.jdt.size());
  h.txt_len = static_cast<std::uint32_t>(m.text.size());
  IndexRecord index;
  index.to_crc = JamCrcLowered(m.to);
  index.header_offset = static_cast<std::uint32_t>(base.jhr.size());
  base.jhr += Encoded(h) + AsString(subfield_bytes);
  base.jdt += m.text;
  base.jdx += Encoded(index);
  ++fixed.mod_counter;
  if ((m.attribute & kMsgDeleted) == 0) ++fixed.active_msgs;
  base.jhr.replace(0, BaseHeader::kSize, Encoded(fixed));
}

inline std::vector<StoredMessage> SampleJamMessages() {
  return {{"All", "Hello all\rSecond line\r"},
          {"Sysop", "A question\r"},
          {"Somebody", "Gone\r", kMsgLocal | kMsgTypeEcho | kMsgDeleted}};
}

// One message as read back from a base.
struct ReadMessage {
  IndexRecord index;
  MessageHeader header;
  std::vector<Subfield> subfields;
  std::string text;
};

struct ReadBase {
  BaseHeader fixed;
  std::vector<ReadMessage> messages;
  // What is wrong with the base; empty when it is consistent: a fixed
  // header with the signature, whole index records each pointing at a
  // header with the signature and the record's number, subfields and text
  // within their files, and ActiveMsgs the count of messages not deleted.
  std::vector<std::string> problems;
};

inline std::uint32_t U32At(std::string_view bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) {
    v = (v << 8) | static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
  }
  return v;
}

template <typename Record>
Record DecodeAt(std::string_view bytes, std::size_t at) {
  std::array<std::uint8_t, Record::kSize> raw{};
  for (std::size_t i = 0; i < Record::kSize && at + i < bytes.size(); ++i) {
    raw[i] = static_cast<std::uint8_t>(bytes[at + i]);
  }
  return Record::Decode(raw);
}

inline ReadBase ReadJamBase(const JamBytes& base) {
  ReadBase out;
  if (base.jhr.size() < BaseHeader::kSize) {
    out.problems.push_back("header file shorter than 1024 bytes");
    return out;
  }
  out.fixed = DecodeAt<BaseHeader>(base.jhr, 0);
  if (!out.fixed.has_signature()) out.problems.push_back("no signature");
  if (base.jdx.size() % IndexRecord::kSize != 0) out.problems.push_back("partial index record");
  std::uint32_t active = 0;
  for (std::size_t n = 0; n < base.jdx.size() / IndexRecord::kSize; ++n) {
    ReadMessage m;
    m.index = DecodeAt<IndexRecord>(base.jdx, n * IndexRecord::kSize);
    const std::string at = "message " + std::to_string(out.fixed.base_msg_num + n);
    if (m.index.header_offset < BaseHeader::kSize ||
        std::uint64_t{m.index.header_offset} + MessageHeader::kSize > base.jhr.size()) {
      out.problems.push_back(at + ": index points outside the headers");
      continue;
    }
    m.header = DecodeAt<MessageHeader>(base.jhr, m.index.header_offset);
    if (!m.header.has_signature()) out.problems.push_back(at + ": header without signature");
    if (m.header.message_number != out.fixed.base_msg_num + n) {
      out.problems.push_back(at + ": header says " + std::to_string(m.header.message_number));
    }
    const std::size_t sub_at = m.index.header_offset + MessageHeader::kSize;
    if (sub_at + m.header.subfield_len > base.jhr.size()) {
      out.problems.push_back(at + ": subfields past the end");
    } else {
      const std::string_view sub(base.jhr.data() + sub_at, m.header.subfield_len);
      m.subfields =
          DecodeSubfields({reinterpret_cast<const std::uint8_t*>(sub.data()), sub.size()});
    }
    if (std::uint64_t{m.header.txt_offset} + m.header.txt_len > base.jdt.size()) {
      out.problems.push_back(at + ": text past the end");
    } else {
      m.text = base.jdt.substr(m.header.txt_offset, m.header.txt_len);
    }
    if ((m.header.attribute & kMsgDeleted) == 0) ++active;
    out.messages.push_back(std::move(m));
  }
  if (active != out.fixed.active_msgs) {
    out.problems.push_back("ActiveMsgs " + std::to_string(out.fixed.active_msgs) + ", " +
                           std::to_string(active) + " active");
  }
  return out;
}

// The subfield of kind `id`, if the message has one.
inline std::optional<std::string> SubfieldOf(const ReadMessage& m, std::uint16_t id) {
  for (const Subfield& s : m.subfields) {
    if (s.lo_id == id) return s.data;
  }
  return std::nullopt;
}

using format_test::LineTrace;

}  // namespace jam::test_support

#endif  // VOCERAL_TESTS_JAM_JAM_FIXTURE_H_
