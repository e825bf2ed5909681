// PostMsgArea failures: every host call of a clean posting failing in turn
// (and, for reads and writes, moving a single byte). A posting either
// completes (the area exactly as a clean posting leaves it) or leaves the
// area as it was, without the file it created; in every case no journal and
// no open file.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "msg/post_msg.h"
#include "platform/dos_names.h"
#include "tests/msg/msg_fixture.h"

namespace msg {
namespace {

using test_doubles::FileOp;

// The area every case starts from: the high-water mark and two messages.
class SweptPosting : public test_support::MsgPosting {
 public:
  SweptPosting() {
    AddMessage("1.msg", std::string(190, '\0') + '\0');
    AddMessage("2.msg", std::string(190, 'a') + "text\r" + '\0');
    AddMessage("5.msg", std::string(190, 'b') + "text\r" + '\0');
  }
};

struct SweepCase {
  FileOp op;
  std::string file;  // the last component of the path
  int occurrence;
  bool short_transfer;
};

void PrintTo(const SweepCase& c, std::ostream* os) {
  *os << "op " << static_cast<int>(c.op) << " #" << c.occurrence << " on " << c.file
      << (c.short_transfer ? " (1 byte)" : "");
}

// Every host call of a clean posting, as the fault that hits it.
std::vector<SweepCase> SweepCases() {
  SweptPosting clean;
  clean.env_.ClearOps();
  EXPECT_EQ(clean.Post(), posting::kPosted);
  std::vector<SweepCase> cases;
  std::map<std::pair<FileOp, std::string>, int> counts;
  for (const test_doubles::OpRecord& op : clean.env_.Ops()) {
    std::string file(platform::HostBaseName(op.path));
    for (char& c : file) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const int n = ++counts[{op.op, file}];
    cases.push_back({op.op, file, n, false});
    if (op.op == FileOp::kRead || op.op == FileOp::kWrite) cases.push_back({op.op, file, n, true});
  }
  return cases;
}

class MsgSweepTest : public ::testing::TestWithParam<SweepCase>, public SweptPosting {};

TEST_P(MsgSweepTest, EndsPostedOrUntouched) {
  SweptPosting clean;
  ASSERT_EQ(clean.Post(), posting::kPosted);
  const std::map<std::string, std::string> posted = clean.Area();
  const std::map<std::string, std::string> before = Area();
  const SweepCase& c = GetParam();
  test_doubles::Fault fault{c.op, c.file, c.occurrence, platform::kGeneralFailure, std::nullopt};
  if (c.short_transfer) fault.short_count = 1;
  env_.InjectFault(fault);
  bool fatal = false;
  try {
    Post();
  } catch (const platform::FatalIoError&) {
    fatal = true;
  }
  const std::map<std::string, std::string> now = Area();
  if (!fatal && result_.status == posting::kPosted) {
    EXPECT_EQ(now, posted);
  } else if (fatal) {
    // A fatal error leaves the claim (an empty file) at most.
    std::map<std::string, std::string> without_claim = now;
    if (without_claim.contains("6.msg") && without_claim.at("6.msg").empty()) {
      without_claim.erase("6.msg");
    }
    EXPECT_TRUE(now == posted || without_claim == before);
  } else {
    EXPECT_EQ(now, before) << "status " << result_.status;
    ASSERT_FALSE(trace_.lines.empty());
    EXPECT_EQ(trace_.lines.back(), "Posting failed: status " + std::to_string(result_.status));
  }
  ExpectCleanExit();
}

INSTANTIATE_TEST_SUITE_P(EveryHostCall, MsgSweepTest, ::testing::ValuesIn(SweepCases()));

}  // namespace
}  // namespace msg
