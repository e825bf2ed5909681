// The host Env of the build (POSIX or Windows) on real files: the behaviour
// the rest of the program relies on, the same on every host, and the few
// behaviours that differ by design, each with its answer per host.
#include "platform/host_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/file_claim.h"
#include "platform/file_replacement.h"
#include "platform/record_file.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Set by the build: 1 for the Windows host, 0 for POSIX.
constexpr bool kWindows = VOCERAL_HOST_IS_WINDOWS != 0;

// The answer of each host where the two differ by design.
template <typename T>
struct PerHost {
  T posix;
  T windows;
  T here() const { return kWindows ? windows : posix; }
};

std::span<const std::uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

class HostEnvTest : public testing::Test {
 protected:
  HostEnvTest() {
    std::mt19937_64 random(
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    dir_ = fs::temp_directory_path() / ("voceral-host-" + std::to_string(random()));
    fs::create_directories(dir_);
  }
  ~HostEnvTest() override {
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(dir_, ignored)) {
      fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add, ignored);
    }
    fs::remove_all(dir_, ignored);
  }

  // A name inside the scratch directory, with the host's separator.
  std::string Name(const std::string& relative) const { return (dir_ / relative).string(); }
  void Put(const std::string& relative, const std::string& bytes) const {
    fs::create_directories((dir_ / relative).parent_path());
    std::ofstream(dir_ / relative, std::ios::binary) << bytes;
  }
  std::string Get(const std::string& relative) const {
    std::ifstream in(dir_ / relative, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  std::unique_ptr<File> OpenOrDie(const std::string& name, OpenMode mode = kOpenReadWrite) {
    std::unique_ptr<File> file;
    EXPECT_EQ(env_->Open(name, mode, &file), kOk) << name;
    return file;
  }

  fs::path dir_;
  std::unique_ptr<Env> env_ = NewHostEnv("");
};

TEST_F(HostEnvTest, OpenErrorsAreTheDosNumbers) {
  Put("BASE/MSGINFO.BBS", "x");
  struct Case {
    std::string name;
    OpenMode mode;
    DosError expected;
  };
  const Case cases[] = {
      {Name("BASE/NONE.BBS"), kOpenReadWrite, kFileNotFound},
      {Name("NODIR/MSGINFO.BBS"), kOpenReadWrite, kPathNotFound},
      {Name("BASE"), kOpenReadOnly, kAccessDenied},  // a directory
      {Name("BASE"), kOpenReadWrite, kAccessDenied},
      {"", kOpenReadOnly, kFileNotFound},
  };
  for (const Case& c : cases) {
    std::unique_ptr<File> file;
    EXPECT_EQ(env_->Open(c.name, c.mode, &file), c.expected) << c.name;
  }
}

// The kind of an entry is found without opening it: a device that a read
// would never finish reading is told apart from a file.
TEST_F(HostEnvTest, EntryKindsTellFilesFromDirectoriesAndDevices) {
  Put("Base/MSGINFO.BBS", "x");
  const PerHost<std::string> device{"/dev/null", "NUL"};
  struct Case {
    std::string name;
    DosError expected;
    EntryKind kind;
  };
  const Case cases[] = {
      {Name("base/msginfo.bbs"), kOk, EntryKind::kRegularFile},
      {Name("BASE"), kOk, EntryKind::kDirectory},
      {device.here(), kOk, EntryKind::kOther},
      {Name("BASE/NONE.BBS"), kFileNotFound, EntryKind::kOther},
      {Name("NODIR/MSGINFO.BBS"), kPathNotFound, EntryKind::kOther},
  };
  for (const Case& c : cases) {
    EntryKind kind = EntryKind::kOther;
    EXPECT_EQ(env_->GetEntryKind(c.name, &kind), c.expected) << c.name;
    if (c.expected == kOk) {
      EXPECT_EQ(kind, c.kind) << c.name;
    }
  }
}

TEST_F(HostEnvTest, NamesTakeEitherSeparatorAndAnyLetterCase) {
  Put("Base/MSGINFO.BBS", "info");
  const std::string dir = dir_.string();
  for (const std::string& name :
       {dir + "/base/msginfo.bbs", dir + "\\BASE\\MsgInfo.Bbs", dir + "/Base\\MSGINFO.BBS"}) {
    std::unique_ptr<File> file;
    EXPECT_EQ(env_->Open(name, kOpenReadOnly, &file), kOk) << name;
    EXPECT_EQ(env_->FindFirst(name), kOk) << name;
  }
  // Creating under another case replaces the entry and keeps its spelling.
  std::unique_ptr<File> created;
  ASSERT_EQ(env_->Create(dir + "/base/msginfo.bbs", &created), kOk);
  ASSERT_EQ(created->Close(), kOk);
  EXPECT_TRUE(fs::exists(dir_ / "Base" / "MSGINFO.BBS"));
  EXPECT_EQ(Get("Base/MSGINFO.BBS"), "");
}

// An exclusive creation makes only a free name, never over an entry of
// any case, and never through a symbolic link (POSIX: a link is tried,
// dangling and to a file; neither target is made or changed).
TEST_F(HostEnvTest, CreateExclusiveMakesOnlyAFreeNameAndFollowsNoLink) {
  Put("Base/MSGINFO.BBS", "info");
  Put("Base/VOCERAL.JNL", "stale");
  Put("Elsewhere/TARGET", "target");
  std::vector<std::string> taken = {Name("Base/VOCERAL.JNL"), Name("Base/voceral.jnl"),
                                    Name("base/voceral.jnl"), Name("Base")};
  if (!kWindows) {
    fs::create_symlink(dir_ / "Elsewhere" / "NEW", dir_ / "Base" / "DANGLING.JNL");
    fs::create_symlink(dir_ / "Elsewhere" / "TARGET", dir_ / "Base" / "LINKED.JNL");
    taken.push_back(Name("Base/DANGLING.JNL"));
    taken.push_back(Name("Base/LINKED.JNL"));
  }
  for (const std::string& name : taken) {
    std::unique_ptr<File> file;
    EXPECT_EQ(env_->CreateExclusive(name, &file), kFileExists) << name;
  }
  EXPECT_EQ(Get("Base/VOCERAL.JNL"), "stale");
  EXPECT_EQ(Get("Elsewhere/TARGET"), "target");
  EXPECT_FALSE(fs::exists(dir_ / "Elsewhere" / "NEW"));

  std::unique_ptr<File> file;
  ASSERT_EQ(env_->CreateExclusive(Name("BASE/NEW.JNL"), &file), kOk);
  std::size_t put = 0;
  ASSERT_EQ(file->Write(Bytes("new"), &put), kOk);
  ASSERT_EQ(file->Close(), kOk);
  EXPECT_EQ(Get("Base/NEW.JNL"), "new");
  EXPECT_EQ(env_->CreateExclusive(Name("NODIR/X.JNL"), &file), kPathNotFound);

  if (!kWindows) {
    // The entry's own kind: a link is kOther, what it points to is not asked.
    EntryKind kind = EntryKind::kRegularFile;
    ASSERT_EQ(env_->GetOwnEntryKind(Name("Base/LINKED.JNL"), &kind), kOk);
    EXPECT_EQ(kind, EntryKind::kOther);
    ASSERT_EQ(env_->GetOwnEntryKind(Name("Base/DANGLING.JNL"), &kind), kOk);
    EXPECT_EQ(kind, EntryKind::kOther);
    ASSERT_EQ(env_->GetEntryKind(Name("Base/LINKED.JNL"), &kind), kOk);
    EXPECT_EQ(kind, EntryKind::kRegularFile);
  }
  EntryKind kind = EntryKind::kOther;
  ASSERT_EQ(env_->GetOwnEntryKind(Name("base/msginfo.bbs"), &kind), kOk);
  EXPECT_EQ(kind, EntryKind::kRegularFile);
}

// The calls given a directory's listing look among its names for entries
// of another letter case: a listed one counts whatever it is (a link that
// points nowhere too), and an entry of exactly the name made since the
// listing is still refused and kept. An entry of another case made since
// is not seen on POSIX, where the file is made beside it; Windows' own
// search sees it. A name outside the listed directory is looked up anew.
TEST_F(HostEnvTest, CallsGivenAListingLookAmongItsNames) {
  Put("Base/1.msg", "one");
  Put("Base/5.MJN", "planted");
  Put("Other/X.TXT", "other");
  if (!kWindows) {
    fs::create_symlink(dir_ / "Elsewhere" / "NOWHERE", dir_ / "Base" / "6.MJN");
  }
  DirectoryListing listed{Name("Base"), {}};
  ASSERT_EQ(env_->ListDirectory(listed.dir, &listed.names), kOk);
  Put("Base/7.msg", "made since");
  Put("Base/8.MSG", "twin made since");
  Put("Base/10.MJN", "journal made since");
  fs::remove(dir_ / "Base" / "1.msg");

  std::unique_ptr<File> file;
  EXPECT_EQ(env_->CreateExclusiveIn(listed, Name("Base/5.mjn"), &file), kFileExists);
  EXPECT_EQ(env_->CreateExclusiveIn(listed, Name("Base/7.msg"), &file), kFileExists);
  EXPECT_EQ(env_->CreateExclusiveIn(listed, Name("Other/x.txt"), &file), kFileExists);
  EXPECT_EQ(Get("Base/5.MJN"), "planted");
  EXPECT_EQ(Get("Base/7.msg"), "made since");
  EXPECT_EQ(env_->CreateExclusiveIn(listed, Name("Base/8.msg"), &file),
            (PerHost<DosError>{kOk, kFileExists}.here()));
  file.reset();
  EXPECT_EQ(Get("Base/8.MSG"), "twin made since");
  ASSERT_EQ(env_->CreateExclusiveIn(listed, Name("Base/9.msg"), &file), kOk);
  std::size_t put = 0;
  ASSERT_EQ(file->Write(Bytes("nine"), &put), kOk);
  ASSERT_EQ(file->Close(), kOk);
  EXPECT_EQ(Get("Base/9.msg"), "nine");

  EntryKind kind = EntryKind::kOther;
  ASSERT_EQ(env_->GetOwnEntryKindIn(listed, Name("Base/5.mjn"), &kind), kOk);
  EXPECT_EQ(kind, EntryKind::kRegularFile);
  EXPECT_EQ(env_->GetOwnEntryKindIn(listed, Name("Base/1.msg"), &kind), kFileNotFound);
  EXPECT_EQ(env_->GetOwnEntryKindIn(listed, Name("Base/10.mjn"), &kind),
            (PerHost<DosError>{kFileNotFound, kOk}.here()));
  ASSERT_EQ(env_->GetOwnEntryKindIn(listed, Name("Other/x.txt"), &kind), kOk);
  EXPECT_EQ(kind, EntryKind::kRegularFile);
  if (!kWindows) {
    EXPECT_EQ(env_->CreateExclusiveIn(listed, Name("Base/6.mjn"), &file), kFileExists);
    EXPECT_FALSE(fs::exists(dir_ / "Elsewhere" / "NOWHERE"));
    ASSERT_EQ(env_->GetOwnEntryKindIn(listed, Name("Base/6.mjn"), &kind), kOk);
    EXPECT_EQ(kind, EntryKind::kOther);
  }
}

// A file's own read-only state (a POSIX mode without write bits, the
// Windows read-only attribute) does not keep it from being removed: a
// journal left so would block every later run.
TEST_F(HostEnvTest, RemoveFileRemovesAReadOnlyFile) {
  Put("Base/VOCERAL.JNL", "journal");
  fs::permissions(dir_ / "Base" / "VOCERAL.JNL",
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  EXPECT_EQ(env_->RemoveFile(Name("Base/VOCERAL.JNL")), kOk);
  EXPECT_FALSE(fs::exists(dir_ / "Base" / "VOCERAL.JNL"));
}

TEST_F(HostEnvTest, PositionedReadsWritesAndLengths) {
  Put("RECS.DAT", "aaaabbbbccccdd");
  RecordFile records(OpenOrDie(Name("recs.dat")), 4);
  std::uint64_t count = 0;
  ASSERT_EQ(records.RecordCount(&count), kOk);
  EXPECT_EQ(count, 3u);
  std::vector<std::uint8_t> record(4);
  ASSERT_EQ(records.Seek(1), kOk);
  ASSERT_EQ(records.Read(record), kOk);
  EXPECT_EQ(std::string(record.begin(), record.end()), "bbbb");
  ASSERT_EQ(records.Seek(3), kOk);  // only the 2 stray bytes are there
  EXPECT_EQ(records.Read(record), kShortRead);
  bool at_end = false;
  ASSERT_EQ(records.Seek(3), kOk);
  ASSERT_EQ(records.AtEnd(&at_end), kOk);
  EXPECT_TRUE(at_end);
  // An append overwrites the fragment; a write past the end leaves zeros.
  ASSERT_EQ(records.Write(Bytes("dddd")), kOk);
  ASSERT_EQ(records.Seek(5), kOk);
  ASSERT_EQ(records.Write(Bytes("ffff")), kOk);
  EXPECT_EQ(Get("RECS.DAT"), std::string("aaaabbbbccccdddd") + std::string(4, '\0') + "ffff");

  // Truncation cuts and extends with zeros; the position stays.
  File& file = records.file();
  std::uint64_t position = 0;
  ASSERT_EQ(file.Truncate(6), kOk);
  ASSERT_EQ(file.Tell(&position), kOk);
  EXPECT_EQ(position, 24u);
  ASSERT_EQ(file.Truncate(8), kOk);
  EXPECT_EQ(Get("RECS.DAT"), std::string("aaaabb") + std::string(2, '\0'));
  ASSERT_EQ(file.Sync(), kOk);
  ASSERT_EQ(records.Close(), kOk);
}

// The integrity check reads the program through this: the very file at the
// program's path (this test program here), open for reading only.
TEST_F(HostEnvTest, OpenExecutableIsTheProgramsOwnFileForReading) {
  std::string path;
  ASSERT_EQ(env_->GetExecutablePath(&path), kOk);
  std::unique_ptr<File> own;
  ASSERT_EQ(env_->OpenExecutable(&own), kOk);
  std::unique_ptr<File> at_path = OpenOrDie(path, kOpenReadOnly);
  FileId own_id;
  FileId path_id;
  ASSERT_EQ(own->Identity(&own_id), kOk);
  ASSERT_EQ(at_path->Identity(&path_id), kOk);
  EXPECT_EQ(own_id, path_id);
  std::vector<std::uint8_t> head(2);
  std::size_t got = 0;
  ASSERT_EQ(own->Read(head, &got), kOk);
  EXPECT_EQ(std::string(head.begin(), head.end()), kWindows ? "MZ" : "\177E");
  std::size_t put = 0;
  EXPECT_EQ(own->Write(Bytes("x"), &put), kAccessDenied);
}

TEST_F(HostEnvTest, HandlesRefuseWhatTheyWereNotOpenedFor) {
  Put("F.DAT", "data");
  std::unique_ptr<File> reading = OpenOrDie(Name("F.DAT"), kOpenReadOnly);
  std::size_t put = 0;
  EXPECT_EQ(reading->Write(Bytes("x"), &put), kAccessDenied);
  EXPECT_EQ(reading->Truncate(0), kAccessDenied);
  ASSERT_EQ(reading->Close(), kOk);
  EXPECT_EQ(reading->Close(), kInvalidHandle);
  std::uint64_t size = 0;
  EXPECT_EQ(reading->Size(&size), kInvalidHandle);
  EXPECT_EQ(Get("F.DAT"), "data");
}

TEST_F(HostEnvTest, ASecondHandleSeesTheLengthAnotherOneWrote) {
  Put("F.DAT", "");
  std::unique_ptr<File> writer = OpenOrDie(Name("F.DAT"));
  std::unique_ptr<File> reader = OpenOrDie(Name("F.DAT"), kOpenReadOnly);
  std::size_t put = 0;
  ASSERT_EQ(writer->Write(Bytes("12345"), &put), kOk);
  std::uint64_t size = 0;
  ASSERT_EQ(reader->Size(&size), kOk);
  EXPECT_EQ(size, 5u);
}

TEST_F(HostEnvTest, ReplaceFileContentsKeepsSpellingAndRefusesReadOnlyFiles) {
  Put("Voceral.Cfg", "old");
  ASSERT_EQ(ReplaceFileContents(*env_, Name("VOCERAL.CFG"), Bytes("new content")), kOk);
  EXPECT_EQ(Get("Voceral.Cfg"), "new content");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir_)) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"Voceral.Cfg"});  // no temporary left

  ASSERT_EQ(ReplaceFileContents(*env_, Name("NEW.CFG"), Bytes("made")), kOk);
  EXPECT_EQ(Get("NEW.CFG"), "made");

  fs::permissions(dir_ / "Voceral.Cfg",
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  EXPECT_EQ(ReplaceFileContents(*env_, Name("VOCERAL.CFG"), Bytes("refused")), kAccessDenied);
  EXPECT_EQ(Get("Voceral.Cfg"), "new content");
  // Nor does a read-only file open for writing on Windows; on POSIX the
  // permission bits decide, which root passes.
  if (kWindows) {
    std::unique_ptr<File> file;
    EXPECT_EQ(env_->Open(Name("VOCERAL.CFG"), kOpenReadWrite, &file), kAccessDenied);
  }
}

