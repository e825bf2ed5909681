#include "testing/mem_env.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace test_doubles {
using platform::CriticalUpdate;
using platform::FileId;
using platform::kAccessDenied;
using platform::kFileNotFound;
using platform::kInvalidAccessCode;
using platform::kInvalidFunction;
using platform::kInvalidHandle;
using platform::kLockViolation;
using platform::kOk;
using platform::kOpenReadOnly;
using platform::kOpenReadWrite;
using platform::kPathNotFound;
using platform::kShortWrite;
using platform::kTooManyOpenFiles;
using platform::kWriteFault;
using platform::RunExit;

namespace {

std::span<const std::uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string ReadAll(File& file, std::size_t max = 64) {
  std::vector<std::uint8_t> buf(max);
  std::size_t got = 0;
  EXPECT_EQ(file.Read(buf, &got), kOk);
  return std::string(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(got));
}

class MemEnvTest : public testing::Test {
 protected:
  void SetUp() override {
    env.AddFile("/bbs/msg/MSGINFO.BBS", "0123456789");
    env.AddFile("/bbs/msg/MSGINFO.BAK", "backup");
    env.AddFile("/bbs/Voceral.cfg", "config");
  }
  std::unique_ptr<File> OpenOk(std::string_view name, OpenMode mode = kOpenReadWrite) {
    std::unique_ptr<File> file;
    EXPECT_EQ(env.Open(name, mode, &file), kOk) << name;
    return file;
  }
  MemEnv env;
};

// --- Faults ---------------------------------------------------------------

// One operation of each kind on an open MSGINFO.BBS; the second call of the
// kind is made to fail, and must fail alone and without effect.
struct FaultCase {
  const char* label;
  FileOp op;
  // `name` is the DOS name of `file`, for the operations on the Env.
  std::function<DosError(MemEnv&, File&, const std::string& name)> call;
};

class FaultTest : public MemEnvTest, public testing::WithParamInterface<FaultCase> {};

TEST_P(FaultTest, FailsExactlyTheChosenOccurrenceWithoutEffect) {
  const FaultCase& c = GetParam();
  std::unique_ptr<File> file = OpenOk("/bbs/msg/MSGINFO.BBS");
  std::unique_ptr<File> other = OpenOk("/bbs/msg/MSGINFO.BAK");
  env.InjectFault(Fault{c.op, "msginfo.bbs", 2, kWriteFault, std::nullopt});

  ASSERT_EQ(c.call(env, *file, "\\BBS\\MSG\\msginfo.bbs"), kOk) << "first occurrence";
  // Operations on another file do not count.
  ASSERT_EQ(c.call(env, *other, "/bbs/msg/MSGINFO.BAK"), kOk);
  const std::string before = *env.FileContents("/bbs/msg/MSGINFO.BBS");
  // Tell itself counts as an operation, so the position is not checked there.
  const bool check_position = c.op != FileOp::kTell;
  std::uint64_t position_before = 0;
  if (check_position) {
    ASSERT_EQ(file->Tell(&position_before), kOk);
  }
  EXPECT_EQ(c.call(env, *file, "/BBS/MSG/MSGINFO.BBS"), kWriteFault) << "second occurrence";
  EXPECT_EQ(*env.FileContents("/bbs/msg/MSGINFO.BBS"), before);
  if (check_position) {
    std::uint64_t position_after = 0;
    ASSERT_EQ(file->Tell(&position_after), kOk);
    EXPECT_EQ(position_after, position_before);
  }
  EXPECT_EQ(c.call(env, *file, "/bbs/msg/MSGINFO.BBS"), kOk) << "third occurrence";
}

INSTANTIATE_TEST_SUITE_P(
    FileOps, FaultTest,
    testing::Values(
        FaultCase{"Read", FileOp::kRead,
                  [](MemEnv&, File& f, const std::string&) {
                    std::uint8_t b[2];
                    std::size_t got = 0;
                    return f.Read(b, &got);
                  }},
        FaultCase{"Write", FileOp::kWrite,
                  [](MemEnv&, File& f, const std::string&) {
                    std::size_t put = 0;
                    return f.Write(Bytes("ab"), &put);
                  }},
        FaultCase{"Seek", FileOp::kSeek,
                  [](MemEnv&, File& f, const std::string&) { return f.Seek(4); }},
        FaultCase{"Tell", FileOp::kTell,
                  [](MemEnv&, File& f, const std::string&) {
                    std::uint64_t at = 0;
                    return f.Tell(&at);
                  }},
        FaultCase{"Size", FileOp::kSize,
                  [](MemEnv&, File& f, const std::string&) {
                    std::uint64_t size = 0;
                    return f.Size(&size);
                  }},
        FaultCase{"AtEnd", FileOp::kAtEnd,
                  [](MemEnv&, File& f, const std::string&) {
                    bool at_end = false;
                    return f.AtEnd(&at_end);
                  }},
        FaultCase{"Truncate", FileOp::kTruncate,
                  [](MemEnv&, File& f, const std::string&) { return f.Truncate(20); }},
        FaultCase{"Sync", FileOp::kSync,
                  [](MemEnv&, File& f, const std::string&) { return f.Sync(); }},
        FaultCase{"Lock", FileOp::kLock,
                  [](MemEnv&, File& f, const std::string&) {
                    const DosError e = f.LockRegion(407, 1);
                    // Clean-up only: the lock's result is what is checked.
                    if (e == kOk) static_cast<void>(f.UnlockRegion(407, 1));
                    return e;
                  }},
        FaultCase{"Unlock", FileOp::kUnlock,
                  [](MemEnv&, File& f, const std::string&) {
                    EXPECT_EQ(f.LockRegion(407, 1), kOk);
                    const DosError e = f.UnlockRegion(407, 1);
                    // Clean-up only: the first unlock's result is what is checked.
                    if (e != kOk) static_cast<void>(f.UnlockRegion(407, 1));
                    return e;
                  }},
        FaultCase{"Open", FileOp::kOpen,
                  [](MemEnv& env, File&, const std::string& name) {
                    std::unique_ptr<File> f;
                    const DosError e = env.Open(name, kOpenReadWrite, &f);
                    EXPECT_EQ(f != nullptr, e == kOk);
                    return e;
                  }},
        FaultCase{"Create", FileOp::kCreate,
                  [](MemEnv& env, File&, const std::string& name) {
                    std::unique_ptr<File> f;
                    const DosError e = env.Create(name, &f);
                    if (e == kOk) {
                      std::size_t put = 0;
                      EXPECT_EQ(f->Write(Bytes("0123456789"), &put), kOk);
                    }
                    return e;
                  }},
        FaultCase{"FindFirst", FileOp::kFindFirst,
                  [](MemEnv& env, File&, const std::string& name) { return env.FindFirst(name); }},
        FaultCase{"Inspect", FileOp::kInspect,
                  [](MemEnv& env, File&, const std::string& name) {
                    FileStatus status;
                    return env.Inspect(name, &status);
                  }},
        FaultCase{
            "Rename", FileOp::kRename,
            [](MemEnv& env, File&, const std::string& name) { return env.RenameFile(name, name); }},
        FaultCase{"CopyAttributes", FileOp::kCopyAttributes,
                  [](MemEnv& env, File& f, const std::string& name) {
                    return env.CopyAttributes(name, f);
                  }},
        FaultCase{"SyncEntry", FileOp::kSyncEntry,
                  [](MemEnv& env, File&, const std::string& name) { return env.SyncEntry(name); }},
        FaultCase{"ActAsOwner", FileOp::kActAsOwner,
                  [](MemEnv& env, File&, const std::string& name) {
                    platform::Failure why;
                    const DosError e = env.ActAsOwnerOf(name, &why);
                    EXPECT_EQ(why.code, e);
                    return e;
                  }}),
    [](const testing::TestParamInfo<FaultCase>& info) { return info.param.label; });

TEST_F(MemEnvTest, CloseFaultLeavesTheFileOpen) {
  env.InjectFault(Fault{FileOp::kClose, "MSGINFO.BBS", 1, kGeneralFailure, std::nullopt});
  std::unique_ptr<File> file = OpenOk("/bbs/msg/MSGINFO.BBS");
  EXPECT_EQ(file->Close(), kGeneralFailure);
  EXPECT_EQ(env.OpenFileCount(), 1);
  EXPECT_EQ(file->Close(), kOk);
  EXPECT_EQ(env.OpenFileCount(), 0);
}

TEST_F(MemEnvTest, FaultWithoutFileNameHitsAnyFile) {
  env.InjectFault(Fault{FileOp::kOpen, "", 2, kTooManyOpenFiles, std::nullopt});
  std::unique_ptr<File> f;
  EXPECT_EQ(env.Open("/bbs/voceral.cfg", kOpenReadOnly, &f), kOk);
  EXPECT_EQ(env.Open("/bbs/msg/msginfo.bak", kOpenReadOnly, &f), kTooManyOpenFiles);
  EXPECT_EQ(f, nullptr);
}

TEST_F(MemEnvTest, FaultOnOpenOfMissingFileMatchesTheNameAsGiven) {
  env.InjectFault(Fault{FileOp::kOpen, "MSGTXT.BBS", 1, kAccessDenied, std::nullopt});
  std::unique_ptr<File> f;
  EXPECT_EQ(env.Open("/bbs/nodir/msgtxt.bbs", kOpenReadWrite, &f), kAccessDenied);
}

TEST_F(MemEnvTest, ShortReadAndShortWrite) {
  env.InjectFault(Fault{FileOp::kRead, "msginfo.bbs", 1, kOk, 3});
  env.InjectFault(Fault{FileOp::kWrite, "msginfo.bbs", 1, kOk, 2});
  std::unique_ptr<File> file = OpenOk("/bbs/msg/MSGINFO.BBS");
  EXPECT_EQ(ReadAll(*file, 8), "012");
  EXPECT_EQ(ReadAll(*file, 2), "34");  // only the first read was short

  std::size_t put = 99;
  ASSERT_EQ(file->Write(Bytes("abcde"), &put), kOk);
  EXPECT_EQ(put, 2u);
  EXPECT_EQ(*env.FileContents("/bbs/msg/MSGINFO.BBS"), "01234ab789");
  std::uint64_t at = 0;
  ASSERT_EQ(file->Tell(&at), kOk);
  EXPECT_EQ(at, 7u);
}

TEST_F(MemEnvTest, OpLogNamesResolvedPaths) {
  std::unique_ptr<File> file = OpenOk("\\BBS\\MSG\\msginfo.bbs");
  std::size_t got = 0;
  std::uint8_t b[1];
  ASSERT_EQ(file->Read(b, &got), kOk);
  ASSERT_EQ(file->Close(), kOk);
  std::unique_ptr<File> missing;
  ASSERT_EQ(env.Open("/bbs/none.txt", kOpenReadOnly, &missing), kFileNotFound);
  const std::vector<OpRecord>& ops = env.Ops();
  ASSERT_EQ(ops.size(), 4u);
  EXPECT_EQ(ops[0].op, FileOp::kOpen);
  EXPECT_EQ(ops[0].path, "/bbs/msg/MSGINFO.BBS");
  EXPECT_EQ(ops[1].op, FileOp::kRead);
  EXPECT_EQ(ops[2].op, FileOp::kClose);
  EXPECT_EQ(ops[3].path, "");
}

// --- File semantics -----------------------------------------------------

TEST_F(MemEnvTest, WriteBeyondEndZeroFillsAndReadAtEndIsEmpty) {
  std::unique_ptr<File> file = OpenOk("/bbs/msg/MSGINFO.BAK");
  ASSERT_EQ(file->Seek(8), kOk);
  bool at_end = false;
  ASSERT_EQ(file->AtEnd(&at_end), kOk);
  EXPECT_TRUE(at_end);
  std::size_t got = 7;
  std::uint8_t b[4];
  EXPECT_EQ(file->Read(b, &got), kOk);
  EXPECT_EQ(got, 0u);
  std::size_t put = 0;
  ASSERT_EQ(file->Write(Bytes("X"), &put), kOk);
  EXPECT_EQ(*env.FileContents("/bbs/msg/MSGINFO.BAK"), std::string("backup\0\0X", 9));
  ASSERT_EQ(file->Seek(0), kOk);
  ASSERT_EQ(file->AtEnd(&at_end), kOk);
  EXPECT_FALSE(at_end);
}

TEST_F(MemEnvTest, OperationsAfterCloseAreInvalidHandle) {
  std::unique_ptr<File> file = OpenOk("/bbs/voceral.cfg");
  ASSERT_EQ(file->Close(), kOk);
  std::uint8_t b[1];
  std::size_t n = 0;
  std::uint64_t u = 0;
  bool at_end = false;
  EXPECT_EQ(file->Read(b, &n), kInvalidHandle);
  EXPECT_EQ(file->Write(Bytes("x"), &n), kInvalidHandle);
  EXPECT_EQ(file->Seek(0), kInvalidHandle);
  EXPECT_EQ(file->Tell(&u), kInvalidHandle);
  EXPECT_EQ(file->Size(&u), kInvalidHandle);
  EXPECT_EQ(file->AtEnd(&at_end), kInvalidHandle);
  EXPECT_EQ(file->Truncate(0), kInvalidHandle);
  EXPECT_EQ(file->Sync(), kInvalidHandle);
  EXPECT_EQ(file->LockRegion(0, 1), kInvalidHandle);
  EXPECT_EQ(file->Close(), kInvalidHandle);
}

struct AccessCase {
  const char* label;
  const char* name;
  OpenMode mode;
  bool read_only_file;
  DosError open_error;
};

class AccessTest : public MemEnvTest, public testing::WithParamInterface<AccessCase> {};

TEST_P(AccessTest, Open) {
  const AccessCase& c = GetParam();
  env.SetReadOnly("/bbs/Voceral.cfg", c.read_only_file);
  std::unique_ptr<File> file;
  EXPECT_EQ(env.Open(c.name, c.mode, &file), c.open_error);
  EXPECT_EQ(file != nullptr, c.open_error == kOk);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, AccessTest,
    testing::Values(
        AccessCase{"ReadOnlyFileForReading", "/bbs/VOCERAL.CFG", kOpenReadOnly, true, kOk},
        AccessCase{"ReadOnlyFileForWriting", "/bbs/VOCERAL.CFG", kOpenReadWrite, true,
                   kAccessDenied},
        AccessCase{"DirectoryAsFile", "/BBS/MSG", kOpenReadOnly, false, kAccessDenied},
        AccessCase{"MissingFile", "/bbs/none.cfg", kOpenReadOnly, false, kFileNotFound},
        AccessCase{"MissingPath", "/bbs/none/x.cfg", kOpenReadOnly, false, kPathNotFound},
        AccessCase{"BadAccessBits", "/bbs/voceral.cfg", 0x43, false, kInvalidAccessCode}),
    [](const testing::TestParamInfo<AccessCase>& info) { return info.param.label; });

TEST_F(MemEnvTest, ReadOnlyHandleRefusesWriting) {
  std::unique_ptr<File> file = OpenOk("/bbs/voceral.cfg", kOpenReadOnly);
  std::size_t put = 9;
  EXPECT_EQ(file->Write(Bytes("x"), &put), kAccessDenied);
  EXPECT_EQ(put, 0u);
  EXPECT_EQ(file->Truncate(0), kAccessDenied);
  EXPECT_EQ(*env.FileContents("/bbs/Voceral.cfg"), "config");
}

// A rename moves the file under the existing entry's spelling: handles open
// on the old file keep its data, handles of the moved one and their locks
// go with it, and the new entry is durable.
TEST_F(MemEnvTest, RenameReplacesTheEntryAndTheFileKeepsItsHandlesAndLocks) {
  std::unique_ptr<File> old_file = OpenOk("/bbs/voceral.cfg", kOpenReadOnly);
  env.AddFile("/bbs/new.tmp", "new");
  std::unique_ptr<File> moved = OpenOk("/bbs/new.tmp");
  ASSERT_EQ(moved->LockRegion(9, 1), kOk);
  FileId before;
  ASSERT_EQ(moved->Identity(&before), kOk);
  ASSERT_EQ(env.RenameFile("/bbs/NEW.TMP", "/bbs/VOCERAL.CFG"), kOk);
  EXPECT_EQ(ReadAll(*old_file), "config");
  EXPECT_FALSE(env.FileExistsAt("/bbs/new.tmp"));
  EXPECT_EQ(env.HeldLocks("/bbs/Voceral.cfg"),
            (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{9, 1}}));
  FileStatus status;
  ASSERT_EQ(env.Inspect("/BBS/voceral.CFG", &status), kOk);
  EXPECT_TRUE(status.exists);
  EXPECT_EQ(status.id, before);
  EXPECT_EQ(status.host_path, "/bbs/Voceral.cfg");
  EXPECT_EQ(status.host_path.substr(status.base_at), "Voceral.cfg");
  moved.reset();
  env.PowerCut();
  EXPECT_EQ(env.FileContents("/bbs/Voceral.cfg"), "new");
  EXPECT_FALSE(env.FileExistsAt("/bbs/new.tmp"));
  env.SetReadOnly("/bbs", true);
  env.AddFile("/bbs/other.tmp", "x");
  EXPECT_EQ(env.RenameFile("/bbs/other.tmp", "/bbs/voceral.cfg"), kAccessDenied);
  EXPECT_EQ(env.RenameFile("/bbs/none.tmp", "/bbs/voceral.cfg"), kFileNotFound);
}

