// A base file replaced by a symbolic link to another user's file (anyone who
// can write the base directory can plant one, and the program often runs as
// root): the run writes nothing through it and says why. Made as root
// (the file at the end given to nobody); skipped otherwise.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "tests/e2e/program_run.h"
#include "tests/hudson/base_fixture.h"
#include "tests/jam/jam_fixture.h"

namespace e2e {
namespace {

constexpr uid_t kNobody = 65534;

struct PlantedCase {
  const char* name;
  bool jam;
  const char* linked;  // the base file made a link
};

void PrintTo(const PlantedCase& c, std::ostream* os) { *os << c.name; }

class PlantedLink : public ::testing::TestWithParam<PlantedCase> {};

TEST_P(PlantedLink, PostsNothingThroughItAndSaysWhy) {
  const PlantedCase& c = GetParam();
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  Scratch scratch;
  std::string base_dir = scratch.base().string() + "/";
  if (c.jam) {
    const jam::test_support::JamBytes base =
        jam::test_support::BuildJamBase(jam::test_support::SampleJamMessages());
    WriteFile(scratch.base() / "GENERAL.JHR", base.jhr);
    WriteFile(scratch.base() / "GENERAL.JDT", base.jdt);
    WriteFile(scratch.base() / "GENERAL.JDX", base.jdx);
    base_dir += "GENERAL.JHR";
  } else {
    scratch.WriteBase(hudson::test_support::BuildBase(hudson::test_support::SampleMessages()));
  }
  // Another user's file with the base file's own bytes, so that the base
  // reads as consistent through the link: `ln -sf <theirs> <base file>`.
  const fs::path theirs = scratch.root() / "theirs";
  const fs::path linked = scratch.base() / c.linked;
  const std::string original = ReadFile(linked);
  WriteFile(theirs, original);
  ASSERT_EQ(::chown(theirs.c_str(), kNobody, kNobody), 0);
  fs::remove(linked);
  fs::create_symlink(theirs, linked);
  const std::string config = ConfigBytes(PostingConfig(base_dir));
  WriteFile(scratch.work() / "VOCERAL.CFG", config);
  WriteFile(scratch.work() / "AD.TXT", "Visite nuestro BBS!\r\n");
  const auto before = scratch.BaseFiles();

  const RunResult run = RunToEnd(scratch.Posting());
  EXPECT_EQ(run.exit_code, 5) << run.out << run.err;
  EXPECT_NE(run.err.find("Runtime error 5\n"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(linked.string() + ": error 5 (acceso denegado: enlace simbolico de otro "
                                           "usuario)"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(ReadFile(theirs), original);
  EXPECT_TRUE(fs::is_symlink(linked));
  EXPECT_EQ(scratch.BaseFiles(), before);
  EXPECT_EQ(ReadFile(scratch.work() / "VOCERAL.CFG"), config);
}

INSTANTIATE_TEST_SUITE_P(Formats, PlantedLink,
                         ::testing::Values(PlantedCase{"HudsonText", false, "MSGTXT.BBS"},
                                           PlantedCase{"HudsonInfo", false, "MSGINFO.BBS"},
                                           PlantedCase{"JamText", true, "GENERAL.JDT"},
                                           PlantedCase{"JamHeader", true, "GENERAL.JHR"}),
                         [](const ::testing::TestParamInfo<PlantedCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace e2e
