// The choice of format by the configured base directory, one rule for the
// posting run, setup and hudson-dump: a name whose last component is a base
// name and ".JHR" in any case names that JAM area, one ending in ".SQD" that
// Squish area, any other the Hudson base of that directory.
#include "formats/format_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "posting/message_base.h"
#include "testing/mem_env.h"
#include "tests/hudson/base_fixture.h"
#include "tests/jam/jam_fixture.h"
#include "tests/jam/post_fixture.h"

namespace formats {
namespace {

TEST(FormatOf, TheLastComponentsExtensionInAnyCase) {
  struct Case {
    const char* base_dir;
    const char* format;
  };
  const std::vector<Case> cases = {
      {"\\BBS\\JAM\\GENERAL.JHR", "JAM"},
      {"/srv/bbs/jam/general.jhr", "JAM"},
      {"\\BBS\\SQUISH\\ADS.SQD", "Squish"},
      {"/srv/bbs/squish/Ads.Sqd", "Squish"},
      {"\\BBS\\ADS.SQD\\", "Hudson"},
      {"\\BBS\\ADS.SQI", "Hudson"},
      {"C:\\BBS\\General.JhR", "JAM"},
      {"GENERAL.JHR", "JAM"},
      // A separator after it names a directory; an extension alone names
      // no area.
      {"\\BBS\\GENERAL.JHR\\", "Hudson"},
      {"GENERAL.JHR/", "Hudson"},
      {".JHR", "Hudson"},
      {"\\BBS.JHR\\MSG", "Hudson"},
      {"\\BBS\\GENERAL.JHRX", "Hudson"},
      {"\\BBS\\GENERALJHR", "Hudson"},
      {"\\BBS\\MSGBASE\\", "Hudson"},
      {"", "Hudson"},
      // A *.MSG area: the pattern as the last component, in any case.
      {"\\BBS\\ECHO\\ADS\\*.MSG", "*.MSG"},
      {"/srv/ftn/echo/*.msg", "*.MSG"},
      {"*.Msg", "*.MSG"},
      {"\\BBS\\ECHO\\*.MSG\\", "Hudson"},
      {"\\BBS\\ECHO\\1.MSG", "Hudson"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(FormatOf(c.base_dir).label, c.format) << c.base_dir;
  }
}

// Here both formats live in one directory, so only the name decides.
TEST(OpenMessageBase, TheBaseDirectorysNameChoosesTheFormat) {
  struct Case {
    const char* base_dir;
    bool jam_grows;
    bool hudson_grows;
  };
  const std::vector<Case> cases = {
      {"\\BBS\\JAM\\GENERAL.JHR", true, false},
      {"/bbs/jam/general.jhr", true, false},
      {"\\BBS\\JAM\\General.Jhr", true, false},
      {"\\BBS\\JAM\\", false, true},
      // A separator after it: a directory of that name, which is not there.
      {"\\BBS\\JAM\\GENERAL.JHR\\", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base_dir);
    test_doubles::MemEnv env;
    const jam::test_support::JamBytes jam =
        jam::test_support::BuildJamBase(jam::test_support::SampleJamMessages());
    jam::test_support::WriteJam(env, jam);
    const hudson::test_support::BaseBytes hudson =
        hudson::test_support::BuildBase(hudson::test_support::SampleMessages());
    hudson::test_support::WriteBase(env, "/bbs/jam/", hudson);

    posting::NoTrace trace;
    const posting::PostResult result =
        OpenMessageBase(env, trace, c.base_dir, {})->Post(jam::test_support::Outgoing(), nullptr);
    EXPECT_EQ(result.status == posting::kPosted, c.jam_grows || c.hudson_grows);
    EXPECT_EQ(jam::test_support::ReadJam(env).jdx.size() > jam.jdx.size(), c.jam_grows);
    EXPECT_EQ(hudson::test_support::ReadBase(env, "/bbs/jam/").idx.size() > hudson.idx.size(),
              c.hudson_grows);
  }
}

}  // namespace
}  // namespace formats