// What the store asks of a name, a directory and the processes.
TEST_F(MemEnvTest, InspectListAttributesAndProcesses) {
  env.SetReadOnly("/bbs/msg/MSGINFO.BAK", true);
  FileStatus status;
  ASSERT_EQ(env.Inspect("/bbs/msg/msginfo.bak", &status), kOk);
  EXPECT_TRUE(status.read_only);
  EXPECT_FALSE(status.writable);
  ASSERT_EQ(env.Inspect("/bbs/msg/New.Bbs", &status), kOk);
  EXPECT_FALSE(status.exists);
  EXPECT_EQ(status.host_path, "/bbs/msg/New.Bbs");
  EXPECT_EQ(env.Inspect("/bbs/none/x", &status), kPathNotFound);
  std::vector<std::string> names;
  ASSERT_EQ(env.ListDirectory("/BBS/MSG", &names), kOk);
  EXPECT_EQ(names, (std::vector<std::string>{"MSGINFO.BAK", "MSGINFO.BBS"}));
  EXPECT_EQ(env.ListDirectory("/bbs/none", &names), kPathNotFound);
  std::unique_ptr<File> given = OpenOk("/bbs/msg/msginfo.bbs");
  EXPECT_EQ(env.CopyAttributes("/bbs/voceral.cfg", *given), kOk);
  EXPECT_EQ(env.CopyAttributes("/bbs/none.cfg", *given), kFileNotFound);
  MemEnv other;
  other.AddFile("/bbs/msg/msginfo.bbs", "x");
  std::unique_ptr<File> foreign;
  ASSERT_EQ(other.Open("/bbs/msg/msginfo.bbs", kOpenReadWrite, &foreign), kOk);
  EXPECT_EQ(env.CopyAttributes("/bbs/voceral.cfg", *foreign), kInvalidHandle);
  env.SetAttributesUncopyable("/bbs/Voceral.cfg");
  EXPECT_EQ(env.CopyAttributes("/bbs/voceral.cfg", *given), kAccessDenied);
  ASSERT_EQ(given->Close(), kOk);
  EXPECT_EQ(env.CopyAttributes("/bbs/voceral.cfg", *given), kInvalidHandle);
}

