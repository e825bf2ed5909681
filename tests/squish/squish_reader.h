// The tests' own Squish reader and builder, written from the format's
// documentation and sharing no code with squish/: byte offsets are spelled
// out here again, so a wrong offset in the product's codecs shows as a
// disagreement instead of cancelling out.
//
// .SQD: base header (256 bytes) then frames; .SQI: 12-byte records.
#ifndef VOCERAL_TESTS_SQUISH_SQUISH_READER_H_
#define VOCERAL_TESTS_SQUISH_SQUISH_READER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace squish::test_reader {

inline std::uint32_t U16(std::string_view b, std::size_t at) {
  if (at + 2 > b.size()) return 0;
  return static_cast<std::uint8_t>(b[at]) |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 1])) << 8;
}
inline std::uint32_t U32(std::string_view b, std::size_t at) {
  return U16(b, at) | U16(b, at + 2) << 16;
}
inline void Put16(std::string& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>(v >> 8 & 0xFF);
}
inline void Put32(std::string& b, std::size_t at, std::uint32_t v) {
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}
inline std::string Str(std::string_view b, std::size_t at, std::size_t n) {
  std::string s(b.substr(at, n));
  return s.substr(0, s.find('\0'));
}

// The hash of the index, as the format's documentation gives it.
inline std::uint32_t DocumentedHash(std::string_view name) {
  std::uint32_t h = 0;
  for (const char ch : name) {
    const auto c = static_cast<std::uint8_t>(ch);
    h = (h << 4) + static_cast<std::uint32_t>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    const std::uint32_t g = h & 0xF0000000U;
    if (g != 0) {
      h |= g >> 24;
      h |= g;
    }
  }
  return h & 0x7FFFFFFFU;
}

struct Header {
  std::uint32_t len, num_msg, high_msg, skip_msg, high_water, uid;
  std::string name;
  std::uint32_t begin_frame, last_frame, free_frame, last_free_frame, end_frame, max_msg;
  std::uint32_t keep_days, sz_sqhdr;
};

inline Header ReadHeader(std::string_view sqd) {
  return {U16(sqd, 0),   U32(sqd, 4),      U32(sqd, 8),   U32(sqd, 12),  U32(sqd, 16),
          U32(sqd, 20),  Str(sqd, 24, 80), U32(sqd, 104), U32(sqd, 108), U32(sqd, 112),
          U32(sqd, 116), U32(sqd, 120),    U32(sqd, 124), U16(sqd, 128), U16(sqd, 130)};
}

struct Message {
  std::uint32_t frame_at = 0;
  // Frame header.
  std::uint32_t id = 0, next = 0, prev = 0, frame_length = 0, msg_length = 0, clen = 0;
  std::uint32_t frame_type = 0;
  // XMSG.
  std::uint32_t attr = 0;
  std::string from, to, subject;
  std::uint32_t orig_zone = 0, orig_net = 0, orig_node = 0, orig_point = 0;
  std::uint32_t dest_zone = 0, dest_net = 0, dest_node = 0, dest_point = 0;
  std::uint32_t date_written = 0, time_written = 0, date_arrived = 0, time_arrived = 0;
  std::int32_t utc_ofs = 0;
  std::uint32_t replyto = 0, umsgid = 0;
  std::string fts_date;
  std::string control;  // clen bytes, as stored
  std::string text;     // the rest of msg_length, as stored
  // Index record.
  std::uint32_t index_offset = 0, index_umsgid = 0, index_hash = 0;
};

struct Area {
  Header header{};
  std::vector<Message> messages;  // in index order
  // What is wrong; empty when consistent: len and sz_sqhdr, end_frame the
  // file's end, num_msg index records, each at a frame with the id, the
  // frames linked in index order from begin_frame to last_frame, UMSGIDs
  // rising below uid, hashes of the recipients.
  std::vector<std::string> problems;
};