// The attributes go to the file through its own open handle: a closed one,
// or a source that is not there, is refused and changes nothing.
TEST_F(HostEnvTest, CopyAttributesGivesThemThroughTheOpenFile) {
  Put("VOCERAL.CFG", "old");
  Put("NEW.TMP", "");
  struct Case {
    const char* label;
    const char* from;
    bool close_first;
    DosError error;
  };
  const Case cases[] = {
      {"an open file", "voceral.cfg", false, kOk},
      {"a source that is not there", "NONE.CFG", false, kFileNotFound},
      {"a closed file", "VOCERAL.CFG", true, kInvalidHandle},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::unique_ptr<File> to = OpenOrDie(Name("NEW.TMP"));
    if (c.close_first) {
      ASSERT_EQ(to->Close(), kOk);
    }
    EXPECT_EQ(env_->CopyAttributes(Name(c.from), *to), c.error);
  }
  EXPECT_EQ(Get("VOCERAL.CFG"), "old");
}

TEST_F(HostEnvTest, ReplaceFileContentsWhileAHandleIsOpenOnTheFile) {
  Put("VOCERAL.CFG", "old content");
  std::unique_ptr<File> reader = OpenOrDie(Name("VOCERAL.CFG"), kOpenReadOnly);
  ASSERT_EQ(ReplaceFileContents(*env_, Name("VOCERAL.CFG"), Bytes("new")), kOk);
  EXPECT_EQ(Get("VOCERAL.CFG"), "new");
  // POSIX renames over the open file, whose handle keeps the old content;
  // Windows refuses to rename over a file open without delete sharing, and
  // the content is rewritten in place, where the open handle sees it.
  const PerHost<std::string> seen_by_the_open_handle{"old content", "new"};
  std::string buf(32, '\0');
  std::size_t got = 0;
  ASSERT_EQ(reader->Read({reinterpret_cast<std::uint8_t*>(buf.data()), buf.size()}, &got), kOk);
  EXPECT_EQ(buf.substr(0, got), seen_by_the_open_handle.here());
}

