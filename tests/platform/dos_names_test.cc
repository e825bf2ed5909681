#include "platform/dos_names.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace platform {
namespace {

// A file system given as a table of host paths; a path ending in "/" is a
// directory. Parents are implied.
class FakeLookup : public NameLookup {
 public:
  explicit FakeLookup(std::initializer_list<const char*> entries) {
    entries_["/"] = true;
    for (std::string entry : entries) {
      const bool dir = entry.size() > 1 && entry.back() == '/';
      if (dir) entry.pop_back();
      entries_[entry] = dir;
      for (std::string p = HostParent(entry); p != "/"; p = HostParent(p)) entries_[p] = true;
    }
  }
  bool Exists(const std::string& host_path, bool* is_dir) override {
    const auto it = entries_.find(host_path);
    if (it == entries_.end()) return false;
    *is_dir = it->second;
    return true;
  }
  bool List(const std::string& host_dir, std::vector<std::string>* names) override {
    ++list_calls;
    names->clear();
    if (const auto dir = entries_.find(host_dir); dir == entries_.end() || !dir->second) {
      return false;  // missing, or a file
    }
    // Reverse order, so the resolver's own sorting is what picks the first.
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
      if (it->first != "/" && HostParent(it->first) == host_dir) {
        names->push_back(std::string(HostBaseName(it->first)));
      }
    }
    return true;
  }
  int list_calls = 0;

 private:
  std::map<std::string, bool> entries_;
};

FakeLookup BbsTree() {
  return FakeLookup{
      "/srv/bbs/msg/msginfo.bbs", "/srv/bbs/msg/MSGHDR.BBS", "/srv/bbs/Voceral.cfg",
      "/srv/bbs/both/File.txt",   "/srv/bbs/both/file.txt",  "/srv/bbs/both/FILE.TXT",
      "/srv/bbs/twins/b.TXT",     "/srv/bbs/twins/B.txt",    "/srv/bbs/empty/",
      "/srv/bbs/C:/x.txt",
  };
}

struct ResolveCase {
  const char* label;
  const char* name;
  const char* current_dir;
  DosError error;
  const char* host_path;
};

class ResolveTest : public testing::TestWithParam<ResolveCase> {};

TEST_P(ResolveTest, Resolves) {
  const ResolveCase& c = GetParam();
  FakeLookup lookup = BbsTree();
  const ResolvedName r = ResolveDosName(c.name, c.current_dir, lookup);
  EXPECT_EQ(r.error, c.error);
  EXPECT_EQ(r.host_path, c.host_path);
  // Where the name resolves (or all but a missing last component does), the
  // path for reports is the resolver's.
  if (r.error != kPathNotFound && !r.host_path.empty()) {
    EXPECT_EQ(DosNameForReport(c.name, c.current_dir, lookup), c.host_path);
  }
}

