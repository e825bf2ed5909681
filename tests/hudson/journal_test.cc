// What PostMsg does with the journal: a journal a killed writer left: rolled back at every
// point a kill can stop an update, removed when its own writing was cut
// short, kept (with the base left alone and the reasons traced) when the
// base is not what that update can have left and cannot be reconciled with
// it (reconcile_test.cc), or no lock says its writer is gone. Also the
// limits of the locked update: a rollback that would cut another program's
// record skips the file, positioning gives up on a file that keeps growing,
// and a termination request before the lock ends the call with nothing
// written.
#include "posting/journal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "hudson/dump/base_dump.h"
#include "hudson/post_msg.h"
#include "testing/env_wrapper.h"
#include "testing/mem_env.h"
#include "tests/hudson/base_fixture.h"
#include "tests/hudson/observing_env.h"
#include "tests/hudson/post_fixture.h"

namespace hudson {
namespace {

using test_doubles::FileOp;
using test_support::BaseBytes;
using test_support::FailAt;
using test_support::kThreeLines;
using test_support::Lines;
using test_support::PostMsgTest;
using test_support::Tail;
using test_support::TraceMessages;

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// --- A kill at every point of an update ----------------------------------------

// The files of a MemEnv (trace logs left out), as a kill would leave the disk.
using Disk = std::map<std::string, std::string>;

Disk Snapshot(const test_doubles::MemEnv& env) {
  Disk disk;
  for (const std::string& path : env.FilePaths()) {
    if (!path.ends_with(".KVD")) disk[path] = *env.FileContents(path);
  }
  return disk;
}

// Takes a snapshot of the disk before every call that changes a file: the
// states a kill -9 can leave behind.
class KillPointEnv : public test_doubles::EnvWrapper {
 public:
  explicit KillPointEnv(test_doubles::MemEnv& inner) : EnvWrapper(inner), inner_(inner) {}
  const std::vector<Disk>& disks() const { return disks_; }

  platform::DosError Open(std::string_view name, platform::OpenMode mode,
                          std::unique_ptr<platform::File>* file) override {
    const platform::DosError e = inner_.Open(name, mode, file);
    if (e == platform::kOk && !IsTraceLog(name)) {
      *file = std::make_unique<Watched>(*this, std::move(*file));
    }
    return e;
  }
  platform::DosError Create(std::string_view name, std::unique_ptr<platform::File>* file) override {
    if (IsTraceLog(name)) return inner_.Create(name, file);
    Note();
    const platform::DosError e = inner_.Create(name, file);
    if (e == platform::kOk) *file = std::make_unique<Watched>(*this, std::move(*file));
    return e;
  }
  platform::DosError RemoveFile(std::string_view name) override {
    Note();
    return inner_.RemoveFile(name);
  }

 private:
  class Watched : public test_doubles::FileWrapper {
   public:
    Watched(KillPointEnv& env, std::unique_ptr<platform::File> inner)
        : FileWrapper(std::move(inner)), env_(env) {}
    platform::DosError Write(std::span<const std::uint8_t> b, std::size_t* put) override {
      env_.Note();
      return FileWrapper::Write(b, put);
    }
    platform::DosError Truncate(std::uint64_t bytes) override {
      env_.Note();
      return FileWrapper::Truncate(bytes);
    }

   private:
    KillPointEnv& env_;
  };

  void Note() { disks_.push_back(Snapshot(inner_)); }
  static bool IsTraceLog(std::string_view name) { return name.ends_with(".KVD"); }