// --- Names ----------------------------------------------------------------

TEST_F(MemEnvTest, CreateOverCaseMatchKeepsSpellingAndEmptiesIt) {
  std::unique_ptr<File> file;
  ASSERT_EQ(env.Create("\\BBS\\VOCERAL.CFG", &file), kOk);
  EXPECT_EQ(*env.FileContents("/bbs/Voceral.cfg"), "");
  std::size_t put = 0;
  ASSERT_EQ(file->Write(Bytes("fresh"), &put), kOk);
  EXPECT_EQ(env.FilePaths(), (std::vector<std::string>{"/bbs/Voceral.cfg", "/bbs/msg/MSGINFO.BAK",
                                                       "/bbs/msg/MSGINFO.BBS"}));
  EXPECT_EQ(*env.FileContents("/bbs/Voceral.cfg"), "fresh");
}

TEST_F(MemEnvTest, CreateNewFileTakesTheNameAsGiven) {
  ASSERT_EQ(env.SetCurrentDirectory("/BBS/Msg"), kOk);
  std::unique_ptr<File> file;
  ASSERT_EQ(env.Create("MsgTxt.Bbs", &file), kOk);
  EXPECT_TRUE(env.FileExistsAt("/bbs/msg/MsgTxt.Bbs"));
}

TEST_F(MemEnvTest, CreateRefusals) {
  env.SetReadOnly("/bbs/msg", true);
  env.SetReadOnly("/bbs/Voceral.cfg", true);
  std::unique_ptr<File> file;
  EXPECT_EQ(env.Create("/bbs/msg/NEW.BBS", &file), kAccessDenied);
  EXPECT_EQ(env.Create("/bbs/voceral.cfg", &file), kAccessDenied);
  EXPECT_EQ(env.Create("/bbs/msg", &file), kAccessDenied);
  EXPECT_EQ(env.Create("/bbs/none/x", &file), kPathNotFound);
  EXPECT_EQ(file, nullptr);
  // An existing file in a read-only directory may still be emptied.
  EXPECT_EQ(env.Create("/bbs/msg/msginfo.bbs", &file), kOk);
}

