// Test fixture for Hudson message bases on a MemEnv: builds the five files of
// a small, consistent base from a list of messages, writes and reads them back
// as bytes, and reads the trace log of a tracing door kit.
//
// Header-only so that the tests of other modules can build bases the same
// way (include "tests/hudson/base_fixture.h").
#ifndef VOCERAL_TESTS_HUDSON_BASE_FIXTURE_H_
#define VOCERAL_TESTS_HUDSON_BASE_FIXTURE_H_

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "doorkit/door_kit.h"
#include "hudson/records.h"
#include "testing/mem_env.h"

namespace hudson::test_support {

// One message of a test base. `text` is the whole message text (CR line
// ends), packed into 255-byte blocks as a writer does.
struct FixtureMessage {
  std::uint16_t number = 0;
  std::uint8_t board = 1;
  std::string from;
  std::string to;
  std::string subject;
  std::string text;
  std::string date = "03-14-26";
  std::string time = "09:30";
};

// The five files of a base, byte for byte.
struct BaseBytes {
  std::string info;
  std::string idx;
  std::string hdr;
  std::string txt;
  std::string toidx;
  friend bool operator==(const BaseBytes&, const BaseBytes&) = default;
};

inline const std::array<const char*, 5>& BaseFileNames() { return kBaseFileNames; }

template <typename Record>
std::string EncodeRecord(const Record& record) {
  std::array<std::uint8_t, Record::kSize> bytes{};
  record.Encode(bytes);
  return std::string(bytes.begin(), bytes.end());
}

template <typename Record>
Record DecodeRecord(const std::string& file, std::size_t index) {
  return DecodeRecordAt<Record>(file, index);
}

// One 256-byte text block: length byte, text, zero padding.
inline std::string TextBlock(const std::string& text) {
  std::string block(MsgTxtBlock::kSize, '\0');
  block[0] = static_cast<char>(text.size());
  block.replace(1, text.size(), text);
  return block;
}

// A header as a writer of the base fills it (numbers and blocks aside).
inline MsgHdrRecord FixtureHeader(const FixtureMessage& m) {
  MsgHdrRecord h;
  h.message_number = m.number;
  h.dest_net = 100;
  h.dest_node = 1;
  h.orig_net = 100;
  h.orig_node = 7;
  h.dest_zone = 2;
  h.orig_zone = 2;
  h.message_attributes = 0x40;
  h.board = m.board;
  h.post_time.Assign(m.time);
  h.post_date.Assign(m.date);
  h.to_name.Assign(m.to);
  h.from_name.Assign(m.from);
  h.subject.Assign(m.subject);
  return h;
}

// A consistent base holding `messages` in order: counters computed from them
// (lowest = first number, highest = last), one idx/hdr/toidx record each,
// texts in consecutive blocks.
inline BaseBytes BuildBase(const std::vector<FixtureMessage>& messages) {
  BaseBytes base;
  MsgInfoRecord info;
  std::size_t blocks = 0;
  for (const FixtureMessage& m : messages) {
    if (info.total_messages == 0) info.lowest_message = m.number;
    info.highest_message = m.number;
    ++info.total_messages;
    ++info.board_totals[m.board - 1];

    MsgHdrRecord h = FixtureHeader(m);
    h.first_block = static_cast<std::uint16_t>(blocks);
    for (std::size_t at = 0; at < m.text.size(); at += 255) {
      base.txt += TextBlock(m.text.substr(at, 255));
      ++blocks;
    }
    h.block_count = static_cast<std::uint16_t>(blocks - h.first_block);
    base.hdr += EncodeRecord(h);

    MsgIdxRecord idx;
    idx.message_number = m.number;
    idx.board = m.board;
    base.idx += EncodeRecord(idx);

    MsgToIdxRecord to;
    to.to_name = h.to_name;
    base.toidx += EncodeRecord(to);
  }
  base.info = EncodeRecord(info);
  return base;
}

// Another program's posting of `m` as a careless writer of the base (one
// that knows nothing of our journal) makes it: it reads MSGINFO.BBS, appends
// the text blocks at MSGTXT.BBS's end and the index, header and
// recipient-index records each at its own file's end (without checking that
// the three files are in step), numbers the message highest + 1 (m.number
// is not used), and raises the highest number, the total and the board's
// total.
inline void AppendAsAnotherProgram(BaseBytes& base, const FixtureMessage& m) {
  MsgInfoRecord info = DecodeRecordAt<MsgInfoRecord>(base.info, 0);
  info.highest_message = static_cast<std::uint16_t>(info.highest_message + 1);
  ++info.total_messages;
  ++info.board_totals[m.board - 1];
  base.info.replace(0, MsgInfoRecord::kSize, EncodeRecord(info));

  MsgHdrRecord h = FixtureHeader(m);
  h.message_number = info.highest_message;
  h.first_block = static_cast<std::uint16_t>(base.txt.size() / MsgTxtBlock::kSize);
  for (std::size_t at = 0; at < m.text.size(); at += 255)
    base.txt += TextBlock(m.text.substr(at, 255));
  h.block_count = static_cast<std::uint16_t>(base.txt.size() / MsgTxtBlock::kSize - h.first_block);
  base.idx += EncodeRecord(MsgIdxRecord{h.message_number, h.board});
  base.hdr += EncodeRecord(h);
  MsgToIdxRecord to;
  to.to_name = h.to_name;
  base.toidx += EncodeRecord(to);
}

// Three messages on boards 1 and 5, one of them longer than a block.
inline std::vector<FixtureMessage> SampleMessages() {
  std::string long_text;
  for (int i = 0; i < 6; ++i) {
    long_text +=
        "Line " + std::to_string(i) + " of the weekly news: the \xCD\xCD board \xB1 is up.\r";
  }
  return {
      {1, 1, "Sysop", "All", "Welcome", "Welcome to the board!\rRead the rules.\r"},
      {2, 5, "Ana Ruiz", "Sysop", "Weekly news", long_text},
      {3, 5, "Sysop", "Ana Ruiz", "Re: Weekly news", "Thanks \xFE noted.\r", "03-15-26", "18:05"},
  };
}

// The `occurrence`-th operation `op` on `file_name` fails with `error`.
inline test_doubles::Fault FailAt(test_doubles::FileOp op, const std::string& file_name,
                                  int occurrence, platform::DosError error) {
  test_doubles::Fault fault;
  fault.op = op;
  fault.file_name = file_name;
  fault.occurrence = occurrence;
  fault.error = error;
  return fault;
}

// The `occurrence`-th read or write on `file_name` moves only `count` bytes.
inline test_doubles::Fault ShortAt(test_doubles::FileOp op, const std::string& file_name,
                                   int occurrence, std::size_t count) {
  test_doubles::Fault fault = FailAt(op, file_name, occurrence, platform::kOk);
  fault.short_count = count;
  return fault;
}

inline const char* const kBaseDir = "/bbs/msg/";
inline const char* const kTraceDir = "/trace/";
inline const char* const kTracePath = "/trace/DEBUG001.KVD";

// Content standing for "no such file" in a BaseBytes.
inline const char* const kMissing = "<missing>";

// Writes the five files into `dir` (a host path ending in "/"); a file whose
// content is kMissing is removed instead.
inline void WriteBase(test_doubles::MemEnv& env, const std::string& dir, const BaseBytes& base) {
  const std::array<const std::string*, 5> files = {&base.info, &base.idx, &base.hdr, &base.txt,
                                                   &base.toidx};
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string path = dir + BaseFileNames()[i];
    if (*files[i] == kMissing) {
      env.Remove(path);
    } else {
      env.AddFile(path, *files[i]);
    }
  }
}

