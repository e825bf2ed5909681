// hudson-dump given a JAM base on the real host: a .JHR name lists the base,
// and a file of the base that is a FIFO or a directory is refused by name
// at once (a FIFO without a writer would otherwise hold the open forever).
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "jam/records.h"
#include "tests/e2e/program_run.h"

namespace e2e {
namespace {

// An empty JAM base AREA.JHR, AREA.JDX, AREA.JDT in `dir`.
void WriteEmptyJamBase(const fs::path& dir) {
  std::array<std::uint8_t, jam::BaseHeader::kSize> fixed{};
  jam::BaseHeader{}.Encode(fixed);
  WriteFile(dir / "AREA.JHR", std::string(fixed.begin(), fixed.end()));
  WriteFile(dir / "AREA.JDX", "");
  WriteFile(dir / "AREA.JDT", "");
}

TEST(JamDumpOnTheHost, ListsABaseAndRefusesFilesThatAreNotRegular) {
  struct Case {
    const char* name;
    const char* replaced;  // the file made a FIFO or a directory, or nullptr
    bool fifo;
    int exit_code;
    std::string err;  // what standard error starts with
  };
  const Case cases[] = {
      {"a consistent base", nullptr, false, 0, ""},
      {"the header file a FIFO", "AREA.JHR", true, 2, "hudson-dump: cannot read "},
      {"the text file a FIFO", "AREA.JDT", true, 2, "hudson-dump: cannot read "},
      {"the index a directory", "AREA.JDX", false, 2, "hudson-dump: cannot read "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch scratch;
    WriteEmptyJamBase(scratch.base());
    std::string why;
    if (c.replaced != nullptr) {
      const fs::path path = scratch.base() / c.replaced;
      fs::remove(path);
      if (c.fifo) {
        ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
        why = path.string() + ": not a regular file (a FIFO, device or socket)\n";
      } else {
        fs::create_directory(path);
        why = path.string() + ": a directory, not a file\n";
      }
    }
    Launch dump = scratch.Posting({(scratch.base() / "area.jhr").string()});
    dump.program = HUDSON_DUMP_PATH;
    const RunResult run = RunToEnd(dump);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    EXPECT_EQ(run.err, c.err.empty() ? "" : c.err + why);
    if (c.exit_code == 0) {
      EXPECT_TRUE(run.out.ends_with("Consistent: 0 message header(s)\n")) << run.out;
    }
  }
}

}  // namespace
}  // namespace e2e