TEST_F(HostEnvTest, ReplaceFileContentsKeepsHardLinksTogetherAndClearsStaleTemporaries) {
  Put("VOCERAL.CFG", "old");
  fs::create_hard_link(dir_ / "VOCERAL.CFG", dir_ / "LINKED.CFG");
  ASSERT_EQ(ReplaceFileContents(*env_, Name("VOCERAL.CFG"), Bytes("new")), kOk);
  EXPECT_EQ(Get("VOCERAL.CFG"), "new");
  EXPECT_EQ(Get("LINKED.CFG"), "new");
  ASSERT_EQ(ReplaceFileContents(*env_, Name("NEW.CFG"), Bytes("x")), kOk);
  fs::remove(dir_ / "LINKED.CFG");
  // The temporary of a store that never reached its rename, found by a
  // holder of the claim.
  const std::string stale = ".VOCERAL.CFG.tmp";
  Put(stale, "left by a killed run");
  ASSERT_EQ(ReplaceFileContents(*env_, Name("VOCERAL.CFG"), Bytes("newer"), nullptr,
                                /*claim_held=*/true),
            kOk);
  EXPECT_FALSE(fs::exists(dir_ / stale));
  EXPECT_EQ(Get("VOCERAL.CFG"), "newer");
}

TEST_F(HostEnvTest, ClaimsNeedAnExistingFileAndExcludeEachOther) {
  Put("VOCERAL.CFG", "config");
  fs::create_directories(dir_ / "DIR");
  std::unique_ptr<FileClaim> claim;
  EXPECT_EQ(ClaimFile(*env_, Name("NONE.CFG"), 0, &claim), kFileNotFound);
  EXPECT_EQ(ClaimFile(*env_, Name("DIR"), 0, &claim), kAccessDenied);
  ASSERT_EQ(ClaimFile(*env_, Name("voceral.cfg"), 0, &claim), kOk);
  ASSERT_NE(claim, nullptr);
  // The claim is a lock of the claim's own handle: a second claim, of this
  // process too, is refused, and the file still reads and writes.
  std::unique_ptr<FileClaim> second;
  EXPECT_EQ(ClaimFile(*env_, Name("VOCERAL.CFG"), 0, &second), kLockViolation);
  std::unique_ptr<File> file = OpenOrDie(Name("VOCERAL.CFG"));
  std::string buf(32, '\0');
  std::size_t got = 0;
  ASSERT_EQ(file->Read({reinterpret_cast<std::uint8_t*>(buf.data()), buf.size()}, &got), kOk);
  EXPECT_EQ(buf.substr(0, got), "config");
  ASSERT_EQ(file->Close(), kOk);
  EXPECT_EQ(ClaimFile(*env_, Name("VOCERAL.CFG"), 0, &second), kLockViolation)
      << "another handle's close leaves the claim";
  claim.reset();
  EXPECT_EQ(ClaimFile(*env_, Name("VOCERAL.CFG"), 0, &claim), kOk);
}

