// Symbolic links opened for writing on the host: a base file that is a link
// is written through only when the link, every link on the way and the file
// at the end belong to the run's user or to root (env.h, Env::Open). The
// cases that need another user's file are made as root (chown, lchown to
// nobody); without root they are skipped.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "platform/posix_env.h"
#include "tests/platform/scratch_dir.h"

namespace platform {
namespace {

constexpr uid_t kNobody = 65534;

// Gives the entry itself (a link is not followed) to the user nobody.
void GiveToNobody(const std::string& path) {
  ASSERT_EQ(::lchown(path.c_str(), kNobody, kNobody), 0) << path;
}

// Every file the Hudson and the JAM posting open for writing.
const char* const kBaseFiles[] = {"MSGINFO.BBS",  "MSGIDX.BBS",  "MSGHDR.BBS",  "MSGTXT.BBS",
                                  "MSGTOIDX.BBS", "GENERAL.JHR", "GENERAL.JDT", "GENERAL.JDX"};

// How a write open reaches the name.
enum class Opener { kReadWrite, kWriteOnly, kCreate };

DosError OpenFor(Env& env, Opener opener, const std::string& name, std::unique_ptr<File>* file) {
  switch (opener) {
    case Opener::kReadWrite:
      return env.Open(name, kOpenReadWrite, file);
    case Opener::kWriteOnly:
      return env.Open(name, kOpenWriteOnly, file);
    case Opener::kCreate:
      return env.Create(name, file);
  }
  return kGeneralFailure;
}

struct LinkCase {
  const char* name;
  bool foreign_link;    // the base file's link belongs to nobody
  bool middle_link;     // it leads to a second link (in "other/") first
  bool foreign_middle;  // that second link belongs to nobody
  bool foreign_target;  // the file at the end belongs to nobody
  DosError expected;
};

const LinkCase kLinkCases[] = {
    {"OwnLinkToOwnFile", false, false, false, false, kOk},
    {"OwnLinksToOwnFile", false, true, false, false, kOk},
    {"OwnLinkToForeignFile", false, false, false, true, kForeignLink},
    {"ForeignLinkToOwnFile", true, false, false, false, kForeignLink},
    {"OwnLinkThroughForeignLink", false, true, true, false, kForeignLink},
    {"OwnLinksToForeignFile", false, true, false, true, kForeignLink},
};

class WriteThroughLink : public testing::TestWithParam<LinkCase> {};

TEST_P(WriteThroughLink, EveryBaseFileEveryWriteOpen) {
  const LinkCase& c = GetParam();
  const bool needs_other_user = c.foreign_link || c.foreign_middle || c.foreign_target;
  if (needs_other_user && ::geteuid() != 0)
    GTEST_SKIP() << "making another user's files needs root";
  const std::unique_ptr<Env> env = NewPosixEnv(PosixEnvOptions{});
  for (const char* base_file : kBaseFiles) {
    for (const Opener opener : {Opener::kReadWrite, Opener::kWriteOnly, Opener::kCreate}) {
      SCOPED_TRACE(std::string(base_file) + " opener " + std::to_string(static_cast<int>(opener)));
      ScratchDir dir;
      dir.Put("other/target", "their data");
      const std::string target = dir / "other/target";
      if (c.foreign_target) GiveToNobody(target);
      std::string leads_to = target;
      if (c.middle_link) {
        leads_to = dir / "other/middle";
        std::filesystem::create_symlink("target", leads_to);  // relative to its directory
        if (c.foreign_middle) GiveToNobody(leads_to);
      }
      const std::string link = dir / (std::string("base/") + base_file);
      dir.MakeDir("base");
      std::filesystem::create_symlink(leads_to, link);
      if (c.foreign_link) GiveToNobody(link);

      std::unique_ptr<File> file;
      // The configuration may spell the name in another letter case.
      std::string lower = base_file;
      for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      EXPECT_EQ(OpenFor(*env, opener, dir / ("base/" + lower), &file), c.expected);
      if (c.expected == kOk) {
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->Close(), kOk);
        // Written through: Create emptied the file at the end.
        EXPECT_EQ(ScratchDir::Read(target).empty(), opener == Opener::kCreate);
      } else {
        EXPECT_EQ(file, nullptr);
        EXPECT_EQ(ScratchDir::Read(target), "their data");
        EXPECT_TRUE(std::filesystem::is_symlink(link));
      }
      // Reading follows every link, as ever.
      std::unique_ptr<File> reader;
      EXPECT_EQ(env->Open(link, kOpenReadOnly, &reader), kOk);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Links, WriteThroughLink, testing::ValuesIn(kLinkCases),
                         [](const testing::TestParamInfo<LinkCase>& info) {
                           return std::string(info.param.name);
                         });

// A plain file of another user is written as before: only links are asked.
TEST(WriteThroughLinkRule, APlainFileOfAnotherUserIsNoLink) {
  if (::geteuid() != 0) GTEST_SKIP() << "making another user's files needs root";
  ScratchDir dir;
  dir.Put("MSGTXT.BBS", "text");
  GiveToNobody(dir / "MSGTXT.BBS");
  const std::unique_ptr<Env> env = NewPosixEnv(PosixEnvOptions{});
  std::unique_ptr<File> file;
  EXPECT_EQ(env->Open(dir / "MSGTXT.BBS", kOpenReadWrite, &file), kOk);
}

// A link that leads nowhere, of the run's own user: Create makes the file
// at its end, as the host would; another user's such link makes nothing.
TEST(WriteThroughLinkRule, CreateThroughALinkThatLeadsNowhere) {
  for (const bool foreign : {false, true}) {
    if (foreign && ::geteuid() != 0) continue;
    SCOPED_TRACE(foreign);
    ScratchDir dir;
    dir.MakeDir("other");
    std::filesystem::create_symlink(dir / "other/new", dir / "GENERAL.JLR");
    if (foreign) GiveToNobody(dir / "GENERAL.JLR");
    const std::unique_ptr<Env> env = NewPosixEnv(PosixEnvOptions{});
    std::unique_ptr<File> file;
    EXPECT_EQ(env->Create(dir / "GENERAL.JLR", &file), foreign ? kForeignLink : kOk);
    EXPECT_EQ(std::filesystem::exists(dir / "other/new"), !foreign);
  }
}

// The name as spelt is another user's link that leads nowhere, beside the
// base file in another case: the write open is refused at the link, never
// passed on to the file of the other spelling.
TEST(WriteThroughLinkRule, ALinkAtTheNameAsSpeltIsRefusedBesideAnotherCase) {
  if (::geteuid() != 0) GTEST_SKIP() << "making another user's files needs root";
  ScratchDir dir;
  dir.Put("msgtxt.bbs", "text");
  std::filesystem::create_symlink(dir / "nowhere", dir / "MSGTXT.BBS");
  GiveToNobody(dir / "MSGTXT.BBS");
  const std::unique_ptr<Env> env = NewPosixEnv(PosixEnvOptions{});
  std::unique_ptr<File> file;
  EXPECT_EQ(env->Open(dir / "MSGTXT.BBS", kOpenReadWrite, &file), kForeignLink);
  EXPECT_FALSE(std::filesystem::exists(dir / "nowhere"));
}

// What the sysop is shown: access denied by number, the link by its words.
TEST(WriteThroughLinkRule, TheRefusalIsErrorFiveWithItsOwnReason) {
  EXPECT_EQ(DosNumber(kForeignLink), 5);
  EXPECT_EQ(DescribeFailure({kForeignLink, "abrir", "/bbs/jam/GENERAL.JDT", ""}),
            "abrir /bbs/jam/GENERAL.JDT: error 5 (acceso denegado: enlace simbolico de otro "
            "usuario)");
}

}  // namespace
}  // namespace platform