  test_doubles::MemEnv& inner_;
  std::vector<Disk> disks_;
};

TEST_F(PostMsgTest, AKillAtAnyWriteLeavesABaseTheNextPostingRollsBackAndPostsInto) {
  KillPointEnv killer(env_);
  kit_.env = &killer;
  ASSERT_EQ(Post(kThreeLines), kPosted);
  ASSERT_GE(killer.disks().size(), 8u) << "journal, five files, journal removal";

  int rolled_back = 0;
  for (std::size_t k = 0; k < killer.disks().size(); ++k) {
    test_doubles::MemEnv env;
    for (const auto& [path, bytes] : killer.disks()[k]) env.AddFile(path, bytes);
    doorkit::DoorKit kit = test_support::TracingKit(env);
    doorkit::KitTrace sink(kit);
    posting::Message message = test_support::Outgoing();
    message.text = kThreeLines;

    ASSERT_EQ(PostMsg(env, sink, message, test_support::kBaseDir).status, kPosted)
        << "kill point " << k;
    const Lines trace = TraceMessages(env);
    if (std::find(trace.begin(), trace.end(), "Interrupted update rolled back") != trace.end()) {
      ++rolled_back;
    }
    EXPECT_EQ(CheckBase(env, test_support::kBaseDir), std::vector<std::string>{})
        << "kill point " << k;
    EXPECT_EQ(test_support::ReadBase(env, test_support::kBaseDir).hdr.size(),
              base_.hdr.size() + MsgHdrRecord::kSize)
        << "kill point " << k;
    EXPECT_FALSE(env.FileExistsAt(test_support::kJournalPath)) << "kill point " << k;
  }
  EXPECT_GE(rolled_back, 7) << "every kill after the journal was written";
}

// --- A power cut at every point of an update -----------------------------------

// Plays a power cut after `survivors` changing calls (writes, truncations,
// syncs, creations, removals) to files other than the trace log: from the
// cut on every call fails without effect, as the machine is gone; the
// test then cuts the MemEnv's power (PowerCut) and lets the next run start.
class PowerCutEnv : public test_doubles::EnvWrapper {
 public:
  PowerCutEnv(test_doubles::MemEnv& inner, int survivors)
      : EnvWrapper(inner), inner_(inner), left_(survivors) {}
  int changes() const { return changes_; }

  platform::DosError Open(std::string_view name, platform::OpenMode mode,
                          std::unique_ptr<platform::File>* file) override {
    if (down()) return platform::kGeneralFailure;
    const platform::DosError e = inner_.Open(name, mode, file);
    if (e == platform::kOk) *file = std::make_unique<Cut>(*this, std::move(*file), name);
    return e;
  }
  platform::DosError Create(std::string_view name, std::unique_ptr<platform::File>* file) override {
    if (Change(name)) return platform::kGeneralFailure;
    const platform::DosError e = inner_.Create(name, file);
    if (e == platform::kOk) *file = std::make_unique<Cut>(*this, std::move(*file), name);
    return e;
  }
  platform::DosError FindFirst(std::string_view name) override {
    return down() ? platform::kGeneralFailure : inner_.FindFirst(name);
  }
  platform::DosError RemoveFile(std::string_view name) override {
    return Change(name) ? platform::kGeneralFailure : inner_.RemoveFile(name);
  }
  platform::DosError SyncEntry(std::string_view name) override {
    return Change(name) ? platform::kGeneralFailure : inner_.SyncEntry(name);
  }

 private:
  class Cut : public test_doubles::FileWrapper {
   public:
    Cut(PowerCutEnv& env, std::unique_ptr<platform::File> inner, std::string_view name)
        : FileWrapper(std::move(inner)), env_(env), name_(name) {}
    platform::DosError Read(std::span<std::uint8_t> b, std::size_t* got) override {
      *got = 0;
      return env_.down() ? platform::kGeneralFailure : FileWrapper::Read(b, got);
    }
    platform::DosError Write(std::span<const std::uint8_t> b, std::size_t* put) override {
      *put = 0;
      return env_.Change(name_) ? platform::kGeneralFailure : FileWrapper::Write(b, put);
    }
    platform::DosError Truncate(std::uint64_t bytes) override {
      return env_.Change(name_) ? platform::kGeneralFailure : FileWrapper::Truncate(bytes);
    }
    platform::DosError Sync() override {
      return env_.Change(name_) ? platform::kGeneralFailure : FileWrapper::Sync();
    }

   private:
    PowerCutEnv& env_;
    std::string name_;
  };