// The claim goes over to the file that replaced the claimed one, whether
// the store renamed a new file over it or rewrote a file with a second name
// in place, store after store, and ends with its object.
TEST_F(HostEnvTest, AClaimHoldsAcrossEveryReplacement) {
  for (const bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "rewritten in place" : "renamed over");
    Put("VOCERAL.CFG", "config");
    if (linked) fs::create_hard_link(dir_ / "VOCERAL.CFG", dir_ / "LINKED.CFG");
    std::unique_ptr<FileClaim> claim;
    ASSERT_EQ(ClaimFile(*env_, Name("voceral.cfg"), 0, &claim), kOk);
    for (const std::string content : {"stored", "again"}) {
      ASSERT_EQ(ReplaceFileContents(*env_, Name("VOCERAL.CFG"), Bytes(content)), kOk);
      EXPECT_EQ(Get("VOCERAL.CFG"), content);
      if (linked) {
        EXPECT_EQ(Get("LINKED.CFG"), content);
      }
      std::unique_ptr<FileClaim> second;
      EXPECT_EQ(ClaimFile(*env_, Name("VOCERAL.CFG"), 0, &second), kLockViolation) << content;
    }
    claim.reset();
    std::unique_ptr<FileClaim> after;
    EXPECT_EQ(ClaimFile(*env_, Name("VOCERAL.CFG"), 0, &after), kOk);
    after.reset();
    fs::remove(dir_ / "LINKED.CFG");
  }
}

