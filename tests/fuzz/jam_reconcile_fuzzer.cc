// The JAM reconcile on an area that another program posted to after our
// posting was killed: an area of 0 to 3 messages, a posting of any length
// killed after any of its writes, 0 to 3 messages of the other program
// (each perhaps stored deleted), then at most four hostile changes to an
// area file or to the journal.
//
// Invariants: a refusal writes nothing; otherwise the .JDT and .JDX files
// stay as they were and the .JHR file changes only in the fixed header's
// ModCounter and ActiveMsgs and in our header's attribute; without hostile
// changes the reconcile never refuses and the area is consistent after it;
// a second reconcile writes nothing.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "jam/post_msg.h"
#include "jam/reconcile.h"
#include "jam/records.h"
#include "killed_update.h"
#include "posting/journal.h"
#include "testing/mem_env.h"
#include "tests/jam/jam_fixture.h"

namespace {

namespace ts = jam::test_support;

constexpr char kHeaderName[] = "/bbs/jam/GENERAL.JHR";
const std::string kPaths[] = {"/bbs/jam/GENERAL.JHR", "/bbs/jam/GENERAL.JDT",
                              "/bbs/jam/GENERAL.JDX"};

std::string* File(ts::JamBytes& area, std::size_t i) {
  return i == 0 ? &area.jhr : i == 1 ? &area.jdt : &area.jdx;
}

void Write(test_doubles::MemEnv& env, const ts::JamBytes& area) {
  env.AddFile(kPaths[0], area.jhr);
  env.AddFile(kPaths[1], area.jdt);
  env.AddFile(kPaths[2], area.jdx);
}

ts::JamBytes Read(const test_doubles::MemEnv& env) {
  return {*env.FileContents(kPaths[0]), *env.FileContents(kPaths[1]), *env.FileContents(kPaths[2])};
}

posting::Reconciliation Reconcile(test_doubles::MemEnv& env, const posting::Journal& journal) {
  const std::unique_ptr<posting::BaseFormat> format = jam::NewJamFormat(kHeaderName);
  posting::OpenFiles files(env, format->Files());
  for (std::size_t i = 0; i < files.size(); ++i) files.Open(i);
  return jam::ReconcileArea(journal, false, files);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  std::vector<ts::StoredMessage> sample = ts::SampleJamMessages();
  sample.resize(input.ConsumeIntegralInRange<std::size_t>(0, sample.size()));
  posting::Message message;
  message.to = "All";
  message.from = "Voceral";
  message.subject = "Ad";
  message.program_id = "Voceral";
  message.text.assign(input.ConsumeIntegralInRange<std::size_t>(0, 4),
                      std::string(input.ConsumeIntegralInRange<std::size_t>(0, 250), 'a'));
  const std::size_t writes = input.ConsumeIntegralInRange<std::size_t>(0, 4);
  const int tosses = input.ConsumeIntegralInRange<int>(0, 3);

  test_doubles::MemEnv env;
  Write(env, ts::BuildJamBase(sample));
  const std::unique_ptr<posting::BaseFormat> format = jam::NewJamFormat(kHeaderName);
  const posting::UpdatePlan plan = fuzz_support::PlanOf(env, *format, message);
  ts::JamBytes area = Read(env);
  fuzz_support::MakeFirstWrites(plan, writes, [&](std::string_view name) -> std::string& {
    return *File(area, name.ends_with(".JHR") ? 0 : name.ends_with(".JDT") ? 1 : 2);
  });
  for (int t = 0; t < tosses; ++t) {
    std::uint32_t attribute = jam::kMsgLocal | jam::kMsgTypeEcho;
    if (input.ConsumeBool()) attribute |= jam::kMsgDeleted;
    ts::AppendAsAnotherProgram(area, {"Sysop", "Tossed\r", attribute});
  }
  std::vector<std::uint8_t> journal_bytes = posting::EncodeJournal(plan.journal);
  const std::array<std::string*, 3> files = {&area.jhr, &area.jdt, &area.jdx};
  const int changes = fuzz_support::MakeHostileChanges(input, files, &journal_bytes);
  posting::Journal journal;
  if (posting::DecodeJournal(journal_bytes, &journal) != posting::JournalForm::kValid) return 0;
  Write(env, area);

  const posting::Reconciliation made = Reconcile(env, journal);
  const ts::JamBytes after = Read(env);
  using Outcome = posting::Reconciliation::Outcome;
  if (made.outcome == Outcome::kNotReconciled) {
    FUZZ_REQUIRE(changes > 0);
    FUZZ_REQUIRE(after == area);
    return 0;
  }
  FUZZ_REQUIRE(after.jdt == area.jdt);
  FUZZ_REQUIRE(after.jdx == area.jdx);
  std::uint64_t header_at = 0;
  for (const posting::JournalEntry& entry : journal.entries) {
    if (entry.file.ends_with(".JHR") && entry.offset == entry.length && entry.offset > 0) {
      header_at = entry.offset;
    }
  }
  FUZZ_REQUIRE(fuzz_support::SameBut(area.jhr, after.jhr, {{8, 8}, {header_at + 52, 4}}));
  if (changes == 0) FUZZ_REQUIRE(ts::ReadJamBase(after).problems.empty());
  const posting::Reconciliation again = Reconcile(env, journal);
  FUZZ_REQUIRE(again.outcome != Outcome::kNotReconciled);
  FUZZ_REQUIRE(Read(env) == after);
  return 0;
}