inline Area ReadArea(std::string_view sqd, std::string_view sqi) {
  Area a;
  if (sqd.size() < 256) {
    a.problems.push_back("short .SQD");
    return a;
  }
  a.header = ReadHeader(sqd);
  const Header& h = a.header;
  if (h.len != 256) a.problems.push_back("len " + std::to_string(h.len));
  if (h.sz_sqhdr != 28) a.problems.push_back("sz_sqhdr " + std::to_string(h.sz_sqhdr));
  if (h.end_frame != sqd.size()) a.problems.push_back("end_frame is not the end of the file");
  if (sqi.size() != std::uint64_t{h.num_msg} * 12) a.problems.push_back("index size");
  std::uint32_t expected_prev = 0;
  std::uint32_t expected_at = h.begin_frame;
  std::uint32_t last_umsgid = 0;
  for (std::size_t n = 0; n < sqi.size() / 12; ++n) {
    Message m;
    const std::string who = "message " + std::to_string(n + 1);
    m.index_offset = U32(sqi, n * 12);
    m.index_umsgid = U32(sqi, n * 12 + 4);
    m.index_hash = U32(sqi, n * 12 + 8);
    const std::size_t at = m.index_offset;
    if (at < 256 || at + 28 + 238 > sqd.size()) {
      a.problems.push_back(who + ": index outside the frames");
      continue;
    }
    m.frame_at = m.index_offset;
    m.id = U32(sqd, at);
    m.next = U32(sqd, at + 4);
    m.prev = U32(sqd, at + 8);
    m.frame_length = U32(sqd, at + 12);
    m.msg_length = U32(sqd, at + 16);
    m.clen = U32(sqd, at + 20);
    m.frame_type = U16(sqd, at + 24);
    const std::size_t x = at + 28;
    m.attr = U32(sqd, x);
    m.from = Str(sqd, x + 4, 36);
    m.to = Str(sqd, x + 40, 36);
    m.subject = Str(sqd, x + 76, 72);
    m.orig_zone = U16(sqd, x + 148);
    m.orig_net = U16(sqd, x + 150);
    m.orig_node = U16(sqd, x + 152);
    m.orig_point = U16(sqd, x + 154);
    m.dest_zone = U16(sqd, x + 156);
    m.dest_net = U16(sqd, x + 158);
    m.dest_node = U16(sqd, x + 160);
    m.dest_point = U16(sqd, x + 162);
    m.date_written = U16(sqd, x + 164);
    m.time_written = U16(sqd, x + 166);
    m.date_arrived = U16(sqd, x + 168);
    m.time_arrived = U16(sqd, x + 170);
    m.utc_ofs = static_cast<std::int16_t>(U16(sqd, x + 172));
    m.replyto = U32(sqd, x + 174);
    m.umsgid = U32(sqd, x + 214);
    m.fts_date = Str(sqd, x + 218, 20);
    if (m.id != 0xAFAE4453U) a.problems.push_back(who + ": frame id");
    if (m.frame_type != 0) a.problems.push_back(who + ": not a message frame");
    if (m.msg_length > m.frame_length || m.clen + 238 > m.msg_length ||
        at + 28 + m.frame_length > sqd.size()) {
      a.problems.push_back(who + ": lengths");
    } else {
      m.control = std::string(sqd.substr(x + 238, m.clen));
      m.text = std::string(sqd.substr(x + 238 + m.clen, m.msg_length - 238 - m.clen));
    }
    if (m.index_offset != expected_at) a.problems.push_back(who + ": not linked in index order");
    if (m.prev != expected_prev) a.problems.push_back(who + ": prev_frame");
    if (m.umsgid != m.index_umsgid) a.problems.push_back(who + ": UMSGID of index and XMSG");
    if (m.umsgid >= h.uid || m.umsgid <= last_umsgid) a.problems.push_back(who + ": UMSGID order");
    if ((m.index_hash & 0x7FFFFFFFU) != DocumentedHash(m.to)) a.problems.push_back(who + ": hash");
    last_umsgid = m.umsgid;
    expected_prev = m.index_offset;
    expected_at = m.next;
    a.messages.push_back(std::move(m));
  }
  if (expected_at != 0) a.problems.push_back("the last frame links on");
  if (h.last_frame != expected_prev) a.problems.push_back("last_frame");
  if (h.high_msg != h.num_msg) a.problems.push_back("high_msg is not num_msg");
  return a;
}

// One message of an area the tests build.
struct StoredMessage {
  std::string to;
  std::string text;  // stored as given
};

struct AreaBytes {
  std::string sqd;
  std::string sqi;
  friend bool operator==(const AreaBytes&, const AreaBytes&) = default;
};

// An area holding `messages` (UMSGIDs from `first_umsgid` on, one frame
// each with room for `slack` more bytes), its header with recognisable
// reserved bytes, max_msg 500 and keep_days 30.
inline AreaBytes BuildArea(const std::vector<StoredMessage>& messages,
                           std::uint32_t first_umsgid = 1, std::uint32_t slack = 0) {
  AreaBytes a;
  a.sqd.assign(256, '\0');
  for (std::size_t i = 132; i < 256; ++i) a.sqd[i] = static_cast<char>(i * 5 + 1);
  Put16(a.sqd, 0, 256);
  Put16(a.sqd, 130, 28);
  a.sqd.replace(24, 3, "ADS");
  Put32(a.sqd, 124, 500);
  Put16(a.sqd, 128, 30);
  std::uint32_t prev = 0;
  std::uint32_t umsgid = first_umsgid;
  for (const StoredMessage& m : messages) {
    const auto at = static_cast<std::uint32_t>(a.sqd.size());
    if (prev != 0) Put32(a.sqd, prev + 4, at);
    if (prev == 0) Put32(a.sqd, 104, at);
    const std::string control = std::string("\x01MSGID: 1:1/1 0000000") + "1" + '\0';
    std::string frame(28 + 238, '\0');
    const auto msg_length = static_cast<std::uint32_t>(238 + control.size() + m.text.size());
    Put32(frame, 0, 0xAFAE4453U);
    Put32(frame, 8, prev);
    Put32(frame, 12, msg_length + slack);
    Put32(frame, 16, msg_length);
    Put32(frame, 20, static_cast<std::uint32_t>(control.size()));
    Put32(frame, 28, 0x0100);
    frame.replace(28 + 4, 4, "Sysp");
    frame.replace(28 + 40, m.to.size(), m.to);
    Put32(frame, 28 + 214, umsgid);
    a.sqd += frame + control + m.text + std::string(slack, '\0');
    std::string record(12, '\0');
    Put32(record, 0, at);
    Put32(record, 4, umsgid);
    Put32(record, 8, DocumentedHash(m.to));
    a.sqi += record;
    prev = at;
    ++umsgid;
  }
  Put32(a.sqd, 4, static_cast<std::uint32_t>(messages.size()));
  Put32(a.sqd, 8, static_cast<std::uint32_t>(messages.size()));
  Put32(a.sqd, 20, umsgid);
  Put32(a.sqd, 108, prev);
  Put32(a.sqd, 120, static_cast<std::uint32_t>(a.sqd.size()));
  return a;
}

inline std::vector<StoredMessage> SampleMessages() {
  return {{"All", std::string("Hello all\rSecond line\r") + '\0'},
          {"Sysop", std::string("A question\r") + '\0'}};
}

}  // namespace squish::test_reader

#endif  // VOCERAL_TESTS_SQUISH_SQUISH_READER_H_