TEST_F(HostEnvTest, RegionLocksExcludeOtherHandlesOfThisProcessToo) {
  Put("MSGINFO.BBS", std::string(406, '\0'));
  std::unique_ptr<File> first = OpenOrDie(Name("MSGINFO.BBS"));
  std::unique_ptr<File> second = OpenOrDie(Name("MSGINFO.BBS"));
  ASSERT_EQ(first->LockRegion(407, 1), kOk);  // past the end of the file
  EXPECT_EQ(second->LockRegion(407, 1), kLockViolation);
  EXPECT_EQ(second->LockRegion(406, 2), kLockViolation);
  EXPECT_EQ(second->LockRegion(408, 1), kOk);
  EXPECT_EQ(second->UnlockRegion(408, 1), kOk);
  EXPECT_EQ(second->LockRegion(407, 0), kOk);  // no bytes: nothing to lock
  // Closing another handle of the file keeps the lock.
  EXPECT_EQ(OpenOrDie(Name("MSGINFO.BBS"), kOpenReadOnly)->Close(), kOk);
  EXPECT_EQ(second->LockRegion(407, 1), kLockViolation);
  ASSERT_EQ(first->UnlockRegion(407, 1), kOk);
  EXPECT_EQ(second->LockRegion(407, 1), kOk);
  // Closing the holder releases its region.
  ASSERT_EQ(second->Close(), kOk);
  EXPECT_EQ(first->LockRegion(407, 1), kOk);
}