TEST_F(MemEnvTest, FindFirstMatchesFilesAndDirectories) {
  EXPECT_EQ(env.FindFirst("/BBS/MSG"), kOk);
  EXPECT_EQ(env.FindFirst("/BBS/MSG\\"), kOk);
  EXPECT_EQ(env.FindFirst("bbs/msg/msginfo.bbs"), kOk);
  EXPECT_EQ(env.FindFirst("/bbs/msg/MSGTXT.BBS"), kFileNotFound);
  EXPECT_EQ(env.FindFirst("C:\\BBS\\MSG"), kPathNotFound);
}

TEST_F(MemEnvTest, CurrentDirectory) {
  std::string dir;
  ASSERT_EQ(env.GetCurrentDirectory(&dir), kOk);
  EXPECT_EQ(dir, "/");
  EXPECT_EQ(env.SetCurrentDirectory("BBS\\MSG\\"), kOk);
  ASSERT_EQ(env.GetCurrentDirectory(&dir), kOk);
  EXPECT_EQ(dir, "/bbs/msg");
  EXPECT_EQ(env.SetCurrentDirectory("MSGINFO.BBS"), kPathNotFound);
  EXPECT_EQ(env.SetCurrentDirectory("nowhere"), kPathNotFound);
  EXPECT_EQ(env.CurrentDirectoryPath(), "/bbs/msg");
  env.FailCurrentDirectory(kAccessDenied);
  EXPECT_EQ(env.GetCurrentDirectory(&dir), kAccessDenied);
}

