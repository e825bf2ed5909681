// DOS names on a real directory tree: case, separators, creating over an
// entry of another case, and the error numbers of missing parts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/posix_env.h"
#include "tests/platform/scratch_dir.h"

namespace platform {
namespace {

class PosixNamesTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_.Put("Bbs/Msg/MsgInfo.bbs", "info");
    dir_.Put("Bbs/Msg/MSGTXT.BBS", "text");
    dir_.Put("Bbs/Cfg", "a file, not a directory");
    // Two spellings of one name: the exact one wins, else the first sorted.
    dir_.Put("Bbs/abc", "lower");
    dir_.Put("Bbs/ABC", "upper");
    dir_.MakeDir("Bbs/Empty");
    env_ = NewPosixEnv(PosixEnvOptions{});
  }

  // The content read through the Env, or the DOS error as text.
  std::string ReadThroughEnv(const std::string& name) {
    std::unique_ptr<File> file;
    if (const DosError error = env_->Open(name, kOpenReadOnly, &file); error != kOk) {
      return "error " + std::to_string(DosNumber(error));
    }
    std::vector<std::uint8_t> buf(64);
    std::size_t got = 0;
    EXPECT_EQ(file->Read(buf, &got), kOk);
    return std::string(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(got));
  }

  ScratchDir dir_;
  std::unique_ptr<Env> env_;
};

TEST_F(PosixNamesTest, OpenResolvesCaseAndSeparators) {
  struct Case {
    std::string relative;  // appended to the scratch directory
    std::string expected;
  };
  const Case cases[] = {
      {"/Bbs/Msg/MsgInfo.bbs", "info"},
      {"/BBS/MSG/MSGINFO.BBS", "info"},
      {"\\bbs\\msg\\msginfo.bbs", "info"},
      {"\\BBS/msg\\MsgInfo.BBS", "info"},
      {"/BBS//MSG\\\\msgtxt.bbs", "text"},
      {"/BBS/MSG/./../Msg/msginfo.bbs", "info"},
      {"/bbs/abc", "lower"},
      {"/bbs/ABC", "upper"},
      {"/bbs/Abc", "upper"},  // "ABC" sorts before "abc"
      {"/BBS/MSG/MISSING.BBS", "error 2"},
      {"/BBS/NOWHERE/MSGINFO.BBS", "error 3"},
      {"/BBS/CFG/MSGINFO.BBS", "error 3"},  // a file used as a directory
      {"/BBS/EMPTY", "error 5"},            // a directory is no file
      {"/C:/BBS/MSG/MSGINFO.BBS", "error 3"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadThroughEnv(dir_.path() + c.relative), c.expected) << c.relative;
  }
}

TEST_F(PosixNamesTest, ADirectoryIsNoFileInAnyOpenMode) {
  for (const OpenMode mode : {kOpenReadOnly, OpenMode{0x41}, kOpenReadWrite}) {
    for (const std::string relative : {"/Bbs/Empty", "/BBS/EMPTY"}) {
      std::unique_ptr<File> file;
      EXPECT_EQ(env_->Open(dir_.path() + relative, mode, &file), kAccessDenied)
          << relative << " mode " << int{mode};
    }
  }
}

// ".." steps back along the name as written, also after a symbolic link to a
// directory; the host would step back from the link's target instead.
TEST_F(PosixNamesTest, DotDotStepsBackAlongTheNameNotTheLinkTarget) {
  dir_.Put("Bbs/Msg/Only-in-msg.txt", "in msg");
  dir_.Put("Only-at-top.txt", "at top");
  std::filesystem::create_directory_symlink(dir_ / "Bbs/Msg", dir_ / "Link");
  struct Case {
    std::string relative;
    std::string expected;
  };
  const Case cases[] = {
      {"/Link/Only-in-msg.txt", "in msg"},
      {"/Link/../Only-at-top.txt", "at top"},
      {"/Link/../Bbs/Msg/MsgInfo.bbs", "info"},
      {"/Link/../Msg/MsgInfo.bbs", "error 3"},  // the host's reading of it
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadThroughEnv(dir_.path() + c.relative), c.expected) << c.relative;
  }
}