TEST_F(HostEnvTest, SharedLocksExcludeOnlyExclusiveOnes) {
  Put("MSGINFO.BBS", std::string(500, '\0'));
  std::unique_ptr<File> reader = OpenOrDie(Name("MSGINFO.BBS"), kOpenReadOnly);
  std::unique_ptr<File> other_reader = OpenOrDie(Name("MSGINFO.BBS"), kOpenReadOnly);
  std::unique_ptr<File> writer = OpenOrDie(Name("MSGINFO.BBS"));
  ASSERT_EQ(reader->LockRegionShared(407, 1), kOk);
  EXPECT_EQ(other_reader->LockRegionShared(407, 1), kOk);
  EXPECT_EQ(writer->LockRegion(407, 1), kLockViolation);
  ASSERT_EQ(reader->UnlockRegion(407, 1), kOk);
  ASSERT_EQ(other_reader->UnlockRegion(407, 1), kOk);
  ASSERT_EQ(writer->LockRegion(407, 1), kOk);
  EXPECT_EQ(reader->LockRegionShared(407, 1), kLockViolation);
}

// The path for reports spells what exists as the directory does and keeps
// the rest as given; a relative name is reported below the current directory.
TEST_F(HostEnvTest, HostPathSpellsWhatExistsAndKeepsTheRest) {
  Put("Base/MSGINFO.BBS", "info");
  const auto host = [this](const std::string& relative) {
    return (dir_ / relative).make_preferred().string();
  };
  const std::string dir = dir_.string();
  struct Case {
    std::string name;
    std::string expected;
  };
  const Case cases[] = {
      {dir + "/base\\msginfo.bbs", host("Base/MSGINFO.BBS")},
      {dir + "\\BASE\\New.Bbs", host("Base/New.Bbs")},
      {dir + "/base/NoDir/X.BBS", host("Base/NoDir/X.BBS")},
  };
  for (const Case& c : cases) EXPECT_EQ(env_->HostPath(c.name), c.expected) << c.name;

  std::string saved;
  ASSERT_EQ(env_->GetCurrentDirectory(&saved), kOk);
  ASSERT_EQ(env_->SetCurrentDirectory(Name("base")), kOk);
  const std::string relative = env_->HostPath("msginfo.bbs");
  ASSERT_EQ(env_->SetCurrentDirectory(saved), kOk);
  EXPECT_TRUE(fs::path(relative).is_absolute()) << relative;
  EXPECT_EQ(fs::path(relative).filename(), "MSGINFO.BBS");
  EXPECT_TRUE(fs::equivalent(fs::path(relative), dir_ / "Base" / "MSGINFO.BBS")) << relative;
}

