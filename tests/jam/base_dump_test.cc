// The JAM listing of hudson-dump on MemEnv bases: the listing of a small
// base, a table of damaged bases each giving its faults, the files it
// refuses or cannot read, and that it reads only what the records point at.
#include "jam/dump/base_dump.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "jam/records.h"
#include "posting/journal.h"
#include "testing/env_wrapper.h"
#include "testing/mem_env.h"

namespace jam {
namespace {

using Faults = std::vector<std::string>;
constexpr char kHeaderName[] = "/bbs/msg/GENERAL.JHR";

struct FixtureMessage {
  std::string from;
  std::string to;
  std::string subject;
  std::string text;
  std::uint32_t attribute = kMsgLocal | kMsgTypeEcho;
};

// The three files of a base, byte for byte, and the records they were
// encoded from (a test changes a record and encodes the files again).
struct Base {
  std::string jhr;
  std::string jdx;
  std::string jdt;
  BaseHeader fixed;
  std::vector<MessageHeader> headers;
  std::vector<std::string> subfields;  // of each header
  std::vector<IndexRecord> index;
};

std::string Chars(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

template <typename Record>
std::string Encoded(const Record& r) {
  std::array<std::uint8_t, Record::kSize> bytes{};
  r.Encode(bytes);
  return Chars(bytes);
}

// The .JHR file: the fixed header, then each header with its subfields;
// the .JDX file: the index records.
void Encode(Base& base) {
  base.jhr = Encoded(base.fixed);
  for (std::size_t n = 0; n < base.headers.size(); ++n) {
    base.jhr += Encoded(base.headers[n]) + base.subfields[n];
  }
  base.jdx.clear();
  for (const IndexRecord& r : base.index) base.jdx += Encoded(r);
}

// A consistent base holding `messages` as numbers 1, 2, ...
Base BuildBase(const std::vector<FixtureMessage>& messages) {
  Base base;
  base.fixed.date_created = 1798200000;
  base.fixed.mod_counter = static_cast<std::uint32_t>(messages.size());
  std::uint32_t number = 1;
  std::size_t header_offset = BaseHeader::kSize;
  for (const FixtureMessage& m : messages) {
    const std::vector<Subfield> subfields = {
        {kOAddress, 0, "2:100/7"},
        {kSenderName, 0, m.from},
        {kReceiverName, 0, m.to},
        {kSubject, 0, m.subject},
        {kMsgId, 0, "2:100/7 0000000" + std::to_string(number)},
        {kPid, 0, "Kavrix 4.1"}};
    base.subfields.push_back(Chars(EncodeSubfields(subfields)));
    MessageHeader h;
    h.subfield_len = static_cast<std::uint32_t>(base.subfields.back().size());
    h.date_written = 1798243200 + number;
    h.message_number = number++;
    h.attribute = m.attribute;
    h.txt_offset = static_cast<std::uint32_t>(base.jdt.size());
    h.txt_len = static_cast<std::uint32_t>(m.text.size());
    base.index.push_back({JamCrcLowered(m.to), static_cast<std::uint32_t>(header_offset)});
    header_offset += MessageHeader::kSize + h.subfield_len;
    base.headers.push_back(h);
    base.jdt += m.text;
    if ((m.attribute & kMsgDeleted) == 0) ++base.fixed.active_msgs;
  }
  Encode(base);
  return base;
}

void WriteBase(test_doubles::MemEnv& env, const Base& base) {
  env.AddFile("/bbs/msg/GENERAL.JHR", base.jhr);
  env.AddFile("/bbs/msg/GENERAL.JDX", base.jdx);
  env.AddFile("/bbs/msg/GENERAL.JDT", base.jdt);
}

std::vector<FixtureMessage> TwoMessages() {
  return {{"Ana", "All", "Hola", "Linea uno\rfin\r"}, {"Bruno", "Sysop", "Re: Hola", "Si.\r"}};
}

TEST(JamDump, ListsTheFixedHeaderEveryMessageAndTheVerdict) {
  test_doubles::MemEnv env;
  // A subject and a text with bytes that would drive a terminal.
  Base base = BuildBase({{"Ana", "All", "Hola\x1B[2J", "\x01PID: x\rL\xA1nea \x7F\rfin\r"}});
  WriteBase(env, base);

  std::string out = "kept\n";
  EXPECT_TRUE(DumpBase(env, kHeaderName, &out));
  EXPECT_EQ(out,
            "kept\n"
            "JAM message base /bbs/msg/GENERAL.JHR\n"
            "Fixed header: signature \"JAM^@\", created 2026-12-25 12:00:00\n"
            "  modification counter 1, active messages 1, password CRC 0xFFFFFFFF, lowest "
            "message number 1\n"
            ".JHR 1195 bytes, .JDX 8 bytes (1 index record(s)), .JDT 20 bytes\n"
            "\n"
            "Message 1 (index record 0), header at 1024\n"
            "  Attributes: 0x01000001 (local, type-echo)\n"
            "  Written:    2026-12-26 00:00:01   Received: -   Processed: -\n"
            "  Replies:    to 0, first 0, next 0   Times read: 0   Cost: 0\n"
            "  CRCs:       index 0xC4E78E22, MSGID 0xFFFFFFFF, REPLY 0xFFFFFFFF, password "
            "0xFFFFFFFF\n"
            "  Header:     revision 1, 95 bytes of subfields (6)\n"
            "    OADDRESS      \"2:100/7\"\n"
            "    SENDERNAME    \"Ana\"\n"
            "    RECEIVERNAME  \"All\"\n"
            "    SUBJECT       \"Hola^[[2J\"\n"
            "    MSGID         \"2:100/7 00000001\"\n"
            "    PID           \"Kavrix 4.1\"\n"
            "  Text:       20 bytes at offset 0 of the .JDT file\n"
            "    | ^APID: x\n"
            "    | L\xA1nea ^?\n"
            "    | fin\n"
            "\n"
            "Consistent: 1 message header(s)\n");
}

TEST(JamDump, ConsistentBases) {
  struct Case {
    const char* name;
    std::function<Base()> make;
    const char* verdict;
  };
  const Case cases[] = {
      {"empty", [] { return BuildBase({}); }, "Consistent: 0 message header(s)\n"},
      {"two messages", [] { return BuildBase(TwoMessages()); },
       "Consistent: 2 message header(s)\n"},
      {"a deleted message, not counted active",
       [] {
         std::vector<FixtureMessage> m = TwoMessages();
         m[0].attribute |= kMsgDeleted;
         return BuildBase(m);
       },
       "Consistent: 2 message header(s)\n"},
      {"a removed message (index record FFFFFFFF twice), after packing from 5 on",
       [] {
         Base base = BuildBase(TwoMessages());
         base.fixed.base_msg_num = 5;
         base.headers[0].message_number = 5;
         base.headers[1].message_number = 7;
         base.index.insert(base.index.begin() + 1, IndexRecord{0xFFFFFFFF, 0xFFFFFFFF});
         Encode(base);
         return base;
       },
       "Consistent: 2 message header(s)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_doubles::MemEnv env;
    WriteBase(env, c.make());
    std::string out;
    EXPECT_TRUE(DumpBase(env, kHeaderName, &out)) << out;
    EXPECT_TRUE(out.ends_with(c.verdict)) << out;
  }
}

// The likely cause of an index CRC that names no other.
const std::string kCrashmailCause =
    " (likely an index record written by crashmail 1.7 or jamnntpd as packaged for 64-bit "
    "Debian, whose JAM library handles 32-bit fields wrongly; the message itself is not at "
    "fault)";

TEST(JamDump, DamagedBasesGiveTheirFaults) {
  struct Case {
    const char* name;
    std::function<void(Base&)> damage;
    Faults faults;
  };
  const Case cases[] = {
      {"header file cut inside the fixed header",
       [](Base& b) { b.jhr.resize(1000); },
       {"the .JHR file is 1000 bytes, shorter than its 1024-byte fixed header"}},
      {"fixed header without signature",
       [](Base& b) { b.jhr[0] = 'X'; },
       {"the fixed header does not start with \"JAM\" and a zero byte"}},
      {"index not whole records",
       [](Base& b) { b.jdx += "abc"; },
       {"the .JDX file is 19 bytes, not a whole number of 8-byte index records"}},
      {"index record pointing into the fixed header",
       [](Base& b) {
         b.index[1].header_offset = 16;
         Encode(b);
       },
       {"message 2: the index points at offset 16, inside the fixed header",
        "the fixed header counts 2 active message(s), the index leads to 1"}},
      {"index record pointing past the end",
       [](Base& b) {
         b.index[1].header_offset = 5000;
         Encode(b);
       },
       {"message 2: the index points at offset 5000, where the .JHR file of 1366 bytes has "
        "no whole header",
        "the fixed header counts 2 active message(s), the index leads to 1"}},
      {"header without signature",
       [](Base& b) { b.jhr[b.index[1].header_offset] = 'j'; },
       {"message 2: no header signature at offset 1191",
        "the fixed header counts 2 active message(s), the index leads to 1"}},
      {"header with another number",
       [](Base& b) {
         b.headers[1].message_number = 9;
         Encode(b);
       },
       {"message 2: its header says message 9"}},
      {"subfields running past the end of the header file",
       [](Base& b) {
         b.headers[1].subfield_len = 0xFFFFFFF0;
         Encode(b);
       },
       {"message 2: its 4294967280 bytes of subfields run past the end of the .JHR file (99 "
        "bytes remain)"}},
      {"subfields longer than any header holds",
       [](Base& b) {
         b.subfields[1] += std::string(2 << 20, '\0');
         b.headers[1].subfield_len = static_cast<std::uint32_t>(b.subfields[1].size());
         Encode(b);
       },
       {"message 2: its 2097251 bytes of subfields are more than a header holds (the first "
        "1048576 are read)",
        "message 2: 5 byte(s) after the last subfield"}},
      {"a subfield running past the subfields",
       [](Base& b) {
         b.subfields[0][4] = 0x7F;
         Encode(b);
       },
       {"message 1: subfield 1 is 127 bytes long, only 83 remain",
        "message 1: the index keys it by CRC 0xC4E78E22, its recipient \"\" gives 0xFFFFFFFF"}},
      {"text running past the end of the text file",
       [](Base& b) {
         b.headers[1].txt_len = 0xFFFFFFF0;
         Encode(b);
       },
       {"message 2: its text (4294967280 bytes at offset 14) runs past the end of the .JDT "
        "file of 18 bytes"}},
      // A CRC that names no cause the area shows: the likely one, the
      // tossers' library as 64-bit Debian packages it, whose index records
      // hold such values (0x000000A9 for "All", another on the next run).
      {"index CRC of another recipient",
       [](Base& b) {
         b.index[1].to_crc = JamCrcLowered("All");
         Encode(b);
       },
       {"message 2: the index keys it by CRC 0xC4E78E22, its recipient \"Sysop\" gives "
        "0x754FADB6" +
        kCrashmailCause}},
      {"index CRC as a crashmail-made index holds it",
       [](Base& b) {
         b.index[0].to_crc = 0x000000A9;
         Encode(b);
       },
       {"message 1: the index keys it by CRC 0x000000A9, its recipient \"All\" gives 0xC4E78E22" +
        kCrashmailCause}},
      {"index CRC of the name not lower-cased",
       [](Base& b) {
         b.index[1].to_crc = JamCrc(std::span(reinterpret_cast<const std::uint8_t*>("Sysop"), 5));
         Encode(b);
       },
       {"message 2: the index keys it by CRC 0xB48E82B2, its recipient \"Sysop\" gives 0x754FADB6 "
        "(the CRC of the name as written, not lower-cased)"}},
      {"active count off",
       [](Base& b) {
         b.fixed.active_msgs = 3;
         Encode(b);
       },
       {"the fixed header counts 3 active message(s), the index leads to 2"}},
      {"two index records leading to one header",
       [](Base& b) {
         b.index[1] = b.index[0];
         Encode(b);
       },
       {"message 2: its header says message 1", "message 2: its header overlaps that of message 1",
        "message 2: its text overlaps that of message 1"}},
      {"texts overlapping",
       [](Base& b) {
         b.headers[1].txt_offset = 3;
         b.headers[1].txt_len = 4;
         Encode(b);
       },
       {"message 2: its text overlaps that of message 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_doubles::MemEnv env;
    Base base = BuildBase(TwoMessages());
    c.damage(base);
    WriteBase(env, base);
    EXPECT_EQ(CheckBase(env, kHeaderName), c.faults);
    std::string out;
    EXPECT_FALSE(DumpBase(env, kHeaderName, &out));
    EXPECT_NE(out.find("NOT consistent: " + std::to_string(c.faults.size()) + " fault(s)\n"),
              std::string::npos)
        << out;
  }
}

TEST(JamDump, FilesItCannotReadAreReportedByNameAndReason) {
  struct Case {
    const char* name;
    std::function<void(test_doubles::MemEnv&)> setup;
    std::string error;
  };
  const Case cases[] = {
      {"no header file", [](test_doubles::MemEnv& env) { env.Remove("/bbs/msg/GENERAL.JHR"); },
       "cannot read /bbs/msg/GENERAL.JHR: file not found"},
      {"no index file", [](test_doubles::MemEnv& env) { env.Remove("/bbs/msg/GENERAL.JDX"); },
       "cannot read /bbs/msg/GENERAL.JDX: file not found"},
      {"a directory as text file",
       [](test_doubles::MemEnv& env) {
         env.Remove("/bbs/msg/GENERAL.JDT");
         env.AddDirectory("/bbs/msg/GENERAL.JDT");
       },
       "cannot read /bbs/msg/GENERAL.JDT: a directory, not a file"},
      {"a read fault in the text file",
       [](test_doubles::MemEnv& env) {
         test_doubles::Fault fault;
         fault.op = test_doubles::FileOp::kRead;
         fault.file_name = "GENERAL.JDT";
         fault.error = platform::kReadFault;
         env.InjectFault(fault);
       },
       "cannot read /bbs/msg/GENERAL.JDT: read fault"},
      {"a writer holding the lock",
       [](test_doubles::MemEnv& env) { env.HoldForeignLock("/bbs/msg/GENERAL.JHR", 0, 1); },
       "cannot lock /bbs/msg/GENERAL.JHR: a writer holds the lock (--no-lock reads without it)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_doubles::MemEnv env;
    WriteBase(env, BuildBase(TwoMessages()));
    c.setup(env);
    std::string out = "kept";
    try {
      DumpBase(env, kHeaderName, &out);
      ADD_FAILURE() << "no DumpError";
    } catch (const DumpError& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
    }
    EXPECT_EQ(out, "kept");
  }
}

// Each area has its own journal beside it, examined as the next posting run
// examines it; another area's journal, or a VOCERAL.JNL, is none of its
// business.
TEST(JamDump, SaysWhoseInterruptedUpdateTheJournalBesideItIs) {
  const auto journal_of = [](const char* file, std::uint64_t length = 18) {
    posting::Journal journal;
    journal.entries.push_back({file, length, length, {}, {'x', '\r'}});
    const std::vector<std::uint8_t> bytes = posting::EncodeJournal(journal);
    return std::string(bytes.begin(), bytes.end());
  };
  struct Case {
    const char* name;
    const char* path;
    std::string journal;
    std::string line;
  };
  const std::string own = "Journal: GENERAL.VJN beside it: ";
  const Case cases[] = {
      {"this area's", "/bbs/msg/GENERAL.VJN", journal_of("general.jdt"),
       own + "an update was interrupted; the next posting run rolls it back\n"},
      {"this area's, cut short", "/bbs/msg/GENERAL.VJN", journal_of("GENERAL.JDT").substr(0, 20),
       own + "cut short before its update wrote anything; the next posting run removes it\n"},
      {"this area's, naming another's file", "/bbs/msg/GENERAL.VJN", journal_of("OTHER.JDT"),
       own + "the next posting run keeps it and posts nothing (Journal kept: it names "
             "OTHER.JDT, not a file of this base)\n"},
      {"this area's, the text grown since", "/bbs/msg/GENERAL.VJN", journal_of("general.jdt", 5),
       own + "an update was interrupted and another program wrote to the base since (Journal: "
             "GENERAL.JDT holds data beyond the update's append); the next posting run keeps the "
             "posting if the base holds all of it, marks what of it is there deleted otherwise, "
             "and removes the journal\n"},
      {"another area's", "/bbs/msg/OTHER.VJN", journal_of("OTHER.JDT"), ""},
      {"a VOCERAL.JNL", "/bbs/msg/VOCERAL.JNL", journal_of("general.jdt"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_doubles::MemEnv env;
    WriteBase(env, BuildBase(TwoMessages()));
    env.AddFile(c.path, c.journal);
    std::string out;
    EXPECT_TRUE(DumpBase(env, kHeaderName, &out));
    EXPECT_TRUE(
        out.starts_with("JAM message base /bbs/msg/GENERAL.JHR\n" + c.line + "Fixed header: "))
        << out;
  }
}

// Named the DOS way, the area's journal is still its own: its entries name
// the files by their last component.
TEST(JamDump, AJournalBesideAnAreaNamedWithBackslashesIsItsOwn) {
  test_doubles::MemEnv env;
  WriteBase(env, BuildBase(TwoMessages()));
  posting::Journal journal;
  journal.entries.push_back({"GENERAL.JDT", 18, 18, {}, {'x', '\r'}});
  const std::vector<std::uint8_t> bytes = posting::EncodeJournal(journal);
  env.AddFile("/bbs/msg/GENERAL.VJN", std::string(bytes.begin(), bytes.end()));
  std::string out;
  EXPECT_TRUE(DumpBase(env, "\\BBS\\MSG\\GENERAL.JHR", &out));
  EXPECT_NE(out.find("Journal: GENERAL.VJN beside it: an update was interrupted; the next "
                     "posting run rolls it back\n"),
            std::string::npos)
      << out;
}

TEST(JamDump, AWriterIsWaitedForAndNoLockReadsPastIt) {
  test_doubles::MemEnv env;
  WriteBase(env, BuildBase(TwoMessages()));
  env.HoldForeignLock("/bbs/msg/GENERAL.JHR", 0, 1);
  EXPECT_THROW(CheckBase(env, kHeaderName), DumpError);
  EXPECT_GE(env.SleptMilliseconds(), kLockWaitMilliseconds);
  EXPECT_EQ(CheckBase(env, kHeaderName, DumpOptions{.lock = false}), Faults{});
}

// Counts the bytes read from each file.
class CountingEnv : public test_doubles::EnvWrapper {
 public:
  explicit CountingEnv(platform::Env& inner) : EnvWrapper(inner) {}
  platform::DosError Open(std::string_view name, platform::OpenMode mode,
                          std::unique_ptr<platform::File>* file) override {
    const platform::DosError error = EnvWrapper::Open(name, mode, file);
    if (error == platform::kOk) {
      *file = std::make_unique<Counted>(std::move(*file), &read_[std::string(name)]);
    }
    return error;
  }
  std::map<std::string, std::size_t> read_;

 private:
  class Counted : public test_doubles::FileWrapper {
   public:
    Counted(std::unique_ptr<platform::File> file, std::size_t* count)
        : FileWrapper(std::move(file)), count_(count) {}
    platform::DosError Read(std::span<std::uint8_t> buf, std::size_t* got) override {
      const platform::DosError error = FileWrapper::Read(buf, got);
      *count_ += *got;
      return error;
    }

   private:
    std::size_t* count_;
  };
};

TEST(JamDump, ReadsOnlyWhatTheRecordsPointAt) {
  test_doubles::MemEnv mem;
  Base base = BuildBase(TwoMessages());
  // Bytes no record points at: an old header beyond the last one, text
  // after the last text.
  const std::size_t jhr_used = base.jhr.size();
  const std::size_t jdt_used = base.jdt.size();
  base.jhr += std::string(200000, 'h');
  base.jdt += std::string(300000, 't');
  WriteBase(mem, base);
  CountingEnv env(mem);
  EXPECT_EQ(CheckBase(env, kHeaderName), Faults{});
  EXPECT_EQ(env.read_["/bbs/msg/GENERAL.JHR"], jhr_used);
  EXPECT_EQ(env.read_["/bbs/msg/GENERAL.JDT"], jdt_used);
  EXPECT_EQ(env.read_["/bbs/msg/GENERAL.JDX"], base.jdx.size());
}

}  // namespace
}  // namespace jam