  bool down() const { return left_ < 0; }
  // Counts a changing call; true when the power is already gone.
  bool Change(std::string_view name) {
    if (name.ends_with(".KVD")) return down();
    ++changes_;
    return --left_ < 0;
  }

  test_doubles::MemEnv& inner_;
  int left_;
  int changes_ = 0;
};

TEST_F(PostMsgTest, APowerCutAtAnyPointLeavesWhatTheNextRunRollsBackOrACompletePosting) {
  int total = 0;
  {
    PowerCutEnv counting(env_, 1 << 30);
    kit_.env = &counting;
    ASSERT_EQ(Post(kThreeLines), kPosted);
    total = counting.changes();
  }
  ASSERT_GE(total, 14) << "journal, five writes and syncs, its removal";
  int completed = 0;
  for (int survivors = 0; survivors <= total; ++survivors) {
    test_doubles::MemEnv env;
    test_support::WriteBase(env, test_support::kBaseDir, base_);
    doorkit::DoorKit kit = test_support::TracingKit(env);
    doorkit::KitTrace trace(kit);
    posting::Message message = test_support::Outgoing();
    message.text = kThreeLines;
    {
      PowerCutEnv cut(env, survivors);
      kit.env = &cut;
      try {
        (void)PostMsg(cut, trace, message, test_support::kBaseDir);
      } catch (const platform::FatalIoError&) {
        // the trace log or a close failed once the power was gone
      }
    }
    env.PowerCut();
    kit.env = &env;
    ASSERT_EQ(PostMsg(env, trace, message, test_support::kBaseDir).status, kPosted)
        << survivors << " survived";
    EXPECT_EQ(CheckBase(env, test_support::kBaseDir), std::vector<std::string>{})
        << survivors << " survived";
    EXPECT_FALSE(env.FileExistsAt(test_support::kJournalPath));
    const std::size_t messages =
        test_support::ReadBase(env, test_support::kBaseDir).hdr.size() / MsgHdrRecord::kSize;
    // Only the durable removal of its journal completes the first posting.
    const bool first_complete = survivors == total;
    if (first_complete) ++completed;
    EXPECT_EQ(messages, base_.hdr.size() / MsgHdrRecord::kSize + (first_complete ? 2 : 1))
        << survivors << " survived";
  }
  EXPECT_EQ(completed, 1);
}

// --- A journal found by the next run ------------------------------------------

// The disk as a kill right after the MSGIDX.BBS append left it: the
// journal, the counters raised and the index record written.
class FoundJournal : public PostMsgTest {
 protected:
  FoundJournal() {
    KillPointEnv killer(env_);
    kit_.env = &killer;
    EXPECT_EQ(Post(kThreeLines), kPosted);
    kit_.env = &env_;
    // The snapshots: journal create, journal write, MSGINFO, MSGIDX, then the
    // first text write.
    const Disk& disk = killer.disks().at(4);
    for (const std::string& path : env_.FilePaths()) {
      if (!path.ends_with(".KVD")) env_.Remove(path);
    }
    for (const auto& [path, bytes] : disk) env_.AddFile(path, bytes);
    env_.Remove(test_support::kTracePath);
    env_.AddDirectory(test_support::kTraceDir);
    torn_ = Current();
  }

 public:
  test_doubles::MemEnv& env() { return env_; }
  void Change(const char* file, const std::function<void(std::string&)>& change) {
    const std::string path = std::string(test_support::kBaseDir) + file;
    std::string bytes = *env_.FileContents(path);
    change(bytes);
    env_.AddFile(path, bytes);
    torn_ = Current();
  }