TEST_F(HostEnvTest, RemoveFileAndSyncEntry) {
  Put("VOCERAL.JNL", "journal");
  fs::create_directories(dir_ / "DIR");
  EXPECT_EQ(env_->SyncEntry(Name("voceral.jnl")), kOk);
  EXPECT_EQ(env_->SyncEntry(Name("NONE")), kFileNotFound);
  EXPECT_EQ(env_->RemoveFile(Name("DIR")), kAccessDenied);
  EXPECT_EQ(env_->RemoveFile(Name("NONE")), kFileNotFound);
  ASSERT_EQ(env_->RemoveFile(Name("voceral.jnl")), kOk);
  EXPECT_FALSE(fs::exists(dir_ / "VOCERAL.JNL"));
}

TEST_F(HostEnvTest, RegionLockDifferencesBetweenTheHosts) {
  Put("MSGINFO.BBS", std::string(500, '\0'));
  std::unique_ptr<File> a = OpenOrDie(Name("MSGINFO.BBS"), kOpenReadOnly);
  std::unique_ptr<File> b = OpenOrDie(Name("MSGINFO.BBS"), kOpenReadOnly);
  // POSIX grants only shared locks on a read-only descriptor, and shared
  // locks do not exclude each other; Windows locks exclusively on any handle.
  const PerHost<DosError> second_read_only_lock{kOk, kLockViolation};
  ASSERT_EQ(a->LockRegion(407, 1), kOk);
  EXPECT_EQ(b->LockRegion(407, 1), second_read_only_lock.here());
  // Unlocking a region nobody holds: POSIX does nothing and succeeds,
  // Windows refuses (ERROR_NOT_LOCKED), as DOS does with 33.
  std::unique_ptr<File> c = OpenOrDie(Name("MSGINFO.BBS"));
  const PerHost<DosError> unlock_of_nothing{kOk, kLockViolation};
  EXPECT_EQ(c->UnlockRegion(100, 1), unlock_of_nothing.here());
}