// --- Locks ----------------------------------------------------------------

TEST_F(MemEnvTest, RegionLocks) {
  const std::string path = "/bbs/msg/MSGINFO.BBS";
  std::unique_ptr<File> a = OpenOk(path);
  std::unique_ptr<File> b = OpenOk(path);
  ASSERT_EQ(a->LockRegion(407, 1), kOk);
  EXPECT_EQ(env.HeldLocks(path), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{407, 1}}));
  EXPECT_EQ(b->LockRegion(400, 8), kLockViolation);
  EXPECT_EQ(a->LockRegion(407, 1), kLockViolation);
  EXPECT_EQ(b->LockRegion(408, 1), kOk);
  EXPECT_EQ(b->UnlockRegion(407, 1), kLockViolation) << "not b's region";
  EXPECT_EQ(a->UnlockRegion(407, 1), kOk);
  EXPECT_EQ(a->UnlockRegion(407, 1), kLockViolation);
  ASSERT_EQ(a->LockRegion(407, 1), kOk);
  ASSERT_EQ(a->Close(), kOk);
  b.reset();  // the destructor releases too
  EXPECT_TRUE(env.HeldLocks(path).empty());
}

TEST_F(MemEnvTest, SharedLocksShareWithEachOtherOnly) {
  const std::string path = "/bbs/msg/MSGINFO.BBS";
  std::unique_ptr<File> reader_a;
  std::unique_ptr<File> reader_b;
  ASSERT_EQ(env.Open(path, kOpenReadOnly, &reader_a), kOk);
  ASSERT_EQ(env.Open(path, kOpenReadOnly, &reader_b), kOk);
  std::unique_ptr<File> writer = OpenOk(path);
  ASSERT_EQ(reader_a->LockRegionShared(407, 1), kOk);
  EXPECT_EQ(reader_b->LockRegionShared(407, 1), kOk);
  EXPECT_EQ(writer->LockRegion(407, 1), kLockViolation);
  EXPECT_EQ(reader_a->UnlockRegion(407, 1), kOk);
  EXPECT_EQ(reader_b->UnlockRegion(407, 1), kOk);
  ASSERT_EQ(writer->LockRegion(407, 1), kOk);
  EXPECT_EQ(reader_a->LockRegionShared(407, 1), kLockViolation);
  std::unique_ptr<File> write_only = OpenOk(path, 0x41);  // write only, deny none
  EXPECT_EQ(write_only->LockRegionShared(5, 1), kAccessDenied) << "a shared lock needs read access";
}