// Puts the process back into its starting directory at the end of a test.
class RestoreCurrentDirectory {
 public:
  RestoreCurrentDirectory() : saved_(std::filesystem::current_path()) {}
  ~RestoreCurrentDirectory() { std::filesystem::current_path(saved_); }

 private:
  std::filesystem::path saved_;
};

TEST_F(PosixNamesTest, RelativeNamesStartAtTheCurrentDirectory) {
  RestoreCurrentDirectory restore;
  ASSERT_EQ(env_->SetCurrentDirectory(dir_.path() + "\\BBS\\"), kOk);
  std::string now;
  ASSERT_EQ(env_->GetCurrentDirectory(&now), kOk);
  EXPECT_EQ(now, std::filesystem::canonical(dir_ / "Bbs").string());
  EXPECT_EQ(ReadThroughEnv("MSG\\MSGINFO.BBS"), "info");
  EXPECT_EQ(ReadThroughEnv("..\\Bbs\\msg\\msginfo.bbs"), "info");
  EXPECT_EQ(ReadThroughEnv("Msg\\none"), "error 2");
}

// Relative names are matched case-blind as absolute ones are, in a
// directory spelt as it is, in another case, or the current one; a removal
// takes the existing spelling.
TEST_F(PosixNamesTest, RelativeNamesInADirectorySpeltAsItIs) {
  RestoreCurrentDirectory restore;
  ASSERT_EQ(env_->SetCurrentDirectory(dir_.path() + "/Bbs"), kOk);
  struct Case {
    std::string name;
    std::string expected;
  };
  const Case cases[] = {
      {"Msg\\msginfo.BBS", "info"},
      {"Msg/MSGTXT.bbs", "text"},
      {"Abc", "upper"},  // no directory part: the current one; "ABC" sorts first
      {"abc", "lower"},
      {"Msg\\none", "error 2"},
      {"Cfg\\MSGINFO.BBS", "error 3"},  // a file used as a directory
      {"Empty", "error 5"},
      {"Empty\\none", "error 2"},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadThroughEnv(c.name), c.expected) << c.name;

  EXPECT_EQ(env_->RemoveFile("Empty"), kAccessDenied);
  EXPECT_EQ(env_->RemoveFile("Msg\\none"), kFileNotFound);
  ASSERT_EQ(env_->RemoveFile("msg\\MSGTXT.bbs"), kOk);  // the existing spelling goes
  EXPECT_EQ(dir_.List("Bbs/Msg"), (std::set<std::string>{"MsgInfo.bbs"}));
  ASSERT_EQ(env_->RemoveFile("Msg/MsgInfo.bbs"), kOk);
  EXPECT_EQ(dir_.List("Bbs/Msg"), (std::set<std::string>{}));
}

TEST_F(PosixNamesTest, SetCurrentDirectoryRefusesFilesAndMissingDirectories) {
  for (const std::string relative : {"/BBS/CFG", "/BBS/NONE", "/NONE/MSG"}) {
    EXPECT_EQ(env_->SetCurrentDirectory(dir_.path() + relative), kPathNotFound) << relative;
  }
}

TEST_F(PosixNamesTest, FindFirstMatchesFilesAndDirectories) {
  struct Case {
    std::string relative;
    DosError expected;
  };
  const Case cases[] = {
      {"/BBS/MSG/MSGINFO.BBS", kOk},
      {"/BBS/MSG", kOk},
      {"/bbs/msg\\", kOk},
      {"/BBS/MSG/NONE", kFileNotFound},
      {"/BBS/NONE/MSGINFO.BBS", kPathNotFound},
      {"", kFileNotFound},
  };
  for (const Case& c : cases) {
    const std::string name = c.relative.empty() ? "" : dir_.path() + c.relative;
    EXPECT_EQ(env_->FindFirst(name), c.expected) << c.relative;
  }
}