// The local time less its UTC offset is the system clock's time.
TEST_F(HostEnvTest, NowsUtcOffsetTakesTheLocalTimeBackToUtc) {
  using std::chrono::floor;
  using std::chrono::seconds;
  const auto before = floor<seconds>(std::chrono::system_clock::now());
  const DateTime now = env_->Now();
  const auto after = floor<seconds>(std::chrono::system_clock::now());
  const std::chrono::sys_seconds local =
      std::chrono::sys_days{std::chrono::year{now.year} / now.month / now.day} +
      std::chrono::hours{now.hour} + std::chrono::minutes{now.minute} + seconds{now.second};
  const auto utc = local - std::chrono::minutes{now.utc_offset_minutes};
  EXPECT_GE(utc, before - seconds{1});
  EXPECT_LE(utc, after + seconds{1});
}

TEST_F(HostEnvTest, TextLineEndsFollowTheHost) {
  // A POSIX host's own text files end their lines with a line feed alone;
  // Windows keeps the DOS rule.
  const PerHost<bool> lone_line_feed_ends_line{true, false};
  EXPECT_EQ(env_->LoneLineFeedEndsLine(), lone_line_feed_ends_line.here());
}

TEST_F(HostEnvTest, CurrentDirectoryAndOwnPath) {
  std::string saved;
  ASSERT_EQ(env_->GetCurrentDirectory(&saved), kOk);
  fs::create_directories(dir_ / "Board");
  Put("NOTADIR", "");
  EXPECT_EQ(env_->SetCurrentDirectory(Name("NONE")), kPathNotFound);
  EXPECT_EQ(env_->SetCurrentDirectory(Name("NOTADIR")), kPathNotFound);
  ASSERT_EQ(env_->SetCurrentDirectory(Name("board")), kOk);
  std::string now;
  ASSERT_EQ(env_->GetCurrentDirectory(&now), kOk);
  EXPECT_TRUE(fs::equivalent(fs::path(now), dir_ / "Board")) << now;
  Put("Board/HERE.TXT", "x");
  EXPECT_EQ(env_->FindFirst("here.txt"), kOk);
  ASSERT_EQ(env_->SetCurrentDirectory(saved), kOk);

  std::string exe;
  ASSERT_EQ(env_->GetExecutablePath(&exe), kOk);
  EXPECT_TRUE(fs::exists(fs::path(exe))) << exe;
  const PerHost<std::string> suffix{"platform_tests", "platform_tests.exe"};
  EXPECT_TRUE(exe.ends_with(suffix.here())) << exe;
}

}  // namespace
}  // namespace platform