TEST_F(MemEnvTest, RemoveFileKeepsOpenHandlesWorking) {
  const std::string path = "/bbs/msg/MSGINFO.BBS";
  std::unique_ptr<File> open = OpenOk(path);
  env.InjectFault(Fault{FileOp::kRemove, "msginfo.bbs", 1, kAccessDenied, std::nullopt});
  EXPECT_EQ(env.RemoveFile(path), kAccessDenied);
  EXPECT_TRUE(env.FileExistsAt(path)) << "a failed removal has no effect";
  EXPECT_EQ(env.SyncEntry("\\BBS\\MSG\\msginfo.bbs"), kOk);
  EXPECT_EQ(env.RemoveFile("\\BBS\\MSG\\msginfo.bbs"), kOk);
  EXPECT_FALSE(env.FileExistsAt(path));
  std::uint64_t size = 0;
  EXPECT_EQ(open->Size(&size), kOk);
  EXPECT_EQ(env.RemoveFile(path), kFileNotFound);
  EXPECT_EQ(env.SyncEntry(path), kFileNotFound);
  EXPECT_EQ(env.RemoveFile("/bbs/msg"), kAccessDenied) << "not a directory";
}

TEST_F(MemEnvTest, PowerCutKeepsOnlyWhatWasMadeDurable) {
  std::unique_ptr<File> info = OpenOk("/bbs/msg/MSGINFO.BBS");
  std::size_t put = 0;
  ASSERT_EQ(info->Write(Bytes("ab"), &put), kOk);
  ASSERT_EQ(info->Sync(), kOk);
  ASSERT_EQ(info->Write(Bytes("cd"), &put), kOk);  // not synced
  std::unique_ptr<File> synced;
  ASSERT_EQ(env.Create("/bbs/msg/SYNCED.JNL", &synced), kOk);
  ASSERT_EQ(synced->Write(Bytes("s"), &put), kOk);
  ASSERT_EQ(synced->Sync(), kOk);
  ASSERT_EQ(env.SyncEntry("/bbs/msg/SYNCED.JNL"), kOk);
  std::unique_ptr<File> lost;
  ASSERT_EQ(env.Create("/bbs/msg/LOST.JNL", &lost), kOk);
  ASSERT_EQ(lost->Sync(), kOk);  // its data, but not its entry
  ASSERT_EQ(env.RemoveFile("/bbs/msg/MSGINFO.BAK"), kOk);
  env.AddFile("/bbs/new.tmp", "new");
  ASSERT_EQ(env.RenameFile("/bbs/new.tmp", "/bbs/Voceral.cfg"), kOk);
  info.reset();
  synced.reset();
  lost.reset();

  env.PowerCut();
  EXPECT_EQ(env.FileContents("/bbs/msg/MSGINFO.BBS"), "ab23456789");
  EXPECT_EQ(env.FileContents("/bbs/msg/SYNCED.JNL"), "s");
  EXPECT_FALSE(env.FileExistsAt("/bbs/msg/LOST.JNL"));
  EXPECT_FALSE(env.FileExistsAt("/bbs/msg/MSGINFO.BAK"));
  EXPECT_EQ(env.FileContents("/bbs/Voceral.cfg"), "new");
}

