// A configuration written on DOS or Windows names its base in code page 437
// ("BASE A\xA5O\"), while the directory on Linux is named in UTF-8
// ("base año"): in a UTF-8 locale, and in the C locale (which names no
// character set; Linux names are UTF-8), the run finds the directory and
// posts, and --show names the directory it found.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/program_run.h"
#include "tests/hudson/base_fixture.h"

namespace e2e {
namespace {

TEST(AccentedName, ACodePage437NameFindsItsUtf8Directory) {
  for (const char* locale : {"C.UTF-8", "C"}) {
    SCOPED_TRACE(locale);
    Scratch scratch;
    const fs::path found = scratch.root() / "base a\xC3\xB1o";  // "base año"
    fs::create_directories(found);
    const auto base = hudson::test_support::BuildBase(hudson::test_support::SampleMessages());
    WriteFile(found / "MSGINFO.BBS", base.info);
    WriteFile(found / "MSGIDX.BBS", base.idx);
    WriteFile(found / "MSGHDR.BBS", base.hdr);
    WriteFile(found / "MSGTXT.BBS", base.txt);
    WriteFile(found / "MSGTOIDX.BBS", base.toidx);
    WriteFile(scratch.work() / "VOCERAL.CFG",
              ConfigBytes(PostingConfig(scratch.root().string() + "/BASE A\xA5O\\")));
    WriteFile(scratch.work() / "AD.TXT", "Visite nuestro BBS!\r\n");

    Launch show = scratch.Posting({"--show"});
    show.locale = locale;
    const RunResult shown = RunToEnd(show);
    EXPECT_EQ(shown.exit_code, 0) << shown.out << shown.err;
    // The directory found, in its own spelling (its bytes shown as the
    // console shows code page 437), not the configuration's.
    const std::string shown_dir = "-> " + scratch.root().string() + "/base a";
    EXPECT_NE(shown.out.find(shown_dir), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("/MSGINFO.BBS (existe)"), std::string::npos) << shown.out;

    Launch post = scratch.Posting();
    post.locale = locale;
    const RunResult run = RunToEnd(post);
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("Publicidad agregada con Exito!"), std::string::npos) << run.out;
    EXPECT_NE(ReadFile(found / "MSGTXT.BBS"), base.txt);
  }
}

}  // namespace
}  // namespace e2e