inline BaseBytes ReadBase(const test_doubles::MemEnv& env, const std::string& dir) {
  BaseBytes base;
  const std::array<std::string*, 5> files = {&base.info, &base.idx, &base.hdr, &base.txt,
                                             &base.toidx};
  for (std::size_t i = 0; i < files.size(); ++i) {
    *files[i] = env.FileContents(dir + BaseFileNames()[i]).value_or(kMissing);
  }
  return base;
}

// A door kit on `env` with tracing on, logging to kTracePath.
inline doorkit::DoorKit TracingKit(test_doubles::MemEnv& env) {
  env.AddDirectory(kTraceDir);
  env.SetNow(platform::DateTime{2026, 3, 14, 9, 30, 5, 42});
  doorkit::DoorKit kit;
  kit.env = &env;
  kit.tracing = true;
  kit.trace_dir = kTraceDir;
  return kit;
}

// The messages of the trace log, without their time stamps (" % MM-DD-YY
// HH:MM:SS.hh   " is 27 bytes).
inline std::vector<std::string> TraceMessages(const test_doubles::MemEnv& env,
                                              const std::string& path = kTracePath) {
  std::vector<std::string> lines;
  const std::string log = env.FileContents(path).value_or("");
  std::size_t at = 0;
  while (at < log.size()) {
    std::size_t end = log.find("\r\n", at);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(at, end - at);
    lines.push_back(line.size() >= 27 ? line.substr(27) : line);
    at = end + 2;
  }
  return lines;
}

}  // namespace hudson::test_support

#endif  // VOCERAL_TESTS_HUDSON_BASE_FIXTURE_H_