 protected:
  BaseBytes torn_;
};

TEST_F(FoundJournal, IsAsAKillLeftIt) {
  EXPECT_TRUE(env_.FileExistsAt(test_support::kJournalPath));
  EXPECT_EQ(torn_.idx.size(), base_.idx.size() + 3);
  EXPECT_EQ(torn_.txt, base_.txt);
  EXPECT_NE(torn_.info, base_.info);
}

TEST_F(FoundJournal, IsRolledBackAndTheMessagePostedOnce) {
  ASSERT_EQ(Post(kThreeLines), kPosted);
  const Lines trace = Trace();
  const Lines expected = {"Assigning and Opening Message Base Files", "Journal found : VOCERAL.JNL",
                          "Interrupted update rolled back", "Hdr Records : 3"};
  const auto at = std::search(trace.begin(), trace.end(), expected.begin(), expected.end());
  EXPECT_NE(at, trace.end());
  EXPECT_EQ(CheckBase(env_, test_support::kBaseDir), std::vector<std::string>{});
  EXPECT_EQ(Current().idx.size(), base_.idx.size() + 3);
  ExpectCleanExit();
}

// A file system that orders a file's length before its data may bring the
// appended record back as zeros after a power cut: still this update's own.
TEST_F(FoundJournal, AppendedBytesThatCameBackAsZerosAreRolledBack) {
  Change("MSGIDX.BBS", [](std::string& b) { b.replace(b.size() - 3, 3, std::string(3, '\0')); });
  ASSERT_EQ(Post(kThreeLines), kPosted);
  const Lines trace = Trace();
  EXPECT_NE(std::find(trace.begin(), trace.end(), "Interrupted update rolled back"), trace.end());
  EXPECT_EQ(CheckBase(env_, test_support::kBaseDir), std::vector<std::string>{});
  EXPECT_EQ(Current().idx.size(), base_.idx.size() + 3);
  ExpectCleanExit();
}

// A journal that another program holds open (Windows: sharing violation)
// cannot be removed: a failed posting with its reason, never a runtime
// error; the base is put back, and a later run removes the journal.
TEST_F(FoundJournal, AJournalThatCannotBeRemovedIsAFailedPostingWithItsReason) {
  env_.InjectFault(FailAt(FileOp::kRemove, "VOCERAL.JNL", 1, platform::kSharingViolation));
  EXPECT_EQ(Post(kThreeLines), kMsgInfoFailed);
  EXPECT_EQ(result_.reason.code, platform::kSharingViolation);
  EXPECT_EQ(result_.reason.path, test_support::kJournalPath);
  const Lines trace = Trace();
  EXPECT_NE(std::find(trace.begin(), trace.end(), "Journal kept: removing it failed 32"),
            trace.end());
  EXPECT_EQ(Current(), base_) << "the interrupted update is rolled back all the same";
  ExpectCleanExit(/*journal_kept=*/true);

  ASSERT_EQ(Post(kThreeLines), kPosted);
  EXPECT_EQ(Current().hdr.size(), base_.hdr.size() + MsgHdrRecord::kSize);
  ExpectCleanExit();
}

// The record handed with a posting is committed once the base holds the
// whole update and before the journal goes; a commit that fails fails the
// posting, which is rolled back, with the record's reason.
class CommitCheckingRecord final : public posting::PostingRecord {
 public:
  CommitCheckingRecord(PostMsgTest& test, platform::DosError result)
      : test_(test), result_(result) {}
  std::string HostPath() const override { return "/w/VOCERAL.CFG"; }
  std::span<const std::uint8_t> Bytes() const override { return bytes_; }
  platform::DosError Commit(platform::Failure* why) override {
    ++commits;
    journal_at_commit = test_.JournalThere();
    messages_at_commit = test_.Messages();
    if (result_ != platform::kOk) *why = {result_, "guardar", "/w/VOCERAL.CFG", "full"};
    return result_;
  }
  int commits = 0;
  bool journal_at_commit = false;
  std::size_t messages_at_commit = 0;