TEST_F(PosixNamesTest, CreateOverAnotherCaseKeepsTheExistingSpelling) {
  std::unique_ptr<File> file;
  ASSERT_EQ(env_->Create(dir_.path() + "\\BBS\\MSG\\MSGINFO.BBS", &file), kOk);
  std::size_t put = 0;
  const std::uint8_t byte[] = {'X'};
  ASSERT_EQ(file->Write(byte, &put), kOk);
  ASSERT_EQ(file->Close(), kOk);

  EXPECT_EQ(dir_.List("Bbs/Msg"), (std::set<std::string>{"MSGTXT.BBS", "MsgInfo.bbs"}));
  EXPECT_EQ(ScratchDir::Read(dir_ / "Bbs/Msg/MsgInfo.bbs"), "X");
}

TEST_F(PosixNamesTest, CreateNewFileTakesTheNameAsGiven) {
  std::unique_ptr<File> file;
  ASSERT_EQ(env_->Create(dir_.path() + "/bbs/msg/MsgToIdx.Bbs", &file), kOk);
  EXPECT_EQ(dir_.List("Bbs/Msg"),
            (std::set<std::string>{"MSGTXT.BBS", "MsgInfo.bbs", "MsgToIdx.Bbs"}));
}

TEST_F(PosixNamesTest, CreateReportsMissingPathsAndDirectories) {
  struct Case {
    std::string relative;
    DosError expected;
  };
  const Case cases[] = {
      {"/BBS/NONE/NEW.BBS", kPathNotFound},
      {"/BBS/CFG/NEW.BBS", kPathNotFound},
      {"/BBS/EMPTY", kAccessDenied},
  };
  for (const Case& c : cases) {
    std::unique_ptr<File> file;
    EXPECT_EQ(env_->Create(dir_.path() + c.relative, &file), c.expected) << c.relative;
  }
}

// A drive letter is mapped through VOCERAL_DRIVE_<letter>; the rest of the
// name resolves inside that directory, letter case ignored as anywhere.
TEST_F(PosixNamesTest, DriveLettersMapThroughTheEnvironment) {
  RestoreCurrentDirectory restore;
  ASSERT_EQ(::setenv("VOCERAL_DRIVE_C", (dir_.path() + "/Bbs").c_str(), 1), 0);
  ::unsetenv("VOCERAL_DRIVE_Q");
  const std::string names[] = {"C:\\MSG\\MSGINFO.BBS", "c:/msg/msginfo.bbs", "C:MSG\\MsgInfo.bbs"};
  for (const std::string& name : names) EXPECT_EQ(ReadThroughEnv(name), "info") << name;
  EXPECT_EQ(env_->HostPath("C:\\MSG\\MSGINFO.BBS"), dir_.path() + "/Bbs/Msg/MsgInfo.bbs");
  EXPECT_EQ(ReadThroughEnv("C:\\MSG\\MISSING.BBS"), "error 2");

  std::unique_ptr<File> file;
  ASSERT_EQ(env_->Create("C:\\MSG\\NEW.BBS", &file), kOk);
  file.reset();
  EXPECT_TRUE(std::filesystem::exists(dir_.path() + "/Bbs/Msg/NEW.BBS"));
  ASSERT_EQ(env_->SetCurrentDirectory("c:\\msg"), kOk);
  EXPECT_EQ(ReadThroughEnv("MSGTXT.BBS"), "text");

  // Without a mapping the name names nothing, and its report says what to set.
  EXPECT_EQ(ReadThroughEnv("Q:\\MSG\\MSGINFO.BBS"), "error 3");
  EXPECT_EQ(env_->Create("q:\\NEW.BBS", &file), kPathNotFound);
  EXPECT_EQ(env_->CreateExclusive("q:NEW.BBS", &file), kPathNotFound);
  EXPECT_EQ(env_->SetCurrentDirectory("Q:\\"), kPathNotFound);
  EXPECT_EQ(env_->HostPath("Q:\\MSG\\MSGINFO.BBS"),
            "Q:\\MSG\\MSGINFO.BBS (la unidad Q: no esta asignada: defina VOCERAL_DRIVE_Q)");
  ::unsetenv("VOCERAL_DRIVE_C");
  EXPECT_EQ(ReadThroughEnv("C:\\MSG\\MSGINFO.BBS"), "error 3");
}