// Where it does not, the report names the part that resolves, then the rest
// as given.
TEST(DosNameForReportTest, KeepsWhatDoesNotResolveAsGiven) {
  struct Case {
    const char* name;
    const char* current_dir;
    const char* report;
  };
  const Case cases[] = {
      {"/SRV/bbs/NoDir\\MsgInfo.BBS", "/", "/srv/bbs/NoDir/MsgInfo.BBS"},
      {"voceral.CFG/x/..", "/srv/bbs", "/srv/bbs/Voceral.cfg/x/.."},  // a file as a directory
      {"C:\\BBS\\VOCERAL.CFG", "/srv", "/srv/C:/BBS/VOCERAL.CFG"},
      {"../MSG/none/", "/srv/bbs/empty", "/srv/bbs/msg/none"},
  };
  FakeLookup lookup = BbsTree();
  for (const Case& c : cases) {
    EXPECT_EQ(DosNameForReport(c.name, c.current_dir, lookup), c.report) << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Names, ResolveTest,
    testing::Values(
        ResolveCase{"StoredUpperCaseDirPlusFile", "/SRV/BBS/MSG\\MSGINFO.BBS", "/", kOk,
                    "/srv/bbs/msg/msginfo.bbs"},
        ResolveCase{"BackslashesOnly", "\\srv\\bbs\\msg\\MsgHdr.bbs", "/", kOk,
                    "/srv/bbs/msg/MSGHDR.BBS"},
        ResolveCase{"RelativeMixedCase", "voceral.CFG", "/srv/bbs", kOk, "/srv/bbs/Voceral.cfg"},
        ResolveCase{"RelativeCurrentDirWithTrailingSlash", "msg/msginfo.bbs", "/srv/bbs/", kOk,
                    "/srv/bbs/msg/msginfo.bbs"},
        ResolveCase{"ExactSpellingPreferred", "/srv/bbs/both/file.txt", "/", kOk,
                    "/srv/bbs/both/file.txt"},
        ResolveCase{"ExactSpellingPreferredUpper", "/srv/bbs/both/FILE.TXT", "/", kOk,
                    "/srv/bbs/both/FILE.TXT"},
        // Byte-wise order: "FILE.TXT" < "File.txt" < "file.txt".
        ResolveCase{"SortedFirstCaseMatch", "/srv/bbs/both/file.TXT", "/", kOk,
                    "/srv/bbs/both/FILE.TXT"},
        ResolveCase{"SortedFirstCaseMatchTwins", "/srv/bbs/twins/b.txt", "/", kOk,
                    "/srv/bbs/twins/B.txt"},
        ResolveCase{"DotAndDotDot", "/srv/./bbs/msg/../VOCERAL.CFG", "/", kOk,
                    "/srv/bbs/Voceral.cfg"},
        ResolveCase{"DotDotAboveRoot", "../../srv/bbs/voceral.cfg", "/srv", kOk,
                    "/srv/bbs/Voceral.cfg"},
        ResolveCase{"DoubledSeparators", "/srv//bbs\\\\msg/msginfo.bbs", "/", kOk,
                    "/srv/bbs/msg/msginfo.bbs"},
        ResolveCase{"DirectoryItself", "/SRV/BBS/MSG\\", "/", kOk, "/srv/bbs/msg"},
        ResolveCase{"MissingLastGivesCreatePath", "/SRV/BBS/MSG\\MSGTXT.BBS", "/", kFileNotFound,
                    "/srv/bbs/msg/MSGTXT.BBS"},
        ResolveCase{"MissingLastInEmptyDir", "empty\\New.Txt", "/srv/bbs", kFileNotFound,
                    "/srv/bbs/empty/New.Txt"},
        ResolveCase{"MissingMiddle", "/srv/bbs/nodir/msginfo.bbs", "/", kPathNotFound, ""},
        ResolveCase{"FileUsedAsDirectory", "/srv/bbs/voceral.cfg/x", "/", kPathNotFound, ""},
        ResolveCase{"DriveLetterIsAComponent", "C:\\BBS\\VOCERAL.CFG", "/srv", kPathNotFound, ""},
        ResolveCase{"DriveLetterFoundWhenPresent", "c:\\X.TXT", "/srv/bbs", kOk,
                    "/srv/bbs/C:/x.txt"},
        ResolveCase{"EmptyName", "", "/srv/bbs", kFileNotFound, ""}),
    [](const testing::TestParamInfo<ResolveCase>& info) { return info.param.label; });

TEST(ResolveDosNameTest, ReportsWhetherTheEntryIsADirectory) {
  FakeLookup lookup = BbsTree();
  EXPECT_TRUE(ResolveDosName("/srv/BBS", "/", lookup).is_dir);
  EXPECT_TRUE(ResolveDosName(".", "/srv/bbs", lookup).is_dir);
  EXPECT_FALSE(ResolveDosName("/srv/bbs/VOCERAL.CFG", "/", lookup).is_dir);
}

TEST(ResolveDosNameTest, NameIsCutAtNul) {
  FakeLookup lookup = BbsTree();
  const std::string name("voceral.cfg\0/more", 17);
  const ResolvedName r = ResolveDosName(name, "/srv/bbs", lookup);
  EXPECT_EQ(r.error, kOk);
  EXPECT_EQ(r.host_path, "/srv/bbs/Voceral.cfg");
}

TEST(ResolveDosNameTest, ExactSpellingNeedsNoListing) {
  FakeLookup lookup = BbsTree();
  ASSERT_EQ(ResolveDosName("/srv/bbs/msg/msginfo.bbs", "/", lookup).error, kOk);
  EXPECT_EQ(lookup.list_calls, 0);
}

// A name whose last component alone is missing as spelt is resolved in
// its directory as the walk resolves it, with that directory's listing.
TEST(ResolveInDirectoryTest, AnswersAsTheWalkWithOneListing) {
  struct Case {
    const char* dir;
    const char* component;
  };
  const Case cases[] = {
      {"/srv/bbs/both", "FILE.txt"},    // sorted-first case match
      {"/srv/bbs/msg", "MSGINFO.BBS"},  // the one entry of another case
      {"/srv/bbs/msg", "MSGTXT.BBS"},   // none: where it would be made
      {"/srv/bbs/empty", "New.Txt"},
  };
  for (const Case& c : cases) {
    FakeLookup lookup = BbsTree();
    const std::string name = std::string(c.dir) + "/" + c.component;
    const ResolvedName walked = ResolveDosName(name, "/", lookup);
    lookup.list_calls = 0;
    const ResolvedName r = ResolveInDirectory(c.dir, c.component, lookup);
    EXPECT_EQ(r.error, walked.error) << name;
    EXPECT_EQ(r.host_path, walked.host_path) << name;
    EXPECT_EQ(lookup.list_calls, 1) << name;
  }
}

// A listing's entry for a component: the exact spelling, else the sorted-
// first match ignoring case, found among the names alone (none of these is
// on the lookup's file system: a listed entry counts whatever it is now).
TEST(ListedEntryForTest, TakesTheResolversEntryFromTheNamesAlone) {
  FakeLookup nothing{};
  const std::vector<std::string> names = {"x.msg", "b.TXT", "B.txt", "12.MJN"};
  EXPECT_EQ(ListedEntryFor(names, "b.TXT", nothing), "b.TXT");
  EXPECT_EQ(ListedEntryFor(names, "b.txt", nothing), "B.txt");  // "B.txt" < "b.TXT"
  EXPECT_EQ(ListedEntryFor(names, "12.mjn", nothing), "12.MJN");
  EXPECT_EQ(ListedEntryFor(names, "13.mjn", nothing), std::nullopt);
  EXPECT_EQ(ListedEntryFor({}, "x.msg", nothing), std::nullopt);
  EXPECT_EQ(nothing.list_calls, 0);
}

TEST(EntryNameInTest, IsTheOneComponentAfterTheDirectory) {
  struct Case {
    const char* dir;
    const char* name;
    std::optional<std::string_view> entry;
  };
  const Case cases[] = {
      {"MSGBASE\\", "MSGBASE\\12.MSG", "12.MSG"},
      {"MSGBASE", "MSGBASE/12.MSG", "12.MSG"},
      {"/bbs/echo/", "/bbs/echo/12.msg", "12.msg"},
      {"", "12.MSG", "12.MSG"},
      {"MSGBASE\\", "msgbase\\12.MSG", std::nullopt},  // the directory spelt otherwise
      {"MSGBASE", "MSGBASE12.MSG", std::nullopt},
      {"MSGBASE\\", "MSGBASE\\SUB\\12.MSG", std::nullopt},
      {"MSGBASE\\", "MSGBASE\\", std::nullopt},
      {"MSGBASE\\", "MSGBASE\\..", std::nullopt},
      {"", "C:12.MSG", std::nullopt},  // a drive's directory
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EntryNameIn(c.dir, c.name), c.entry) << c.dir << " " << c.name;
  }
  EXPECT_EQ(EntryNameIn("", std::string_view("12.MSG\0x", 8)), std::nullopt);
}

TEST(EqualIgnoringAsciiCaseTest, FoldsOnlyAsciiLetters) {
  EXPECT_TRUE(EqualIgnoringAsciiCase("MsgInfo.BBS", "msginfo.bbs"));
  EXPECT_FALSE(EqualIgnoringAsciiCase("msginfo.bbs", "msginfo.bb"));
  // "@" (0x40) and "`" (0x60) differ by the case bit but are no letters.
  EXPECT_FALSE(EqualIgnoringAsciiCase("@", "`"));
  // Code page 437 letters are not folded: 0x80 "Ç" vs 0x87 "ç".
  EXPECT_FALSE(EqualIgnoringAsciiCase("\x80", "\x87"));
}

}  // namespace
}  // namespace platform