 private:
  PostMsgTest& test_;
  platform::DosError result_;
  std::vector<std::uint8_t> bytes_ = hudson::Bytes("schedule");
};

TEST_F(PostMsgTest, TheRecordIsCommittedAfterTheWholeUpdateAndBeforeTheJournalGoes) {
  for (const platform::DosError result : {platform::kOk, platform::kWriteFault}) {
    SCOPED_TRACE(platform::DosNumber(result));
    const BaseBytes before = Current();
    CommitCheckingRecord record(*this, result);
    const PostStatus status = Post(kThreeLines, &record);
    EXPECT_EQ(record.commits, 1);
    EXPECT_TRUE(record.journal_at_commit);
    EXPECT_EQ(record.messages_at_commit, before.hdr.size() / MsgHdrRecord::kSize + 1);
    EXPECT_FALSE(JournalThere());
    if (result == platform::kOk) {
      EXPECT_EQ(status, kPosted);
      EXPECT_EQ(Current().hdr.size(), before.hdr.size() + MsgHdrRecord::kSize);
    } else {
      EXPECT_EQ(status, kMsgInfoFailed);
      EXPECT_EQ(result_.reason.code, result);
      EXPECT_EQ(result_.reason.path, "/w/VOCERAL.CFG");
      EXPECT_EQ(Current(), before) << "rolled back";
    }
  }
}

struct KeptCase {
  const char* name;
  std::function<void(FoundJournal&)> arrange;
  Lines reasons;
};

void PrintTo(const KeptCase& c, std::ostream* os) { *os << c.name; }

class JournalKept : public FoundJournal, public ::testing::WithParamInterface<KeptCase> {};

TEST_P(JournalKept, LeavesBaseAndJournalAloneAndSaysWhy) {
  GetParam().arrange(*this);
  EXPECT_EQ(Post(kThreeLines), kMsgInfoFailed);
  const Lines trace = Trace();
  Lines expected = {"Journal found : VOCERAL.JNL"};
  expected.insert(expected.end(), GetParam().reasons.begin(), GetParam().reasons.end());
  const auto at = std::find(trace.begin(), trace.end(), expected.front());
  ASSERT_NE(at, trace.end());
  EXPECT_EQ(Lines(at, std::min(trace.end(), at + static_cast<std::ptrdiff_t>(expected.size()))),
            expected);
  EXPECT_EQ(Current(), torn_);
  ExpectCleanExit(/*journal_kept=*/true);
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, JournalKept,
    ::testing::Values(
        KeptCase{
            "ARecordBeyondTheAppend",
            [](FoundJournal& t) { t.Change("MSGIDX.BBS", [](std::string& b) { b += "xyz"; }); },
            {"Journal: MsgIdx.BBS holds data beyond the update's append",
             "Journal: the base changed since, another program wrote to it",
             "Reconcile: MsgIdx.BBS, MsgHdr.BBS and MsgToIdx.BBS hold 2, 0 and 0 "
             "record(s) from record 3 on: not the posting's records followed by another "
             "program's",
             "Journal kept, message base left as it is"}},
        KeptCase{
            "OtherBytesInTheAppend",
            [](FoundJournal& t) { t.Change("MSGIDX.BBS", [](std::string& b) { b.back() ^= 1; }); },
            {"Journal: MsgIdx.BBS holds other bytes than the update's append",
             "Journal: the base changed since, another program wrote to it",
             "Reconcile: MsgIdx.BBS, MsgHdr.BBS and MsgToIdx.BBS hold 1, 0 and 0 "
             "record(s) from record 3 on: not the posting's records followed by another "
             "program's",
             "Journal kept, message base left as it is"}},
        KeptCase{"AFileShorterThanBefore",
                 [](FoundJournal& t) {
                   t.Change("MSGTOIDX.BBS", [](std::string& b) { b.resize(b.size() - 36); });
                 },
                 {"Journal: MsgToIdx.BBS is shorter than before the update",
                  "Journal: the base changed since, another program wrote to it",
                  "Reconcile: MsgIdx.BBS, MsgHdr.BBS and MsgToIdx.BBS hold 1, 0 and -1 "
                  "record(s) from record 3 on: not the posting's records followed by another "
                  "program's",
                  "Journal kept, message base left as it is"}},
        KeptCase{"NoLockToShowItsWriterIsGone",
                 [](FoundJournal& t) { t.env().SetLockingSupported(false); },
                 {"Journal kept: no lock, so its writer may be at work"}}),
    [](const ::testing::TestParamInfo<KeptCase>& info) { return std::string(info.param.name); });

TEST_F(PostMsgTest, AJournalCutShortInItsWritingIsRemovedAndThePostingGoesAhead) {
  posting::Journal sample;
  sample.entries.push_back({"MSGIDX.BBS", 9, 9, {}, Bytes("abc")});
  const std::vector<std::uint8_t> journal = posting::EncodeJournal(sample);
  env_.AddFile(test_support::kJournalPath, std::string(journal.begin(), journal.end() - 1));
  ASSERT_EQ(Post(kThreeLines), kPosted);
  const Lines trace = Trace();
  EXPECT_NE(std::find(trace.begin(), trace.end(), "Journal incomplete, removed"), trace.end());
  EXPECT_EQ(CheckBase(env_, test_support::kBaseDir), std::vector<std::string>{});
  ExpectCleanExit();
}

// --- Limits of the locked update -----------------------------------------------

// Runs a hook before each write to, or after each lock taken on, the file
// whose name ends in `file_name`.
class HookEnv : public test_doubles::EnvWrapper {
 public:
  HookEnv(test_doubles::MemEnv& inner, std::string file_name)
      : EnvWrapper(inner), inner_(inner), file_name_(std::move(file_name)) {}
  std::function<void()> before_write = [] {};
  std::function<void()> after_lock = [] {};

