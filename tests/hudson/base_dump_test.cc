// hudson-dump's DumpBase and CheckBase on MemEnv bases: the listing of a small
// base, the verdict on a consistent base, and a table of damaged bases each
// giving its faults.
#include "hudson/dump/base_dump.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "posting/journal.h"
#include "testing/mem_env.h"
#include "tests/hudson/base_fixture.h"

namespace hudson {
namespace {

using test_support::BaseBytes;
using test_support::BuildBase;
using test_support::kBaseDir;
using test_support::SampleMessages;
using Faults = std::vector<std::string>;

// Decodes record `n` of `file`, lets `change` alter it, and encodes it back.
template <typename Record>
void Patch(std::string& file, std::size_t n, const std::function<void(Record&)>& change) {
  Record r = test_support::DecodeRecord<Record>(file, n);
  change(r);
  file.replace(n * Record::kSize, Record::kSize, test_support::EncodeRecord(r));
}

TEST(DumpBase, ListsCountersMessagesAndVerdict) {
  test_doubles::MemEnv env;
  test_support::FixtureMessage m{7,     3,      "Ana",
                                 "All", "Hola", "\x01PID: Kavrix 4.1\rL\xA1nea \xFE\rfin\r"};
  std::vector<test_support::FixtureMessage> messages = {m};
  BaseBytes base = BuildBase(messages);
  Patch<MsgHdrRecord>(base.hdr, 0, [](MsgHdrRecord& h) {
    h.net_attributes = 0x1F;
    h.dest_zone = 1;
    h.dest_net = 65535;
  });
  test_support::WriteBase(env, kBaseDir, base);

  std::string out = "kept\n";
  EXPECT_TRUE(DumpBase(env, kBaseDir, &out));
  EXPECT_EQ(out,
            "kept\n"
            "Message base /bbs/msg/\n"
            "MSGINFO.BBS: lowest 7, highest 7, total 1\n"
            "Board totals: board 3: 1\n"
            "\n"
            "Message 7 (record 0), board 3\n"
            "  From:       Ana\n"
            "  To:         All\n"
            "  Subject:    Hola\n"
            "  Posted:     03-14-26 09:30\n"
            "  Origin:     2:100/7   Destination: 1:65535/1\n"
            "  Attributes: message 0x40, network 0x1F\n"
            "  Text:       first block 0, 1 block(s), 29 bytes\n"
            "    | ^APID: Kavrix 4.1\n"
            "    | L\xA1nea \xFE\n"
            "    | fin\n"
            "\n"
            "Consistent: 1 message(s), 1 text block(s)\n");
}

// A deleted message, marked in all three parallel files and not counted,
// is consistent and listed as deleted.
TEST(DumpBase, ListsADeletedMessageAsSuchAndCountsItOut) {
  test_doubles::MemEnv env;
  BaseBytes base = BuildBase(SampleMessages());
  Patch<MsgHdrRecord>(base.hdr, 0, [](auto& h) { h.message_attributes |= kAttributeDeleted; });
  Patch<MsgIdxRecord>(base.idx, 0, [](auto& i) { i.message_number = kDeletedIndexNumber; });
  Patch<MsgToIdxRecord>(base.toidx, 0, [](auto& t) { t.to_name.Assign(kDeletedRecipient); });
  Patch<MsgInfoRecord>(base.info, 0, [](auto& i) {
    i.total_messages = 2;
    i.board_totals[0] = 0;
  });
  test_support::WriteBase(env, kBaseDir, base);
  std::string out;
  EXPECT_TRUE(DumpBase(env, kBaseDir, &out)) << out;
  EXPECT_NE(out.find("\nMessage 1 (record 0), board 1, deleted\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\nMessage 2 (record 1), board 5\n"), std::string::npos) << out;
  EXPECT_TRUE(out.ends_with("\nConsistent: 3 message(s) (1 deleted), 4 text block(s)\n")) << out;
}

// Header fields are another program's bytes too: escape sequences in
// them are shown in caret notation, as in the text, never sent raw.
TEST(DumpBase, HeaderFieldsAreShownAsTheTextIs) {
  test_doubles::MemEnv env;
  test_support::FixtureMessage m{1,        1,     "\x1B]0;pwned\x07", "All\x1B[2J",
                                 "Hi\x7F", "x\r", "\x1B[31m",         "\x08\x08"};
  test_support::WriteBase(env, kBaseDir, BuildBase({m}));
  std::string out;
  ASSERT_TRUE(DumpBase(env, kBaseDir, &out));
  EXPECT_NE(out.find("  From:       ^[]0;pwned^G\n"), std::string::npos) << out;
  EXPECT_NE(out.find("  To:         All^[[2J\n"), std::string::npos) << out;
  EXPECT_NE(out.find("  Subject:    Hi^?\n"), std::string::npos) << out;
  EXPECT_NE(out.find("  Posted:     ^[[31m ^H^H\n"), std::string::npos) << out;
  EXPECT_EQ(out.find('\x1B'), std::string::npos) << "no escape byte reaches the terminal";
}

TEST(DumpBase, SampleAndEmptyBasesAreConsistent) {
  struct Case {
    const char* name;
    BaseBytes base;
    const char* verdict;
  };
  const std::vector<Case> cases = {
      {"sample", BuildBase(SampleMessages()), "Consistent: 3 message(s), 4 text block(s)\n"},
      {"empty", BuildBase({}), "Consistent: 0 message(s), 0 text block(s)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_doubles::MemEnv env;
    test_support::WriteBase(env, kBaseDir, c.base);
    std::string out;
    EXPECT_TRUE(DumpBase(env, kBaseDir, &out));
    EXPECT_TRUE(out.ends_with(c.verdict)) << out;
    EXPECT_EQ(CheckBase(env, kBaseDir), Faults{});
  }
}

TEST(DumpBase, FindsTheBaseWithoutTrailingSeparatorInAnyCase) {
  test_doubles::MemEnv env;
  test_support::WriteBase(env, "/BBS/Msg/", BuildBase(SampleMessages()));
  std::string out;
  EXPECT_TRUE(DumpBase(env, "\\bbs\\MSG", &out));
  ASSERT_EQ(env.SetCurrentDirectory("/BBS/Msg"), platform::kOk);
  EXPECT_EQ(CheckBase(env, ""), Faults{});
}

struct DamageCase {
  const char* name;
  std::function<void(BaseBytes&)> damage;
  Faults faults;
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

class DamagedBase : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedBase, IsReportedWithItsFaults) {
  BaseBytes base = BuildBase(SampleMessages());
  GetParam().damage(base);
  test_doubles::MemEnv env;
  test_support::WriteBase(env, kBaseDir, base);

  EXPECT_EQ(CheckBase(env, kBaseDir), GetParam().faults);
  std::string out;
  EXPECT_FALSE(DumpBase(env, kBaseDir, &out));
  std::string verdict =
      "\nNOT consistent: " + std::to_string(GetParam().faults.size()) + " fault(s)\n";
  for (const std::string& fault : GetParam().faults) verdict += "  - " + fault + "\n";
  EXPECT_TRUE(out.ends_with(verdict)) << out;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, DamagedBase,
    ::testing::Values(
        DamageCase{"MsgInfoShort",
                   [](BaseBytes& b) { b.info.resize(405); },
                   {
                       "MSGINFO.BBS is 405 bytes, not one record of 406",
                       // board 200's count lost its high byte only; it was 0.
                   }},
        DamageCase{"PartialIndexRecord",
                   [](BaseBytes& b) { b.idx.pop_back(); },
                   {"MSGIDX.BBS is 8 bytes, not a whole number of 3-byte records",
                    "record counts differ: MSGIDX.BBS 2, MSGHDR.BBS 3, MSGTOIDX.BBS 3"}},
        DamageCase{"MissingRecipientRecord",
                   [](BaseBytes& b) { b.toidx.resize(2 * 36); },
                   {"record counts differ: MSGIDX.BBS 3, MSGHDR.BBS 3, MSGTOIDX.BBS 2"}},
        DamageCase{"TotalDisagrees",
                   [](BaseBytes& b) {
                     Patch<MsgInfoRecord>(b.info, 0, [](auto& i) { i.total_messages = 4; });
                   },
                   {"MSGINFO.BBS counts 4 messages, MSGHDR.BBS holds 3"}},
        DamageCase{
            "IndexBoardDisagrees",
            [](BaseBytes& b) { Patch<MsgIdxRecord>(b.idx, 1, [](auto& i) { i.board = 4; }); },
            {"record 1 (message 2): MSGIDX.BBS says message 2 on board 4, MSGHDR.BBS "
             "message 2 on board 5"}},
        DamageCase{"IndexNumberDisagrees",
                   [](BaseBytes& b) {
                     Patch<MsgIdxRecord>(b.idx, 2, [](auto& i) { i.message_number = 9; });
                   },
                   {"record 2 (message 3): MSGIDX.BBS says message 9 on board 5, MSGHDR.BBS "
                    "message 3 on board 5"}},
        DamageCase{"RecipientDisagrees",
                   [](BaseBytes& b) {
                     Patch<MsgToIdxRecord>(b.toidx, 0, [](auto& t) { t.to_name.Assign("Al"); });
                   },
                   {"record 0 (message 1): MSGTOIDX.BBS names \"Al\", MSGHDR.BBS \"All\""}},
        DamageCase{"BoardTotalDisagrees",
                   [](BaseBytes& b) {
                     Patch<MsgInfoRecord>(b.info, 0, [](auto& i) { i.board_totals[4] = 3; });
                   },
                   {"board 5: MSGINFO.BBS counts 3, MSGHDR.BBS holds 2"}},
        DamageCase{"HeaderBoardZero",
                   [](BaseBytes& b) {
                     Patch<MsgHdrRecord>(b.hdr, 0, [](auto& h) { h.board = 0; });
                     Patch<MsgIdxRecord>(b.idx, 0, [](auto& i) { i.board = 0; });
                   },
                   {"record 0 (message 1): board 0 outside 1 to 200",
                    "board 1: MSGINFO.BBS counts 1, MSGHDR.BBS holds 0"}},
        DamageCase{"NumberAboveHighest",
                   [](BaseBytes& b) {
                     Patch<MsgInfoRecord>(b.info, 0, [](auto& i) { i.highest_message = 2; });
                   },
                   {"record 2 (message 3): number above the highest message number 2"}},
        DamageCase{"BlocksBeyondMsgTxt",
                   [](BaseBytes& b) { b.txt.resize(3 * 256); },
                   {"record 2 (message 3): text blocks 3 to 3 lie beyond the 3 blocks of "
                    "MSGTXT.BBS"}},
        // The deleted marks: a deleted message is not counted, and only a
        // deleted one may carry them in the index files.
        DamageCase{"DeletedButCounted",
                   [](BaseBytes& b) {
                     Patch<MsgHdrRecord>(b.hdr, 0, [](auto& h) { h.message_attributes |= 1; });
                   },
                   {"MSGINFO.BBS counts 3 messages, MSGHDR.BBS holds 2 not deleted",
                    "board 1: MSGINFO.BBS counts 1, MSGHDR.BBS holds 0 not deleted"}},
        DamageCase{"DeletedIndexNumberOfALiveMessage",
                   [](BaseBytes& b) {
                     Patch<MsgIdxRecord>(b.idx, 1, [](auto& i) { i.message_number = 0xFFFF; });
                   },
                   {"record 1 (message 2): MSGIDX.BBS says message 65535 on board 5, MSGHDR.BBS "
                    "message 2 on board 5"}},
        DamageCase{"DeletedRecipientOfALiveMessage",
                   [](BaseBytes& b) {
                     Patch<MsgToIdxRecord>(b.toidx, 0,
                                           [](auto& t) { t.to_name.Assign("* Deleted *"); });
                   },
                   {"record 0 (message 1): MSGTOIDX.BBS names \"* Deleted *\", MSGHDR.BBS "
                    "\"All\""}},
        DamageCase{
            "SharedBlocks",
            [](BaseBytes& b) { Patch<MsgHdrRecord>(b.hdr, 2, [](auto& h) { h.first_block = 2; }); },
            {"record 2 (message 3): text block 2 also belongs to record 1 (message 2)"}}),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

TEST(DumpBase, UnreadableFileIsAnErrorNamingIt) {
  test_doubles::MemEnv env;
  BaseBytes base = BuildBase(SampleMessages());
  const std::string txt = base.txt;
  base.txt = test_support::kMissing;
  test_support::WriteBase(env, kBaseDir, base);
  std::string out;
  try {
    DumpBase(env, kBaseDir, &out);
    FAIL() << "expected DumpError";
  } catch (const DumpError& e) {
    EXPECT_STREQ(e.what(), "cannot read /bbs/msg/MSGTXT.BBS: file not found");
  }
  EXPECT_EQ(out, "");

  env.AddFile("/bbs/msg/MSGTXT.BBS", txt);
  env.InjectFault(
      test_support::FailAt(test_doubles::FileOp::kRead, "MSGHDR.BBS", 1, platform::kReadFault));
  EXPECT_THROW(CheckBase(env, kBaseDir), DumpError);
}

// --- The lock and the journal -------------------------------------------------

// The five files are read while the dump holds a shared lock on byte 407 of
// MSGINFO.BBS, taken before the first read and released after the last.
TEST(DumpBase, ReadsUnderASharedLockOnTheWritersByte) {
  test_doubles::MemEnv env;
  test_support::WriteBase(env, kBaseDir, BuildBase(SampleMessages()));
  const std::string info = std::string(kBaseDir) + "MSGINFO.BBS";
  // Another reader's shared lock does not keep the dump out.
  std::unique_ptr<platform::File> reader;
  ASSERT_EQ(env.Open(info, platform::kOpenReadOnly, &reader), platform::kOk);
  ASSERT_EQ(reader->LockRegionShared(407, 1), platform::kOk);
  env.ClearOps();
  EXPECT_EQ(CheckBase(env, kBaseDir), Faults{});
  std::vector<test_doubles::FileOp> around;
  for (const test_doubles::OpRecord& op : env.Ops()) {
    if (op.op == test_doubles::FileOp::kLock || op.op == test_doubles::FileOp::kUnlock ||
        op.op == test_doubles::FileOp::kRead) {
      around.push_back(op.op);
    }
  }
  ASSERT_GE(around.size(), 3u);
  EXPECT_EQ(around.front(), test_doubles::FileOp::kLock);
  EXPECT_EQ(around.back(), test_doubles::FileOp::kUnlock);
  EXPECT_EQ(env.OpenFileCount(), 1) << "only the other reader's handle";
}

TEST(DumpBase, WaitsForAWriterAndGivesUpWhenItKeepsTheLock) {
  test_doubles::MemEnv env;
  test_support::WriteBase(env, kBaseDir, BuildBase(SampleMessages()));
  env.HoldForeignLock(std::string(kBaseDir) + "MSGINFO.BBS", 407, 1);
  try {
    CheckBase(env, kBaseDir);
    FAIL() << "expected DumpError";
  } catch (const DumpError& e) {
    EXPECT_STREQ(e.what(),
                 "cannot lock /bbs/msg/MSGINFO.BBS: a writer holds the lock (--no-lock reads "
                 "without it)");
  }
  EXPECT_GE(env.SleptMilliseconds(), kLockWaitMilliseconds);
  EXPECT_EQ(env.OpenFileCount(), 0);
  // Without the lock it reads at once.
  EXPECT_EQ(CheckBase(env, kBaseDir, DumpOptions{.lock = false}), Faults{});
}

TEST(DumpBase, ReadsWithoutALockWhereTheFileSystemHasNone) {
  test_doubles::MemEnv env;
  test_support::WriteBase(env, kBaseDir, BuildBase(SampleMessages()));
  env.SetLockingSupported(false);
  EXPECT_EQ(CheckBase(env, kBaseDir), Faults{});
}

// A posting at work keeps a journal beside its update, under the lock; the
// dump looks for one while it holds the lock itself, so it never takes a
// posting that starts right after its reads for an interrupted one.
TEST(DumpBase, LooksForTheJournalUnderItsLock) {
  test_doubles::MemEnv env;
  test_support::WriteBase(env, kBaseDir, BuildBase(SampleMessages()));
  env.ClearOps();
  std::string out;
  ASSERT_TRUE(DumpBase(env, kBaseDir, &out));
  std::vector<test_doubles::FileOp> order;
  for (const test_doubles::OpRecord& op : env.Ops()) {
    if (op.op == test_doubles::FileOp::kLock || op.op == test_doubles::FileOp::kUnlock ||
        (op.op == test_doubles::FileOp::kFindFirst && op.path.empty())) {  // the journal, missing
      order.push_back(op.op);
    }
  }
  EXPECT_EQ(order, (std::vector<test_doubles::FileOp>{test_doubles::FileOp::kLock,
                                                      test_doubles::FileOp::kFindFirst,
                                                      test_doubles::FileOp::kUnlock}));
}

// The dump tells what the next posting run does with a journal, as that
// run examines it.
TEST(DumpBase, ReportsAPresentJournalAndWhatTheNextRunDoesWithIt) {
  const BaseBytes base = BuildBase(SampleMessages());
  const std::vector<std::uint8_t> info(base.info.begin(), base.info.end());
  // The update's ranges as a base untouched by it has them: nothing
  // appended yet, MSGINFO.BBS still its old record.
  posting::Journal matching;
  matching.entries.push_back({"MSGINFO.BBS", 406, 0, info, info});
  matching.entries.push_back({"MSGIDX.BBS", base.idx.size(), base.idx.size(), {}, {1, 2, 3}});
  posting::Journal foreign = matching;  // MSGINFO.BBS of another writer
  foreign.entries[0].old_bytes[4] ^= 1;
  foreign.entries[0].new_bytes[4] ^= 1;
  const auto bytes = [](const posting::Journal& j) {
    const std::vector<std::uint8_t> encoded = posting::EncodeJournal(j);
    return std::string(encoded.begin(), encoded.end());
  };
  struct Case {
    const char* name;
    std::string journal;
    std::string line;
  };
  const Case cases[] = {
      {"CutShort", "x",
       "cut short before its update wrote anything; the next posting run removes it"},
      {"Matching", bytes(matching),
       "an update was interrupted; the next posting run rolls it back"},
      {"NotThisBasesUpdate", bytes(foreign),
       "the next posting run keeps it and posts nothing (Journal: MsgInfo.BBS is neither the "
       "record before nor after the update; Reconcile: the journal is not one posting's update "
       "of this base; Journal kept, message base left as it is)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_doubles::MemEnv env;
    test_support::WriteBase(env, kBaseDir, base);
    std::string out;
    ASSERT_TRUE(DumpBase(env, kBaseDir, &out));
    EXPECT_EQ(out.find("Journal:"), std::string::npos);
    env.AddFile(std::string(kBaseDir) + "VOCERAL.JNL", c.journal);
    out.clear();
    ASSERT_TRUE(DumpBase(env, kBaseDir, &out)) << "the base itself is consistent";
    EXPECT_NE(out.find("Journal:     VOCERAL.JNL present: " + c.line + "\n"), std::string::npos)
        << out;
    EXPECT_TRUE(JournalPresent(env, kBaseDir));
  }
}

}  // namespace
}  // namespace hudson
