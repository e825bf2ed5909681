// Files of the host Env: record access, short writes, the atomic replacement
// of a whole file and region locks against other descriptors and processes.
#include "platform/posix_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/file_replacement.h"
#include "platform/posix_env.h"
#include "platform/record_file.h"
#include "tests/platform/child_process.h"
#include "tests/platform/scratch_dir.h"

namespace platform {
namespace {

std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

class PosixFileTest : public testing::Test {
 protected:
  std::unique_ptr<File> OpenOrDie(const std::string& name, OpenMode mode = kOpenReadWrite) {
    std::unique_ptr<File> file;
    EXPECT_EQ(env_->Open(name, mode, &file), kOk) << name;
    return file;
  }

  ScratchDir dir_;
  std::unique_ptr<Env> env_ = NewPosixEnv(PosixEnvOptions{});
};

TEST_F(PosixFileTest, RecordsBySeekReadAndEndOfFile) {
  dir_.Put("RECS.DAT", "aaaabbbbccccdd");  // three 4-byte records and 2 stray bytes
  RecordFile records(OpenOrDie(dir_ / "recs.dat"), 4);
  std::uint64_t count = 0;
  ASSERT_EQ(records.RecordCount(&count), kOk);
  EXPECT_EQ(count, 3u);

  // The fields follow the order a step reads in; a few table rows gain
  // nothing from packing.
  // NOLINTNEXTLINE(clang-analyzer-optin.performance.Padding)
  struct Step {
    std::uint32_t record;
    DosError read_result;
    std::string content;  // for kOk
    bool at_end_before;
  };
  const Step steps[] = {
      {1, kOk, "bbbb", false},
      {0, kOk, "aaaa", false},
      // Only the 2 stray bytes are there: the end of the whole records counts
      // as the end, so an append overwrites the fragment.
      {3, kShortRead, "", true},
      {4, kShortRead, "", true},  // past the end
      {1000, kShortRead, "", true},
  };
  for (const Step& step : steps) {
    ASSERT_EQ(records.Seek(step.record), kOk);
    bool at_end = false;
    ASSERT_EQ(records.AtEnd(&at_end), kOk);
    EXPECT_EQ(at_end, step.at_end_before) << "record " << step.record;
    std::vector<std::uint8_t> buf(4);
    EXPECT_EQ(records.Read(buf), step.read_result) << "record " << step.record;
    if (step.read_result == kOk) {
      EXPECT_EQ(std::string(buf.begin(), buf.end()), step.content);
      std::uint64_t position = 0;
      ASSERT_EQ(records.Position(&position), kOk);
      EXPECT_EQ(position, step.record + 1);
    }
  }
}

// The end test right after measuring may answer from that length; the next
// one asks the host again and sees a file another descriptor has extended.
TEST_F(PosixFileTest, EndTestsAfterTheFirstSeeGrowth) {
  dir_.Put("GROW.DAT", "aaaa");
  std::unique_ptr<File> file = OpenOrDie(dir_ / "GROW.DAT");
  std::unique_ptr<File> other = OpenOrDie(dir_ / "GROW.DAT");
  std::uint64_t size = 0;
  ASSERT_EQ(file->Size(&size), kOk);
  ASSERT_EQ(file->Seek(size), kOk);
  std::size_t put = 0;
  ASSERT_EQ(other->Seek(4), kOk);
  ASSERT_EQ(other->Write(Bytes("bbbb"), &put), kOk);
  bool at_end = false;
  ASSERT_EQ(file->AtEnd(&at_end), kOk);
  ASSERT_EQ(file->AtEnd(&at_end), kOk);
  EXPECT_FALSE(at_end) << "the second end test must see the 4 bytes written meanwhile";
  ASSERT_EQ(file->Seek(8), kOk);
  ASSERT_EQ(file->AtEnd(&at_end), kOk);
  EXPECT_TRUE(at_end);
}

TEST_F(PosixFileTest, WritingPastTheEndFillsWithZeros) {
  std::unique_ptr<File> created;
  ASSERT_EQ(env_->Create(dir_ / "NEW.DAT", &created), kOk);
  RecordFile records(std::move(created), 4);
  ASSERT_EQ(records.Write(Bytes("abcd")), kOk);
  ASSERT_EQ(records.Seek(2), kOk);
  ASSERT_EQ(records.Write(Bytes("wxyz")), kOk);
  bool at_end = false;
  ASSERT_EQ(records.AtEnd(&at_end), kOk);
  EXPECT_TRUE(at_end);
  ASSERT_EQ(records.file().Truncate(10), kOk);
  ASSERT_EQ(records.Close(), kOk);
  EXPECT_EQ(ScratchDir::Read(dir_ / "NEW.DAT"), std::string("abcd\0\0\0\0wx", 10));
}

TEST_F(PosixFileTest, AccessFollowsTheOpenMode) {
  dir_.Put("DATA.BBS", "data");
  std::unique_ptr<File> read_only = OpenOrDie(dir_ / "DATA.BBS", kOpenReadOnly);
  std::size_t put = 0;
  EXPECT_EQ(read_only->Write(Bytes("x"), &put), kAccessDenied);
  EXPECT_EQ(read_only->Truncate(0), kAccessDenied);
  std::unique_ptr<File> write_only = OpenOrDie(dir_ / "DATA.BBS", 0x41);
  std::vector<std::uint8_t> buf(4);
  std::size_t got = 0;
  EXPECT_EQ(write_only->Read(buf, &got), kAccessDenied);
  EXPECT_EQ(ScratchDir::Read(dir_ / "DATA.BBS"), "data");
}

TEST_F(PosixFileTest, ExecutablePathIsTheRunningProgram) {
  if (!std::filesystem::exists("/proc/self/exe")) GTEST_SKIP() << "no /proc on this host";
  std::string path;
  ASSERT_EQ(env_->GetExecutablePath(&path), kOk);
  EXPECT_EQ(path, std::filesystem::canonical("/proc/self/exe").string());
}

TEST_F(PosixFileTest, EveryOperationOnAClosedFileIsAnInvalidHandle) {
  dir_.Put("DATA.BBS", "data");
  std::unique_ptr<File> file = OpenOrDie(dir_ / "DATA.BBS");
  ASSERT_EQ(file->Close(), kOk);
  std::vector<std::uint8_t> buf(4);
  std::size_t count = 0;
  std::uint64_t value = 0;
  bool flag = false;
  EXPECT_EQ(file->Read(buf, &count), kInvalidHandle);
  EXPECT_EQ(file->Write(buf, &count), kInvalidHandle);
  EXPECT_EQ(file->Seek(0), kInvalidHandle);
  EXPECT_EQ(file->Tell(&value), kInvalidHandle);
  EXPECT_EQ(file->Size(&value), kInvalidHandle);
  EXPECT_EQ(file->AtEnd(&flag), kInvalidHandle);
  EXPECT_EQ(file->Sync(), kInvalidHandle);
  EXPECT_EQ(file->LockRegion(407, 1), kInvalidHandle);
  EXPECT_EQ(file->Close(), kInvalidHandle);
}

// A pipe cannot be read at an offset: it is read in sequence, and moving
// or telling its position is refused by the host.
TEST_F(PosixFileTest, PipeIsReadInSequence) {
  const std::string path = dir_ / "PIPE";
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  const int writer = ::open(path.c_str(), O_RDWR);  // does not wait for a reader
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::write(writer, "abcdef", 6), 6);
  std::unique_ptr<File> file = OpenOrDie(path, kOpenReadOnly);
  std::vector<std::uint8_t> buf(3);
  std::size_t got = 0;
  ASSERT_EQ(file->Read(buf, &got), kOk);
  EXPECT_EQ(std::string(buf.begin(), buf.end()), "abc");
  ASSERT_EQ(file->Read(buf, &got), kOk);
  EXPECT_EQ(std::string(buf.begin(), buf.end()), "def");
  std::uint64_t at = 0;
  EXPECT_NE(file->Seek(0), kOk);
  EXPECT_NE(file->Tell(&at), kOk);
  ::close(writer);
}

// Reads and writes start where the last seek, read or write left the file.
TEST_F(PosixFileTest, ReadsAndWritesFollowThePosition) {
  dir_.Put("POS.DAT", "0123456789");
  std::unique_ptr<File> file = OpenOrDie(dir_ / "POS.DAT");
  std::vector<std::uint8_t> two(2);
  std::size_t n = 0;
  std::uint64_t at = 0;
  ASSERT_EQ(file->Read(two, &n), kOk);           // "01", now at 2
  ASSERT_EQ(file->Write(Bytes("ab"), &n), kOk);  // over "23", now at 4
  ASSERT_EQ(file->Seek(8), kOk);
  ASSERT_EQ(file->Read(two, &n), kOk);  // "89", now at 10
  ASSERT_EQ(file->Read(two, &n), kOk);  // nothing left
  EXPECT_EQ(n, 0u);
  ASSERT_EQ(file->Tell(&at), kOk);
  EXPECT_EQ(at, 10u);
  ASSERT_EQ(file->Seek(12), kOk);
  ASSERT_EQ(file->Write(Bytes("z"), &n), kOk);  // past the end: a gap of zeros
  ASSERT_EQ(file->Tell(&at), kOk);
  EXPECT_EQ(at, 13u);
  ASSERT_EQ(file->Close(), kOk);
  EXPECT_EQ(ScratchDir::Read(dir_ / "POS.DAT"), std::string("01ab456789\0\0z", 13));
}

// A file size limit makes the host store only part of a write and then
// refuse the rest (EFBIG): the bytes stored are reported with error 101.
TEST_F(PosixFileTest, WriteCutShortByTheHostReportsWhatWasStored) {
  const std::string path = dir_ / "LIMITED.DAT";
  const std::string report = RunInChild([&] {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{10, 10};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return std::string("no limit");
    std::unique_ptr<File> file;
    if (env_->Create(path, &file) != kOk) return std::string("no file");
    std::size_t put = 0;
    const DosError first = file->Write(Bytes("0123456789abcdefghijklmno"), &put);
    std::string text = std::to_string(DosNumber(first)) + "/" + std::to_string(put);
    RecordFile records(std::move(file), 4);
    text += ' ';
    text += std::to_string(DosNumber(records.Write(Bytes("ABCD"))));
    return text;
  });
  EXPECT_EQ(report, "101/10 101");
  EXPECT_EQ(ScratchDir::Read(path), "0123456789");
}

class ReplaceFileContentsTest : public PosixFileTest {
 protected:
  DosError Replace(const std::string& name, std::string_view bytes) {
    const std::vector<std::uint8_t> data = Bytes(bytes);
    return platform::ReplaceFileContents(*env_, name, data);
  }
};

TEST_F(ReplaceFileContentsTest, CreatesOrReplacesUnderTheExistingSpelling) {
  dir_.Put("Voceral.Cfg", "old contents, longer than the new");
  ::chmod((dir_ / "Voceral.Cfg").c_str(), 0640);
  ASSERT_EQ(Replace(dir_.path() + "\\VOCERAL.CFG", "new"), kOk);
  ASSERT_EQ(Replace(dir_.path() + "/OTHER.CFG", "other"), kOk);

  EXPECT_EQ(dir_.List(), (std::set<std::string>{"OTHER.CFG", "Voceral.Cfg"}));
  EXPECT_EQ(ScratchDir::Read(dir_ / "Voceral.Cfg"), "new");
  EXPECT_EQ(ScratchDir::Read(dir_ / "OTHER.CFG"), "other");
  struct stat st {};
  ASSERT_EQ(::stat((dir_ / "Voceral.Cfg").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(ReplaceFileContentsTest, SymbolicLinkKeepsPointingAtTheReplacedFile) {
  dir_.Put("real/VOCERAL.CFG", "old");
  ASSERT_EQ(::symlink("real/VOCERAL.CFG", (dir_ / "VOCERAL.CFG").c_str()), 0);
  ASSERT_EQ(Replace(dir_ / "voceral.cfg", "new"), kOk);
  EXPECT_TRUE(std::filesystem::is_symlink(dir_ / "VOCERAL.CFG"));
  EXPECT_EQ(ScratchDir::Read(dir_ / "real/VOCERAL.CFG"), "new");
  EXPECT_EQ(dir_.List("real"), (std::set<std::string>{"VOCERAL.CFG"}));
}

// Relative names replace files in and below the current directory, with
// the temporary file beside the one it replaces.
TEST_F(ReplaceFileContentsTest, RelativeNamesReplaceBelowTheCurrentDirectory) {
  dir_.Put("VOCERAL.CFG", "old top");
  dir_.Put("Sub/Board.Cfg", "old sub");
  dir_.Put("real/LINKED.CFG", "old linked");
  ::chmod((dir_ / "Sub/Board.Cfg").c_str(), 0600);
  ASSERT_EQ(::symlink("real/LINKED.CFG", (dir_ / "LINK.CFG").c_str()), 0);
  const std::filesystem::path saved = std::filesystem::current_path();
  std::filesystem::current_path(dir_.path());
  struct Case {
    const char* name;  // as given, relative
    const char* file;  // the file that must hold the new content
  };
  const Case cases[] = {
      {"VOCERAL.CFG", "VOCERAL.CFG"},
      {"SUB\\BOARD.CFG", "Sub/Board.Cfg"},
      {"Sub/Board.Cfg", "Sub/Board.Cfg"},
      {"link.cfg", "real/LINKED.CFG"},
      {"NEW.CFG", "NEW.CFG"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Replace(c.name, std::string("new ") + c.name), kOk) << c.name;
    EXPECT_EQ(ScratchDir::Read(dir_ / c.file), std::string("new ") + c.name) << c.name;
  }
  std::filesystem::current_path(saved);
  EXPECT_EQ(dir_.List(),
            (std::set<std::string>{"LINK.CFG", "NEW.CFG", "Sub", "VOCERAL.CFG", "real"}));
  EXPECT_EQ(dir_.List("Sub"), (std::set<std::string>{"Board.Cfg"}));
  EXPECT_EQ(dir_.List("real"), (std::set<std::string>{"LINKED.CFG"}));
  EXPECT_TRUE(std::filesystem::is_symlink(dir_ / "LINK.CFG"));
  struct stat st {};
  ASSERT_EQ(::stat((dir_ / "Sub/Board.Cfg").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Refusals leave the old file byte-identical and no temporary file behind.
// The read-only file is refused through its permission bits, so this holds
// for root as well.
TEST_F(ReplaceFileContentsTest, RefusalsLeaveEverythingAsItWas) {
  dir_.Put("CFG/VOCERAL.CFG", "previous");
  ::chmod((dir_ / "CFG/VOCERAL.CFG").c_str(), 0444);
  dir_.MakeDir("CFG/SUB.CFG");
  struct Case {
    std::string relative;
    DosError expected;
  };
  const Case cases[] = {
      {"/cfg/voceral.cfg", kAccessDenied},  // read-only file
      {"/CFG/SUB.CFG", kAccessDenied},      // a directory
      {"/NONE/VOCERAL.CFG", kPathNotFound},
      {"/CFG/VOCERAL.CFG/X", kPathNotFound},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Replace(dir_.path() + c.relative, "replacement"), c.expected) << c.relative;
  }
  EXPECT_EQ(ScratchDir::Read(dir_ / "CFG/VOCERAL.CFG"), "previous");
  EXPECT_EQ(dir_.List("CFG"), (std::set<std::string>{"SUB.CFG", "VOCERAL.CFG"}));
}

// A writable file in a directory the user cannot write is rewritten in
// place (posix_store_test.cc has the case for root); a new file there is
// refused.
TEST_F(ReplaceFileContentsTest, ReadOnlyDirectoryRefusesANewFile) {
  dir_.Put("RO/VOCERAL.CFG", "previous");
  ::chmod((dir_ / "RO").c_str(), 0555);
  if (::access((dir_ / "RO").c_str(), W_OK) == 0) {
    GTEST_SKIP() << "this user may write into read-only directories";
  }
  EXPECT_EQ(Replace(dir_ / "RO/VOCERAL.CFG", "replacement"), kOk);
  EXPECT_EQ(Replace(dir_ / "RO/NEW.CFG", "new"), kAccessDenied);
  EXPECT_EQ(ScratchDir::Read(dir_ / "RO/VOCERAL.CFG"), "replacement");
  EXPECT_EQ(dir_.List("RO"), (std::set<std::string>{"VOCERAL.CFG"}));
}

// The message base convention: one byte at offset 407 of a 406-byte file.
class RegionLockTest : public PosixFileTest {
 protected:
  void SetUp() override { dir_.Put("MSGINFO.BBS", std::string(406, '\0')); }
  std::string path() const { return dir_ / "MSGINFO.BBS"; }
};

TEST_F(RegionLockTest, RegionHeldByAnotherProcessIsAViolationUntilReleased) {
  struct Case {
    off_t offset;
    off_t length;
    DosError expected;
  };
  const Case cases[] = {
      {407, 1, kLockViolation},
      {400, 16, kLockViolation},
      {406, 1, kOk},
      {408, 1, kOk},
  };
  std::unique_ptr<File> file = OpenOrDie(path());
  for (const Case& c : cases) {
    ForeignLockHolder holder(path(), c.offset, c.length);
    ASSERT_TRUE(holder.locked());
    EXPECT_EQ(file->LockRegion(407, 1), c.expected) << c.offset << "+" << c.length;
    if (c.expected == kOk) {
      ASSERT_EQ(file->UnlockRegion(407, 1), kOk);
    }
    ASSERT_TRUE(holder.Release());
    EXPECT_EQ(file->LockRegion(407, 1), kOk) << c.offset << "+" << c.length;
    // While we hold it, the other process is refused in turn.
    EXPECT_EQ(ForeignLockAttempt(path(), 407, 1), "refused");
    ASSERT_EQ(file->UnlockRegion(407, 1), kOk);
  }
}

#ifdef F_OFD_SETLK
TEST_F(RegionLockTest, TwoFilesOfOneProcessConflict) {
  std::unique_ptr<File> first = OpenOrDie(path());
  std::unique_ptr<File> second = OpenOrDie(path());
  ASSERT_EQ(first->LockRegion(407, 1), kOk);
  EXPECT_EQ(second->LockRegion(407, 1), kLockViolation);
  ASSERT_EQ(first->UnlockRegion(407, 1), kOk);
  EXPECT_EQ(second->LockRegion(407, 1), kOk);
  EXPECT_EQ(first->LockRegion(407, 1), kLockViolation);
}

TEST_F(RegionLockTest, ClosingAnotherDescriptorKeepsTheLock) {
  std::unique_ptr<File> holder = OpenOrDie(path());
  ASSERT_EQ(holder->LockRegion(407, 1), kOk);
  std::unique_ptr<File> other = OpenOrDie(path(), kOpenReadOnly);
  ASSERT_EQ(other->Close(), kOk);
  EXPECT_EQ(ForeignLockAttempt(path(), 407, 1), "refused");
  // Closing the holder itself releases it.
  ASSERT_EQ(holder->Close(), kOk);
  EXPECT_EQ(ForeignLockAttempt(path(), 407, 1), "locked");
}
#endif

#ifdef F_OFD_SETLK
TEST_F(RegionLockTest, SharedLocksShareAndExcludeWriters) {
  std::unique_ptr<File> reader_a = OpenOrDie(path(), kOpenReadOnly);
  std::unique_ptr<File> reader_b = OpenOrDie(path(), kOpenReadOnly);
  std::unique_ptr<File> writer = OpenOrDie(path());
  ASSERT_EQ(reader_a->LockRegionShared(407, 1), kOk);
  EXPECT_EQ(reader_b->LockRegionShared(407, 1), kOk);
  EXPECT_EQ(writer->LockRegion(407, 1), kLockViolation);
  EXPECT_EQ(ForeignLockAttempt(path(), 407, 1), "refused");
  ASSERT_EQ(reader_a->UnlockRegion(407, 1), kOk);
  ASSERT_EQ(reader_b->UnlockRegion(407, 1), kOk);
  ASSERT_EQ(writer->LockRegion(407, 1), kOk);
  EXPECT_EQ(reader_a->LockRegionShared(407, 1), kLockViolation);
}
#endif

TEST_F(RegionLockTest, SharedLockWaitsForAnotherProcessWriter) {
  std::unique_ptr<File> reader = OpenOrDie(path(), kOpenReadOnly);
  ForeignLockHolder holder(path(), 407, 1);
  ASSERT_TRUE(holder.locked());
  EXPECT_EQ(reader->LockRegionShared(407, 1), kLockViolation);
  ASSERT_TRUE(holder.Release());
  EXPECT_EQ(reader->LockRegionShared(407, 1), kOk);
  std::unique_ptr<File> write_only = OpenOrDie(path(), 0x41);
  EXPECT_EQ(write_only->LockRegionShared(407, 1), kAccessDenied);
}

TEST_F(PosixFileTest, RemoveFileAndSyncEntry) {
  dir_.Put("VOCERAL.JNL", "j");
  std::unique_ptr<File> open = OpenOrDie(dir_ / "VOCERAL.JNL", kOpenReadOnly);
  EXPECT_EQ(env_->SyncEntry(dir_ / "voceral.jnl"), kOk);
  EXPECT_EQ(env_->RemoveFile(dir_ / "voceral.jnl"), kOk) << "found ignoring case";
  EXPECT_FALSE(std::filesystem::exists(dir_ / "VOCERAL.JNL"));
  std::vector<std::uint8_t> byte(1);
  std::size_t got = 0;
  EXPECT_EQ(open->Read(byte, &got), kOk);
  EXPECT_EQ(got, 1u) << "an open handle keeps the data";
  EXPECT_EQ(env_->RemoveFile(dir_ / "VOCERAL.JNL"), kFileNotFound);
  EXPECT_EQ(env_->SyncEntry(dir_ / "VOCERAL.JNL"), kFileNotFound);
  std::filesystem::create_directory(dir_ / "SUB");
  EXPECT_EQ(env_->RemoveFile(dir_ / "SUB"), kAccessDenied);
  EXPECT_TRUE(std::filesystem::exists(dir_ / "SUB"));
}

TEST_F(RegionLockTest, ReadOnlyFileLockStillExcludesWriters) {
  std::unique_ptr<File> file = OpenOrDie(path(), kOpenReadOnly);
  ASSERT_EQ(file->LockRegion(407, 1), kOk);
  EXPECT_EQ(ForeignLockAttempt(path(), 407, 1), "refused");
  ASSERT_EQ(file->UnlockRegion(407, 1), kOk);
  EXPECT_EQ(ForeignLockAttempt(path(), 407, 1), "locked");
}

// Every entry once, however many reads of the host the listing takes
// (several thousand long names do not fit one buffer), and no "." or "..".
TEST_F(PosixFileTest, DirectoryListingGivesEveryEntryOnce) {
  dir_.MakeDir("MANY");
  std::multiset<std::string> made;
  for (int i = 0; i < 3000; ++i) {
    const std::string name = "entry-" + std::to_string(i) + std::string(60, 'x');
    dir_.Put("MANY/" + name, "");
    made.insert(name);
  }
  dir_.MakeDir("MANY/SUB");
  made.insert("SUB");
  std::multiset<std::string> listed;
  ASSERT_TRUE(
      ForEachDirectoryEntry(dir_ / "MANY", [&](std::string_view name) { listed.emplace(name); }));
  EXPECT_EQ(listed, made);

  dir_.MakeDir("NONE_INSIDE");
  int entries = 0;
  EXPECT_TRUE(ForEachDirectoryEntry(dir_ / "NONE_INSIDE", [&](std::string_view) { ++entries; }));
  EXPECT_EQ(entries, 0);
  EXPECT_FALSE(ForEachDirectoryEntry(dir_ / "MISSING", [&](std::string_view) { ++entries; }));
  dir_.Put("A_FILE", "x");
  EXPECT_FALSE(ForEachDirectoryEntry(dir_ / "A_FILE", [&](std::string_view) { ++entries; }));
  EXPECT_EQ(entries, 0);
}

}  // namespace
}  // namespace platform