  platform::DosError Open(std::string_view name, platform::OpenMode mode,
                          std::unique_ptr<platform::File>* file) override {
    const platform::DosError e = inner_.Open(name, mode, file);
    if (e == platform::kOk && name.ends_with(file_name_)) {
      *file = std::make_unique<Hooked>(*this, std::move(*file));
    }
    return e;
  }

 private:
  class Hooked : public test_doubles::FileWrapper {
   public:
    Hooked(HookEnv& env, std::unique_ptr<platform::File> f)
        : FileWrapper(std::move(f)), env_(env) {}
    platform::DosError Write(std::span<const std::uint8_t> b, std::size_t* p) override {
      env_.before_write();
      return FileWrapper::Write(b, p);
    }
    platform::DosError LockRegion(std::uint32_t o, std::uint32_t l) override {
      const platform::DosError e = FileWrapper::LockRegion(o, l);
      if (e == platform::kOk) env_.after_lock();
      return e;
    }

   private:
    HookEnv& env_;
  };

  test_doubles::MemEnv& inner_;
  std::string file_name_;
};

TEST_F(PostMsgTest, ARollbackThatWouldCutAnotherProgramsRecordLeavesBaseAndJournal) {
  // The header is written, then another program appends a record to
  // MSGHDR.BBS, then the MSGTOIDX.BBS write fails.
  const std::string hdr = std::string(test_support::kBaseDir) + "MSGHDR.BBS";
  HookEnv hook(env_, "MSGTOIDX.BBS");
  hook.before_write = [&] {
    std::unique_ptr<platform::File> other;
    ASSERT_EQ(env_.Open(hdr, platform::kOpenReadWrite, &other), platform::kOk);
    std::uint64_t size = 0;
    ASSERT_EQ(other->Size(&size), platform::kOk);
    ASSERT_EQ(other->Seek(size), platform::kOk);
    const std::string record(MsgHdrRecord::kSize, 'F');
    std::size_t put = 0;
    ASSERT_EQ(other->Write(Bytes(record), &put), platform::kOk);
    ASSERT_EQ(other->Close(), platform::kOk);
  };
  kit_.env = &hook;
  env_.InjectFault(FailAt(FileOp::kWrite, "MSGTOIDX.BBS", 1, platform::kWriteFault));

  EXPECT_EQ(Post(kThreeLines), kMsgToIdxFailed);
  // The journal's byte-match rule: MSGHDR.BBS is not what this update can
  // have left, so nothing is cut back.
  EXPECT_EQ(Tail(Trace(), 4), (Lines{"Error 29 Writing MsgToIdx",
                                     "Journal: MsgHdr.BBS holds data beyond the update's append",
                                     "Journal kept, message base left as it is", "UnLock File"}));
  const BaseBytes now = Current();
  EXPECT_NE(now.info, base_.info);
  EXPECT_EQ(now.idx.size(), base_.idx.size() + MsgIdxRecord::kSize);
  EXPECT_EQ(now.toidx, base_.toidx);
  // Our header and the other program's record both stay.
  ASSERT_EQ(now.hdr.size(), base_.hdr.size() + 2 * MsgHdrRecord::kSize);
  EXPECT_EQ(now.hdr.substr(now.hdr.size() - MsgHdrRecord::kSize), std::string(187, 'F'));
  ExpectCleanExit(/*journal_kept=*/true);

  // The next run finds the same and keeps both, saying why.
  kit_.env = &env_;
  EXPECT_EQ(Post(kThreeLines), kMsgInfoFailed);
  EXPECT_EQ(Current(), now);
  ExpectCleanExit(/*journal_kept=*/true);
}

TEST_F(PostMsgTest, PositioningGivesUpOnAFileThatKeepsGrowing) {
  test_support::ObservingEnv observing(env_);
  for (int n = 1; n <= 100; ++n) observing.AddExtension({"MSGIDX.BBS", n, 3});
  kit_.env = &observing;
  EXPECT_EQ(Post(kThreeLines), kMsgIdxFailed);
  const Lines trace = Trace();
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "Seeking..."), 64);
  EXPECT_EQ(Tail(trace, 2), (Lines{"Error 31 Seeking MsgIdx(2)", "UnLock File"}));
  ExpectCleanExit();
}