TEST_F(MemEnvTest, ForeignLockAndNoLocking) {
  const std::string path = "/bbs/msg/MSGINFO.BBS";
  env.HoldForeignLock(path, 407, 1);
  std::unique_ptr<File> file = OpenOk("/BBS/MSG/msginfo.bbs");
  EXPECT_EQ(file->LockRegion(407, 1), kLockViolation);
  EXPECT_EQ(file->LockRegion(406, 1), kOk);
  env.ReleaseForeignLocks();
  EXPECT_EQ(file->LockRegion(407, 1), kOk);
  env.SetLockingSupported(false);
  EXPECT_EQ(file->LockRegion(0, 1), kInvalidFunction);
  EXPECT_EQ(file->UnlockRegion(407, 1), kInvalidFunction);
}

// --- Termination requests ---------------------------------------------------

struct TerminationCase {
  const char* label;
  int signal_number;
  int exit_code;
  const char* output;
};

class TerminationTest : public MemEnvTest, public testing::WithParamInterface<TerminationCase> {};

TEST_P(TerminationTest, ActsAtTheNextConsoleOutput) {
  const TerminationCase& c = GetParam();
  env.console().Write("before\n");
  env.RequestTermination(c.signal_number);
  try {
    env.console().Write("after\n");
    FAIL() << "no RunExit";
  } catch (const RunExit& e) {
    EXPECT_EQ(e.exit_code(), c.exit_code);
  }
  EXPECT_EQ(env.ConsoleOutput(), c.output);
  env.console().Write("later\n");  // the request was used up
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminationTest,
                         testing::Values(TerminationCase{"CtrlC", 2, 255, "before\n^C\n"},
                                         TerminationCase{"Term", 15, 143, "before\n"},
                                         TerminationCase{"Hangup", 1, 129, "before\n"}),
                         [](const testing::TestParamInfo<TerminationCase>& info) {
                           return info.param.label;
                         });