// A name of the configuration holds code page 437 bytes; the directory's
// names are in the host's character set. A name is found by its bytes (as
// DOS case aside) and, failing that, by the entries' names read in that
// character set, letter case ignored as DOS ignores it.
TEST(PosixNamesCharacterSet, CodePage437NamesFindEntriesInTheHostCharacterSet) {
  ScratchDir dir;
  dir.Put("base a\xC3\xB1o/F", "utf8 ano");  // "base año" in UTF-8
  dir.Put("A\xC3\xB1o/F", "Ano");            // "Año" and "año": the first sorted
  dir.Put("a\xC3\xB1o/F", "ano");
  dir.Put("M\xC3\xBAsica/F", "musica");   // "Música": Ú is not in code page 437
  dir.Put("caf\xC3\xA9/F", "cafe");       // "café"
  dir.Put("te\xCC\x81/F", "te nfd");      // "té" with a combining accent
  dir.Put("viejo\xA4/F", "cp437 bytes");  // named in code page 437 bytes
  struct Case {
    bool utf8;  // the host's character set: UTF-8, else code page 437 itself
    const char* name;
    const char* expected;
  };
  const Case cases[] = {
      {true, "BASE A\xA5O/F", "utf8 ano"},      // Ñ
      {true, "base a\xA4o/f", "utf8 ano"},      // ñ
      {true, "BASE ANO/F", "error 3"},          // N is no Ñ
      {true, "base a\xC3\xB1o/F", "utf8 ano"},  // the UTF-8 bytes themselves
      {true, "A\xA5O/F", "Ano"},
      {true, "a\xA4o/F", "ano"},  // the exact spelling read: "año" itself
      {true, "MUSICA/F", "musica"},
      {true, "M\xA3SICA/F", "musica"},  // ú
      {true, "CAF\x90/F", "cafe"},      // É
      {true, "CAFE/F", "error 3"},
      {true, "T\x90/F", "error 3"},  // a combining accent has no byte
      {true, "VIEJO\xA4/F", "cp437 bytes"},
      {false, "VIEJO\xA5/F", "cp437 bytes"},  // read in code page 437: ñ is Ñ
      {false, "BASE A\xA5O/F", "error 3"},    // UTF-8 bytes are no code page 437 ñ
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.utf8 ? " utf8" : " cp437"));
    PosixEnvOptions options;
    options.utf8 = c.utf8;
    const std::unique_ptr<Env> env = NewPosixEnv(options);
    std::unique_ptr<File> file;
    const DosError error = env->Open(dir / c.name, kOpenReadOnly, &file);
    std::string got = "error " + std::to_string(DosNumber(error));
    if (error == kOk) {
      std::vector<std::uint8_t> buf(64);
      std::size_t read = 0;
      EXPECT_EQ(file->Read(buf, &read), kOk);
      got.assign(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(read));
    }
    EXPECT_EQ(got, c.expected);
  }
}

// What the reports and --show name is the entry found, in its spelling.
TEST(PosixNamesCharacterSet, TheHostPathIsTheEntryFound) {
  ScratchDir dir;
  dir.Put("base a\xC3\xB1o/MSGINFO.BBS", "info");
  PosixEnvOptions options;
  options.utf8 = true;
  const std::unique_ptr<Env> env = NewPosixEnv(options);
  EXPECT_EQ(env->HostPath(dir / "BASE A\xA5O\\MSGINFO.BBS"), dir / "base a\xC3\xB1o/MSGINFO.BBS");
}

}  // namespace
}  // namespace platform
