// A posting killed while its journal exists, then another program (one that
// knows nothing of the journal) posting into the base: the next run keeps a
// whole posting, neutralises a partial one with the base's own deleted
// marks, never touches the other program's messages and posts; a reconcile
// that fails half way is finished by the run after it; a base it cannot
// reconcile keeps the journal and says why.
#include "hudson/reconcile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "hudson/dump/base_dump.h"
#include "hudson/post_msg.h"
#include "testing/mem_env.h"
#include "tests/hudson/base_fixture.h"
#include "tests/hudson/post_fixture.h"

namespace hudson {
namespace {

using test_doubles::FileOp;
using test_doubles::MemEnv;
using test_support::BaseBytes;
using test_support::FixtureMessage;
using test_support::kBaseDir;
using test_support::kJournalPath;
using test_support::kThreeLines;
using test_support::Lines;
using Faults = std::vector<std::string>;

// What the killed run and the next run both post: 257 bytes of text, two
// blocks, so its update makes six writes (counters, index, two text blocks,
// header, recipient index).
posting::Message Advert() {
  // The subject, board and recipients stay those of Outgoing(); only the text is swapped. The
  // killed run and the next run thus share the subject "Visit our board", which the tests count to
  // tell one live posting from two.
  posting::Message m = test_support::Outgoing();
  m.text = kThreeLines;
  return m;
}

// The plan the killed run made for Advert() in the base in `env`.
posting::UpdatePlan PlanOf(MemEnv& env) {
  // Planning reads the base as it stands in `env`, so this has to run before any of the planned
  // writes are put there. A plan made afterwards would take the half-written posting for part of
  // the base.
  const std::unique_ptr<posting::BaseFormat> format = NewHudsonFormat(kBaseDir);
  posting::OpenFiles files(env, format->Files());
  // Plan() gets the files already opened, and the indexes follow the order of format->Files().
  for (std::size_t i = 0; i < files.size(); ++i) files.Open(i);
  posting::NoTrace trace;
  return format->Plan(env, trace, Advert(), files);
}

// Leaves in `env` what a run killed after the first `writes` writes of its
// update leaves: its journal and those writes.
void KillAfter(MemEnv& env, std::size_t writes) {
  // The plan is taken from the untouched base first; the journal and the writes are then laid over
  // it by hand, so no real run has to be stopped.
  const posting::UpdatePlan plan = PlanOf(env);
  // ASSERT_EQ leaves only this function, not the calling test. The count guards the kill points
  // used below, which are numbered against exactly six writes.
  ASSERT_EQ(plan.writes.size(), 6u);
  env.AddFile(kJournalPath, posting::EncodeJournal(plan.journal));
  for (std::size_t w = 0; w < writes; ++w) {
    const posting::PlannedWrite& write = plan.writes[w];
    // Several writes can share one journal entry: the two text blocks are separate writes but one
    // range of the text file. `write.entry` picks the range and `write.first` the place inside it.
    const posting::JournalEntry& entry = plan.journal.entries[write.entry];
    const std::string path = kBaseDir + entry.file;
    std::string bytes = *env.FileContents(path);
    // `entry.offset` counts from the start of the file and `write.first` from the start of the
    // range, so their sum is the file position. The same `write.first` also selects the source
    // bytes in `new_bytes`.
    const std::size_t at = entry.offset + write.first;
    // An appended record ends past the end of the file. Growing the string first means that
    // replace() overwrites exactly `write.count` bytes; with a position beyond the end it would
    // throw instead.
    if (bytes.size() < at + write.count) bytes.resize(at + write.count, '\0');
    bytes.replace(at, write.count,
                  reinterpret_cast<const char*>(entry.new_bytes.data() + write.first), write.count);
    env.AddFile(path, bytes);
  }
}

// The other program's messages: the first on our board, the second longer
// than a block.
FixtureMessage Toss(int i) {
  // The number in subject and text keeps the two messages distinguishable. The 300 extra
  // characters of the second make it span blocks, so a recovery that mixed up block ranges would
  // show in its text.
  std::string text = "Tossed message " + std::to_string(i) + "\r";
  if (i == 2) text += std::string(300, 't') + "\r";
  return {0,
          static_cast<std::uint8_t>(i == 1 ? 5 : 1),
          "Net Robot",
          "Sysop",
          "Toss " + std::to_string(i),
          text};
}

// A message of the base: its header's bytes and its text.
struct Stored {
  // Raw header bytes rather than decoded fields, so that the comparison notices a change to any
  // byte, the message number and the first text block included.
  std::string header;
  std::string text;
  friend bool operator==(const Stored&, const Stored&) = default;
};

// Reads the text through the header's own block range, so a header that points at the wrong blocks
// yields the wrong text. A message with no blocks gives an empty text. `record` must lie within
// MSGHDR.BBS, since it is not checked here.
Stored StoredAt(const BaseBytes& base, std::size_t record) {
  const std::string header = base.hdr.substr(record * MsgHdrRecord::kSize, MsgHdrRecord::kSize);
  const MsgHdrRecord h = test_support::DecodeRecord<MsgHdrRecord>(base.hdr, record);
  std::string text;
  // The end is computed as std::size_t, so the sum cannot wrap in the narrower type of the
  // record's fields.
  for (std::size_t b = h.first_block; b < std::size_t{h.first_block} + h.block_count; ++b) {
    text += test_support::DecodeRecord<MsgTxtBlock>(base.txt, b).text.view();
  }
  return {header, text};
}

// The messages of the base that are not deleted.
std::vector<Stored> LiveMessages(const BaseBytes& base) {
  std::vector<Stored> live;
  // The division drops a partial record at the end, so only whole headers are decoded.
  for (std::size_t n = 0; n < base.hdr.size() / MsgHdrRecord::kSize; ++n) {
    if (!test_support::DecodeRecord<MsgHdrRecord>(base.hdr, n).deleted()) {
      // Liveness is judged by the header alone. The index and the recipient index carry deleted
      // marks of their own, which CheckBase and the record tests look at.
      live.push_back(StoredAt(base, n));
    }
  }
  return live;
}

// Counts rather than searches, so a message lost (0) and one doubled (2) both show. The whole
// subject must match: "Weekly news" does not count "Re: Weekly news".
std::size_t LiveWithSubject(const BaseBytes& base, std::string_view subject) {
  std::size_t count = 0;
  for (const Stored& m : LiveMessages(base)) {
    // The span points into the string held by `m`, which lives as long as the loop because the
    // range-for keeps the returned vector alive.
    const std::span<const std::uint8_t> bytes(
        reinterpret_cast<const std::uint8_t*>(m.header.data()), m.header.size());
    if (MsgHdrRecord::Decode(bytes.first<MsgHdrRecord::kSize>()).subject.view() == subject) {
      ++count;
    }
  }
  return count;
}

// Needs the complete line, at any position in the trace; a line that merely contains `line` does
// not count.
bool Traced(const Lines& trace, const std::string& line) {
  return std::find(trace.begin(), trace.end(), line) != trace.end();
}

// The run after the kill (and the toss), posting Advert() into `env`.
posting::PostResult NextRun(MemEnv& env) {
  // The kit writes its trace into `env` itself, which is how TraceMessages(env) can read it back
  // after the run.
  doorkit::DoorKit kit = test_support::TracingKit(env);
  doorkit::KitTrace trace(kit);
  return PostMsg(env, trace, Advert(), kBaseDir);
}

// --- Every kill point, then 0, 1 or 2 messages of another program ------------

struct KillPoint {
  // Becomes part of the test's name, so it may hold only letters, digits and underscores and must
  // be unique in the table.
  const char* name;
  std::size_t writes;      // of the six
  const char* after_toss;  // the recovery's last line once another program posted
  bool whole;              // the base holds the whole posting
};

// The numbers follow the order of the writes: 1 stops after the counters, 2 after the index
// record, 3 between the two text blocks, and 5 with the header in place but no recipient index
// record. Only at 6 is nothing missing, which is why only that posting is kept.
const KillPoint kKillPoints[] = {
    {"NothingWritten", 0, "Interrupted update left nothing", false},
    {"CountersOnly", 1, "Interrupted posting neutralised", false},
    {"IndexRecord", 2, "Interrupted posting neutralised", false},
    {"PartOfTheText", 3, "Interrupted posting neutralised", false},
    {"HeaderButNoRecipientIndex", 5, "Interrupted posting neutralised", false},
    {"EveryRecord", 6, "Interrupted posting kept", true},
};

using KillAndToss = std::tuple<KillPoint, int>;

// Each kill point is combined with each number of tossed messages, which makes 6 x 3 = 18 tests.
class AfterAKill : public ::testing::TestWithParam<KillAndToss> {};

// The order mirrors the events: the kill leaves its journal and writes, the other program appends
// to that damaged base, and only then does the next run see it. With 0 tosses the base is written
// back unchanged, so the journal still describes it exactly.
TEST_P(AfterAKill, TheNextRunPostsIntoAConsistentBaseAndKeepsTheOtherProgramsMessages) {
  const auto& [kill, tosses] = GetParam();
  MemEnv env;
  test_support::WriteBase(env, kBaseDir, test_support::BuildBase(test_support::SampleMessages()));
  KillAfter(env, kill.writes);
  BaseBytes base = test_support::ReadBase(env, kBaseDir);
  std::vector<Stored> others;
  for (int i = 1; i <= tosses; ++i) {
    test_support::AppendAsAnotherProgram(base, Toss(i));
    // Taken right after each append, while the message is still the last header. The snapshot has
    // to precede the next run, because a reconcile may move the record. With the kill after 2
    // writes the first toss is header 3; after 5 writes it is header 4, behind ours.
    others.push_back(StoredAt(base, base.hdr.size() / MsgHdrRecord::kSize - 1));
  }
  test_support::WriteBase(env, kBaseDir, base);

  ASSERT_EQ(NextRun(env).status, kPosted);
  const Lines trace = test_support::TraceMessages(env);
  // With no other program involved the old bytes in the journal can simply be put back, whatever
  // the kill point. Even the posting with all six writes done is rolled back then; the kill point
  // matters only after a toss.
  EXPECT_TRUE(Traced(trace, tosses == 0 ? "Interrupted update rolled back" : kill.after_toss));
  EXPECT_FALSE(env.FileExistsAt(kJournalPath));
  EXPECT_EQ(CheckBase(env, kBaseDir), Faults{});
  const BaseBytes now = test_support::ReadBase(env, kBaseDir);
  const std::vector<Stored> live = LiveMessages(now);
  for (const Stored& other : others) {
    // Searches by content and not by record number, since a placeholder inserted before the
    // message shifts it. A count of 1 rules out a lost, altered or doubled message.
    EXPECT_EQ(std::count(live.begin(), live.end(), other), 1) << "live, bytes unchanged";
  }
  for (const char* sample : {"Welcome", "Weekly news", "Re: Weekly news"}) {
    EXPECT_EQ(LiveWithSubject(now, sample), 1u) << sample;
  }
  // Without a stored schedule a whole posting stands beside the new one.
  EXPECT_EQ(LiveWithSubject(now, "Visit our board"), kill.whole && tosses > 0 ? 2u : 1u);
}

INSTANTIATE_TEST_SUITE_P(States, AfterAKill,
                         ::testing::Combine(::testing::ValuesIn(kKillPoints),
                                            ::testing::Values(0, 1, 2)),
                         [](const ::testing::TestParamInfo<KillAndToss>& info) {
                           // Gives names such as "IndexRecord_1Tossed".
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::to_string(std::get<1>(info.param)) + "Tossed";
                         });

// --- What the reconcile writes ----------------------------------------------------

// The index record written, one message tossed: every mark and placeholder.
class IndexRecordThenAToss : public ::testing::Test {
 protected:
  // Leaves the parallel files out of step: MSGIDX.BBS has five records (three samples, ours, the
  // toss) while MSGHDR.BBS and MSGTOIDX.BBS have four. The toss is therefore record 4 in the index
  // but record 3 in the other two.
  IndexRecordThenAToss() {
    test_support::WriteBase(env_, kBaseDir,
                            test_support::BuildBase(test_support::SampleMessages()));
    KillAfter(env_, 2);
    BaseBytes base = test_support::ReadBase(env_, kBaseDir);
    test_support::AppendAsAnotherProgram(base, Toss(1));
    test_support::WriteBase(env_, kBaseDir, base);
    torn_ = base;
  }
  MemEnv env_;
  // The base as the next run finds it, kept to show which bytes were moved and that the dump
  // changed none.
  BaseBytes torn_;
};

// Numbers to follow: the samples are 1 to 3, ours is 4, the toss 5 and the new posting 6.
// Inserting one record in each short file brings number and position back together for all that
// follow.
TEST_F(IndexRecordThenAToss, MarksOursDeletedAndPutsTheParallelFilesBackInStep) {
  ASSERT_EQ(NextRun(env_).status, kPosted);
  const BaseBytes now = test_support::ReadBase(env_, kBaseDir);
  // Record 3 is ours, deleted; the other program's message moved to record
  // 4 in MSGHDR.BBS and MSGTOIDX.BBS; the new posting is record 5.
  EXPECT_EQ(test_support::DecodeRecord<MsgIdxRecord>(now.idx, 3),
            (MsgIdxRecord{kDeletedIndexNumber, 5}));
  // The placeholder keeps number 4 although the index record for it now holds the deleted mark. It
  // claims no text blocks, because the kill came before any text was written.
  const MsgHdrRecord placeholder = test_support::DecodeRecord<MsgHdrRecord>(now.hdr, 3);
  EXPECT_TRUE(placeholder.deleted());
  EXPECT_EQ(placeholder.message_number, 4);
  EXPECT_EQ(placeholder.block_count, 0);
  EXPECT_EQ(placeholder.subject.view(), "Visit our board");
  EXPECT_EQ(test_support::DecodeRecord<MsgToIdxRecord>(now.toidx, 3).to_name.view(),
            kDeletedRecipient);
  // The toss's header is compared with its bytes in the torn base: moved from record 3 to record
  // 4, otherwise untouched.
  EXPECT_EQ(now.hdr.substr(4 * MsgHdrRecord::kSize, MsgHdrRecord::kSize),
            torn_.hdr.substr(3 * MsgHdrRecord::kSize, MsgHdrRecord::kSize));
  EXPECT_EQ(test_support::DecodeRecord<MsgHdrRecord>(now.hdr, 5).message_number, 6);
  const MsgInfoRecord counters = test_support::DecodeRecord<MsgInfoRecord>(now.info, 0);
  // The total went 3 + 1 (ours) + 1 (toss) = 5, the reconcile lowers it to 4, and the new posting
  // makes it 5 again.
  EXPECT_EQ(counters.total_messages, 5) << "three, the other program's and the new posting";
  // Index 4 is board 5. It held 2 samples, ours and the toss, so it goes from 4 to 3 and back to 4
  // with the new posting.
  EXPECT_EQ(counters.board_totals[4], 4);
  // Neutralising does not take the number back: 4 stays with the deleted record, and the new
  // posting takes 5 + 1.
  EXPECT_EQ(counters.highest_message, 6);
  const std::string found =
      "Reconcile: posting 4 at record 3: MsgIdx.BBS has it, MsgHdr.BBS lacks it, MsgToIdx.BBS "
      "lacks it; 1 message(s) of another program after it";
  // The order is part of the expectation: the three record files are brought in step before the
  // counters are lowered.
  const Lines expected = {"Journal: the base changed since, another program wrote to it",
                          found,
                          "Reconcile: MsgIdx.BBS record 3 marked deleted",
                          "Reconcile: MsgHdr.BBS: a deleted placeholder inserted at record 3",
                          "Reconcile: MsgToIdx.BBS: a deleted placeholder inserted at record 3",
                          "Reconcile: the counters count it",
                          "Reconcile: MsgInfo.BBS: the total and board 5's lowered by one",
                          "Interrupted posting neutralised"};
  const Lines trace = test_support::TraceMessages(env_);
  // std::search wants these lines next to each other and in this order, so an extra line in
  // between fails the test as well; lines before and after are free.
  EXPECT_NE(std::search(trace.begin(), trace.end(), expected.begin(), expected.end()), trace.end());
}

// hudson-dump tells what the next run finds and does, and writes nothing;
// after that run it finds the base consistent, the placeholder deleted.
TEST_F(IndexRecordThenAToss, TheDumpTellsWhatTheNextRunDoes) {
  std::string out;
  // The dump runs while the journal is still there, so it has to work out the reconcile without
  // carrying it out.
  EXPECT_FALSE(DumpBase(env_, kBaseDir, &out)) << "the parallel files are out of step";
  EXPECT_NE(out.find("Journal:     VOCERAL.JNL present: an update was interrupted and another "
                     "program wrote to the base since (Journal: MsgInfo.BBS is neither the record "
                     "before nor after the update; "),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("; Reconcile: posting 4 at record 3: MsgIdx.BBS has it, MsgHdr.BBS lacks it, "
                     "MsgToIdx.BBS lacks it; 1 message(s) of another program after it; Reconcile: "
                     "MsgIdx.BBS record 3 marked deleted; "),
            std::string::npos)
      << out;
  // Compared with the torn base, this shows that describing the steps left the base files as they
  // were.
  EXPECT_EQ(test_support::ReadBase(env_, kBaseDir), torn_);

  ASSERT_EQ(NextRun(env_).status, kPosted);
  out.clear();
  EXPECT_TRUE(DumpBase(env_, kBaseDir, &out)) << out;
  // The newlines around the heading tie the match to a whole line, so the text cannot be found
  // inside another one.
  EXPECT_NE(out.find("\nMessage 4 (record 3), board 5, deleted\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("Journal:"), std::string::npos);
}

TEST_F(IndexRecordThenAToss, TheDumpTellsThatABaseItCannotReconcileKeepsTheJournal) {
  // One byte more than whole records is enough: the header file then no longer divides into
  // records, and the position of what follows is in doubt.
  env_.AddFile(std::string(kBaseDir) + "MSGHDR.BBS", torn_.hdr + "x");
  std::string out;
  EXPECT_FALSE(DumpBase(env_, kBaseDir, &out));
  EXPECT_NE(out.find("the next posting run keeps it and posts nothing ("), std::string::npos)
      << out;
  EXPECT_NE(out.find("Reconcile: MsgHdr.BBS ends in a partial record; Journal kept, message base "
                     "left as it is)"),
            std::string::npos)
      << out;
}

// A reconcile that fails at one of its steps keeps the journal, with the
// step and the file as the reason; after a power cut (only what was synced
// stays) the next run finishes it, counting nothing twice, and ends in the
// base a clean reconcile leaves.
struct StepFault {
  // `op` and `file` choose the step that fails; `line` is what the trace must then say, and
  // `operation` is what the result must carry. The file is given by its name in the base
  // directory, and the expected path is built from it.
  const char* name;
  FileOp op;
  const char* file;
  const char* line;
  const char* operation;
};

// Lets GoogleTest print the case by its name instead of dumping the struct's bytes.
void PrintTo(const StepFault& f, std::ostream* os) { *os << f.name; }

// The fixture is a plain Test, so the parameter comes in through WithParamInterface; TestWithParam
// would bring in a second Test base.
class AReconcileStepFails : public IndexRecordThenAToss,
                            public ::testing::WithParamInterface<StepFault> {};

TEST_P(AReconcileStepFails, KeepsTheJournalAndTheNextRunEndsInTheSameBase) {
  // The reference comes from a copy of the same torn base, journal included, reconciled with no
  // fault. The copy has to be made before env_ runs, since that run already changes the files.
  MemEnv clean;
  for (const std::string& path : env_.FilePaths()) clean.AddFile(path, *env_.FileContents(path));
  ASSERT_EQ(NextRun(clean).status, kPosted);
  const BaseBytes reference = test_support::ReadBase(clean, kBaseDir);

  const StepFault& fault = GetParam();
  // Only env_ gets the fault; `clean` has finished by now and stays a true reference.
  env_.InjectFault(test_support::FailAt(fault.op, fault.file, 1, platform::kWriteFault));
  const posting::PostResult failed = NextRun(env_);
  EXPECT_EQ(failed.status, kMsgInfoFailed);
  EXPECT_EQ(failed.reason.code, platform::kWriteFault);
  EXPECT_EQ(failed.reason.operation, fault.operation);
  EXPECT_EQ(failed.reason.path, std::string(kBaseDir) + fault.file);
  EXPECT_TRUE(Traced(test_support::TraceMessages(env_), fault.line));
  EXPECT_TRUE(env_.FileExistsAt(kJournalPath));
  // A failed step must still close what it opened, or the next run would meet files left open.
  EXPECT_EQ(env_.OpenFileCount(), 0);

  // What is durable: the steps synced before the failure.
  env_.PowerCut();
  // The run starts from any mix of finished and unfinished steps. When only the removal of the
  // journal failed, the counters are already lowered: lowering them again would end at a total of
  // 4 instead of the reference's 5.
  ASSERT_EQ(NextRun(env_).status, kPosted);
  EXPECT_FALSE(env_.FileExistsAt(kJournalPath));
  // Being consistent is not enough, since a second placeholder could also pass a check; the base
  // has to equal the one reconciled in a single run.
  EXPECT_EQ(test_support::ReadBase(env_, kBaseDir), reference);
  EXPECT_EQ(CheckBase(env_, kBaseDir), Faults{});
}

// The cases follow the reconcile's own order: index, headers, recipient index and counters, each
// written and then synced, and the journal removed last. While the journal exists, an interrupted
// reconcile can be taken up again, so its removal has to come after every sync.
INSTANTIATE_TEST_SUITE_P(
    Steps, AReconcileStepFails,
    ::testing::Values(StepFault{"MarkingTheIndexRecord", FileOp::kWrite, "MSGIDX.BBS",
                                "Reconcile failed 29 Writing MsgIdx.BBS", "escribir"},
                      StepFault{"SyncingTheIndex", FileOp::kSync, "MSGIDX.BBS",
                                "Reconcile failed 29 Syncing MsgIdx.BBS", "sincronizar"},
                      StepFault{"InsertingTheHeaderPlaceholder", FileOp::kWrite, "MSGHDR.BBS",
                                "Reconcile failed 29 Writing MsgHdr.BBS", "escribir"},
                      StepFault{"SyncingTheHeaders", FileOp::kSync, "MSGHDR.BBS",
                                "Reconcile failed 29 Syncing MsgHdr.BBS", "sincronizar"},
                      StepFault{"InsertingTheRecipientPlaceholder", FileOp::kWrite, "MSGTOIDX.BBS",
                                "Reconcile failed 29 Writing MsgToIdx.BBS", "escribir"},
                      StepFault{"SyncingTheRecipientIndex", FileOp::kSync, "MSGTOIDX.BBS",
                                "Reconcile failed 29 Syncing MsgToIdx.BBS", "sincronizar"},
                      StepFault{"LoweringTheCounters", FileOp::kWrite, "MSGINFO.BBS",
                                "Reconcile failed 29 Writing MsgInfo.BBS", "escribir"},
                      StepFault{"SyncingTheCounters", FileOp::kSync, "MSGINFO.BBS",
                                "Reconcile failed 29 Syncing MsgInfo.BBS", "sincronizar"},
                      StepFault{"RemovingTheJournal", FileOp::kRemove, "VOCERAL.JNL",
                                "Journal kept: removing it failed 29", "recuperar el diario"}),
    [](const ::testing::TestParamInfo<StepFault>& info) { return std::string(info.param.name); });

// --- Another program that did more than append ---------------------------------

struct MoreThanAppend {
  const char* name;
  std::size_t writes;  // of our six
  // Applied to the base as the kill left it, so it sees whichever of our writes were made.
  std::function<void(BaseBytes&)> change;
  // A std::string and not a pointer, because some cases join it from kNeither and an ending.
  std::string counters_line;
  Faults faults = {};  // what CheckBase finds after the next run
};

void PrintTo(const MoreThanAppend& c, std::ostream* os) { *os << c.name; }

// Deletes sample message 1 (record 0, board 1) as a board program does.
void DeleteFirstSample(BaseBytes& base) {
  // Only the header's attribute and the counters change; index, recipient index and text stay as
  // they were. Board 1's total is entry 0, and both totals must be above zero before they are
  // lowered.
  MsgHdrRecord h = test_support::DecodeRecord<MsgHdrRecord>(base.hdr, 0);
  h.message_attributes |= kAttributeDeleted;
  base.hdr.replace(0, MsgHdrRecord::kSize, test_support::EncodeRecord(h));
  MsgInfoRecord info = test_support::DecodeRecord<MsgInfoRecord>(base.info, 0);
  --info.total_messages;
  --info.board_totals[0];
  base.info.replace(0, MsgInfoRecord::kSize, test_support::EncodeRecord(info));
}

// The other program posts one message, then deletes sample message 1.
void TossThenDeleteASample(BaseBytes& base) {
  // After our counters and this pair the total is 3 + 1 + 1 - 1 = 4, just what a base without ours
  // would have after one toss. Board 5, however, stands at 2 + 1 + 1 = 4, which does count ours,
  // so the counters fit neither reading.
  test_support::AppendAsAnotherProgram(base, Toss(1));
  DeleteFirstSample(base);
}

// What follows depends on our records. The counters are written before the index, so an index
// record of ours proves that they had been raised. With no record of ours in the base nothing
// proves it, and they are left alone.
const std::string kNeither =
    "Reconcile: the counters agree neither with it nor without it (another program did more "
    "than append): ";

class AnotherProgram : public ::testing::TestWithParam<MoreThanAppend> {};

// The posting has to go through in each case, even where the counters end up wrong; the faults
// listed for the case say exactly how wrong they may be.
TEST_P(AnotherProgram, ThatDidMoreThanAppendLeavesABaseThatTakesThePosting) {
  MemEnv env;
  test_support::WriteBase(env, kBaseDir, test_support::BuildBase(test_support::SampleMessages()));
  KillAfter(env, GetParam().writes);
  BaseBytes base = test_support::ReadBase(env, kBaseDir);
  GetParam().change(base);
  test_support::WriteBase(env, kBaseDir, base);

  ASSERT_EQ(NextRun(env).status, kPosted);
  EXPECT_TRUE(Traced(test_support::TraceMessages(env), GetParam().counters_line));
  EXPECT_FALSE(env.FileExistsAt(kJournalPath));
  // Compares the whole list, so a fault that is not listed fails the test, and so does a listed
  // one that is absent.
  EXPECT_EQ(CheckBase(env, kBaseDir), GetParam().faults);
  EXPECT_EQ(LiveWithSubject(test_support::ReadBase(env, kBaseDir), "Visit our board"), 1u);
}

// For the kill after the counters, the total goes 3 + 1 (ours) + 1 (toss) - 1 (deleted) + 1 (new)
// = 5, against 4 live headers: two samples, the toss and the new posting. With no write of ours
// the same sum gives 4, so that case lists no faults.
INSTANTIATE_TEST_SUITE_P(
    Changes, AnotherProgram,
    ::testing::Values(MoreThanAppend{"RaisedTheLowestNumber", 2,
                                     [](BaseBytes& b) {
                                       MsgInfoRecord info =
                                           test_support::DecodeRecord<MsgInfoRecord>(b.info, 0);
                                       // The totals still count our posting, so a different lowest
                                       // number alone must not make the counters ambiguous.
                                       info.lowest_message = 2;
                                       b.info = test_support::EncodeRecord(info);
                                     },
                                     "Reconcile: the counters count it"},
                      MoreThanAppend{"DeletedAMessageAfterOurIndexRecord", 2, TossThenDeleteASample,
                                     kNeither + "by the order of the writes they count it"},
                      // Nothing of ours but perhaps the counters: they are left, one too
                      // high when our update had raised them.
                      MoreThanAppend{
                          "DeletedAMessageAfterOurCounters",
                          1,
                          TossThenDeleteASample,
                          kNeither + "left as they are",
                          {"MSGINFO.BBS counts 5 messages, MSGHDR.BBS holds 4 not deleted",
                           "board 5: MSGINFO.BBS counts 5, MSGHDR.BBS holds 4 not deleted"}},
                      MoreThanAppend{"DeletedAMessageBeforeOurCounters", 0, TossThenDeleteASample,
                                     kNeither + "left as they are"}),
    [](const ::testing::TestParamInfo<MoreThanAppend>& info) {
      return std::string(info.param.name);
    });

// --- A base or a journal that cannot be reconciled ----------------------------

struct Unreconcilable {
  const char* name;
  std::size_t writes;  // of our six
  std::function<void(BaseBytes&)> change_base;
  // Null leaves the journal as KillAfter wrote it.
  std::function<void(posting::Journal&)> change_journal;
  // The reason as traced, which must stand directly before the line that says the journal was
  // kept.
  const char* line;
};

void PrintTo(const Unreconcilable& c, std::ostream* os) { *os << c.name; }

class Refused : public ::testing::TestWithParam<Unreconcilable> {};

// The journal is altered before the toss and the base after it, so `change_base` works on files
// that already hold the other program's message.
TEST_P(Refused, KeepsBaseAndJournalAndSaysWhy) {
  const Unreconcilable& c = GetParam();
  MemEnv env;
  test_support::WriteBase(env, kBaseDir, test_support::BuildBase(test_support::SampleMessages()));
  KillAfter(env, c.writes);
  if (c.change_journal) {
    const std::string bytes = *env.FileContents(kJournalPath);
    posting::Journal journal;
    ASSERT_EQ(posting::DecodeJournal(
                  {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, &journal),
              posting::JournalForm::kValid);
    // The altered journal goes through the encoder again, so it is refused for what it says and
    // not for a damaged form.
    c.change_journal(journal);
    env.AddFile(kJournalPath, posting::EncodeJournal(journal));
  }
  BaseBytes base = test_support::ReadBase(env, kBaseDir);
  test_support::AppendAsAnotherProgram(base, Toss(1));
  c.change_base(base);
  test_support::WriteBase(env, kBaseDir, base);

  const posting::PostResult result = NextRun(env);
  EXPECT_EQ(result.status, kMsgInfoFailed);
  EXPECT_EQ(result.reason.code, platform::kInvalidData);
  EXPECT_FALSE(result.reason.detail.empty());
  const Lines trace = test_support::TraceMessages(env);
  const auto at = std::find(trace.begin(), trace.end(), c.line);
  ASSERT_NE(at, trace.end()) << c.line;
  // Guards the next line, which reads the entry after the one found.
  ASSERT_NE(at + 1, trace.end());
  EXPECT_EQ(*(at + 1), "Journal kept, message base left as it is");
  // Equal to the base just written: no step was begun before the refusal, and the new posting was
  // not added either.
  EXPECT_EQ(test_support::ReadBase(env, kBaseDir), base);
  EXPECT_TRUE(env.FileExistsAt(kJournalPath));
}

// The counts in the messages start at record 3. After two writes and a toss they are 2, 1 and 1,
// which can be reconciled; cutting two recipient records turns the last into 1 - 2 = -1. After
// five writes and a toss they are 2, 2 and 1, and the copied header makes the second 3.
INSTANTIATE_TEST_SUITE_P(
    Reasons, Refused,
    ::testing::Values(
        Unreconcilable{"APartialHeaderAtTheEnd", 2,
                       [](BaseBytes& b) { b.hdr += std::string(100, 'h'); }, nullptr,
                       "Reconcile: MsgHdr.BBS ends in a partial record"},
        Unreconcilable{"AHeaderWithoutItsIndexRecords", 5,
                       [](BaseBytes& b) { b.hdr += b.hdr.substr(0, MsgHdrRecord::kSize); }, nullptr,
                       "Reconcile: MsgIdx.BBS, MsgHdr.BBS and MsgToIdx.BBS hold 2, 3 and 1 "
                       "record(s) from record 3 on: not the posting's records followed by another "
                       "program's"},
        Unreconcilable{"RecordsCutAway", 2,
                       [](BaseBytes& b) { b.toidx.resize(b.toidx.size() - 2 * 36); }, nullptr,
                       "Reconcile: MsgIdx.BBS, MsgHdr.BBS and MsgToIdx.BBS hold 2, 1 and -1 "
                       "record(s) from record 3 on: not the posting's records followed by another "
                       "program's"},
        Unreconcilable{"AJournalOfOneRangeOnly", 2, [](BaseBytes&) {},
                       [](posting::Journal& j) { j.entries.resize(1); },
                       "Reconcile: the journal is not one posting's update of this base"},
        Unreconcilable{"AJournalWhoseIndexAndHeaderDisagree", 2, [](BaseBytes&) {},
                       [](posting::Journal& j) { j.entries[1].new_bytes[0] ^= 1; },
                       "Reconcile: the journal is not one posting's update of this base"},
        Unreconcilable{"AJournalOfARecordNoBaseHolds", 2, [](BaseBytes&) {},
                       [](posting::Journal& j) {
                         // The three entries still name one common record, and each offset is
                         // still a whole number of records, so only the size of the record number
                         // is wrong. The product is computed in 64 bits, because 2^40 does not fit
                         // in 32.
                         for (const std::size_t e : {1, 3, 4}) {  // the parallel files
                           j.entries[e].offset =
                               (std::uint64_t{1} << 40) * j.entries[e].new_bytes.size();
                           // Moves together with the offset, so the range still begins where the
                           // file is said to end.
                           j.entries[e].length = j.entries[e].offset;
                         }
                       },
                       "Reconcile: the journal is not one posting's update of this base"},
        Unreconcilable{"AJournalWhoseRecordsLieApart", 2, [](BaseBytes&) {},
                       [](posting::Journal& j) {
                         // The recipient entry now names record 4 while the index and header
                         // entries name record 3. Offset and length move by the same whole record,
                         // so the entry is sound on its own and only the comparison with the
                         // others can expose it.
                         j.entries[4].offset += MsgToIdxRecord::kSize;
                         j.entries[4].length += MsgToIdxRecord::kSize;
                       },
                       "Reconcile: the journal is not one posting's update of this base"}),
    [](const ::testing::TestParamInfo<Unreconcilable>& info) {
      return std::string(info.param.name);
    });

// --- Deleted records in the base the posting goes into --------------------------

// Every message deleted, the counters at 0: the base takes the posting.
TEST(APostingRun, PostsIntoABaseWhoseMessagesAreAllDeleted) {
  // There is no journal here, so the run only posts. It must cope with counters of 0 beside files
  // that still hold three records.
  MemEnv env;
  BaseBytes base = test_support::BuildBase(test_support::SampleMessages());
  for (std::size_t n = 0; n < 3; ++n) {
    MsgHdrRecord h = test_support::DecodeRecord<MsgHdrRecord>(base.hdr, n);
    h.message_attributes |= kAttributeDeleted;
    base.hdr.replace(n * MsgHdrRecord::kSize, MsgHdrRecord::kSize, test_support::EncodeRecord(h));
  }
  MsgInfoRecord info = test_support::DecodeRecord<MsgInfoRecord>(base.info, 0);
  info.total_messages = 0;
  // The totals are cleared but the highest number is left alone, because the deleted records still
  // hold their numbers.
  info.board_totals = {};
  base.info = test_support::EncodeRecord(info);
  test_support::WriteBase(env, kBaseDir, base);
  // Checked before the run, so that a fault found afterwards can only come from the posting.
  ASSERT_EQ(CheckBase(env, kBaseDir), Faults{});

  ASSERT_EQ(NextRun(env).status, kPosted);
  EXPECT_EQ(CheckBase(env, kBaseDir), Faults{});
  const BaseBytes now = test_support::ReadBase(env, kBaseDir);
  // The posting is appended as record 3 with number 4: neither the places nor the numbers of
  // deleted messages are used again.
  EXPECT_EQ(test_support::DecodeRecord<MsgHdrRecord>(now.hdr, 3).message_number, 4);
  EXPECT_EQ(test_support::DecodeRecord<MsgInfoRecord>(now.info, 0).total_messages, 1);
}

}  // namespace
}  // namespace hudson