TEST_F(PostMsgTest, MsgTxtFullWritesNothing) {
  BaseBytes base = test_support::BuildBase(test_support::SampleMessages());
  base.txt.resize(65536 * MsgTxtBlock::kSize);
  UseBase(base);
  EXPECT_EQ(Post(kThreeLines), kMsgTxtFailed);
  EXPECT_EQ(Tail(Trace(), 2), (Lines{"Error 101 MsgTxt.BBS Full", "UnLock File"}));
  EXPECT_EQ(Current(), base_);
  ExpectCleanExit();
}

TEST_F(PostMsgTest, ATerminationRequestBeforeTheLockEndsTheCallWithNothingWritten) {
  test_support::ObservingEnv observing(env_);
  kit_.env = &observing;
  env_.RequestTermination(15);
  try {
    (void)Post(kThreeLines);
    FAIL() << "expected RunExit";
  } catch (const platform::RunExit& e) {
    EXPECT_EQ(e.exit_code(), 128 + 15);
  }
  for (const test_support::ObservedOp& op : observing.ops()) EXPECT_NE(op.op, "Lock");
  EXPECT_EQ(Current(), base_);
  ExpectCleanExit();
}

TEST_F(PostMsgTest, ATerminationRequestUnderTheLockLetsTheUpdateFinish) {
  // Delivered as soon as the lock is taken.
  HookEnv hook(env_, "MSGINFO.BBS");
  hook.after_lock = [&] { env_.RequestTermination(15); };
  kit_.env = &hook;
  EXPECT_EQ(Post(kThreeLines), kPosted);
  EXPECT_EQ(CheckBase(env_, test_support::kBaseDir), std::vector<std::string>{});
  ExpectCleanExit();
  // Still pending: the caller's next check point acts on it.
  EXPECT_THROW(env_.PollTermination(), platform::RunExit);
}

TEST_F(PostMsgTest, NoLockAvailableIsARefusedLock) {
  env_.InjectFault(FailAt(FileOp::kLock, "MSGINFO.BBS", 1, platform::kSharingBufferExceeded));
  EXPECT_EQ(Post(kThreeLines), kLockRefused);
  EXPECT_EQ(Tail(Trace(), 2), (Lines{"Locking File", "Returned 36"}));
  EXPECT_EQ(Current(), base_);
  ExpectCleanExit();
}

}  // namespace
}  // namespace hudson