TEST_F(MemEnvTest, NothingActsInsideACriticalUpdate) {
  env.RequestTermination(2);
  {
    CriticalUpdate outer(env);
    {
      CriticalUpdate inner(env);
      env.console().Write("a");
      env.Sleep(100);
      env.PollTermination();
    }
    env.console().Write("b");
  }
  EXPECT_EQ(env.ConsoleOutput(), "ab");
  EXPECT_THROW(env.PollTermination(), RunExit);
  EXPECT_EQ(env.ConsoleOutput(), "ab^C\n");
}

TEST_F(MemEnvTest, SleepIsACheckPoint) {
  env.Sleep(2000);
  env.RequestTermination(15);
  EXPECT_THROW(env.Sleep(2000), RunExit);
  EXPECT_EQ(env.SleptMilliseconds(), 2000);
}

TEST_F(MemEnvTest, RequestArrivesAfterTheGivenNumberOfOperations) {
  env.RequestTermination(2, 2);
  EXPECT_EQ(env.FindFirst("/bbs"), kOk);
  env.PollTermination();  // one operation: not yet
  EXPECT_EQ(env.FindFirst("/bbs"), kOk);
  EXPECT_THROW(env.console().Write("x"), RunExit);
}

// --- Other services -----------------------------------------------------------

TEST_F(MemEnvTest, ClockEnvironmentAndConsoleCapture) {
  env.SetNow(DateTime{2026, 3, 4, 5, 6, 7, 8});
  EXPECT_EQ(env.Now().year, 2026);
  EXPECT_EQ(env.Now().hundredths, 8);
  env.SetEnv("RASEM", "C:\\RA");
  EXPECT_EQ(env.GetEnvironmentVariable("RASEM"), "C:\\RA");
  EXPECT_EQ(env.GetEnvironmentVariable("rasem"), std::nullopt);
  std::string exe;
  EXPECT_EQ(env.GetExecutablePath(&exe), kFileNotFound);
  env.SetExecutablePath("/opt/voceral/VOCERAL");
  ASSERT_EQ(env.GetExecutablePath(&exe), kOk);
  EXPECT_EQ(exe, "/opt/voceral/VOCERAL");
  env.console().SetColor(Color::kBrightWhite, Color::kBlack);
  env.console().WriteLine("\xFE line");
  env.console().WriteError("Runtime error 5");
  EXPECT_EQ(env.ConsoleOutput(), "\xFE line\n");
  EXPECT_EQ(env.ErrorOutput(), "Runtime error 5\n");
  ASSERT_EQ(env.ColorChanges().size(), 1u);
  EXPECT_EQ(env.ColorChanges()[0].first, Color::kBrightWhite);
}

TEST_F(MemEnvTest, FilesOutliveTheEnv) {
  std::unique_ptr<File> file;
  {
    MemEnv local;
    local.AddFile("/a.txt", "abc");
    ASSERT_EQ(local.Open("/A.TXT", kOpenReadOnly, &file), kOk);
  }
  EXPECT_EQ(ReadAll(*file), "abc");
  EXPECT_EQ(file->Close(), kOk);
}

}  // namespace
}  // namespace test_doubles
