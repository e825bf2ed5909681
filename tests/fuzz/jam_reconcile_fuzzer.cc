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

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "jam/post_msg.h"
#include "jam/reconcile.h"
#include "jam/records.h"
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

bool SameBut(const std::string& before, const std::string& after,
             std::initializer_list<std::pair<std::uint64_t, std::uint64_t>> ranges) {
  if (before.size() != after.size()) return false;
  for (std::size_t i = 0; i < before.size(); ++i) {
    bool inside = false;
    for (const auto& [at, count] : ranges) inside = inside || (i >= at && i < at + count);
    if (!inside && before[i] != after[i]) return false;
  }
  return true;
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
  posting::UpdatePlan plan;
  {
    const std::unique_ptr<posting::BaseFormat> format = jam::NewJamFormat(kHeaderName);
    posting::OpenFiles files(env, format->Files());
    for (std::size_t i = 0; i < files.size(); ++i) files.Open(i);
    posting::NoTrace trace;
    plan = format->Plan(env, trace, message, files);
  }
  ts::JamBytes area = Read(env);
  for (std::size_t w = 0; w < writes && w < plan.writes.size(); ++w) {
    const posting::PlannedWrite& write = plan.writes[w];
    const posting::JournalEntry& entry = plan.journal.entries[write.entry];
    std::string& file = *File(area, entry.file.ends_with(".JHR")   ? 0
                                    : entry.file.ends_with(".JDT") ? 1
                                                                   : 2);
    const std::size_t at = entry.offset + write.first;
    if (file.size() < at + write.count) file.resize(at + write.count, '\0');
    file.replace(at, write.count,
                 reinterpret_cast<const char*>(entry.new_bytes.data() + write.first), write.count);
  }
  for (int t = 0; t < tosses; ++t) {
    std::uint32_t attribute = jam::kMsgLocal | jam::kMsgTypeEcho;
    if (input.ConsumeBool()) attribute |= jam::kMsgDeleted;
    ts::AppendAsAnotherProgram(area, {"Sysop", "Tossed\r", attribute});
  }
  std::vector<std::uint8_t> journal_bytes = posting::EncodeJournal(plan.journal);
  const int changes = input.ConsumeIntegralInRange<int>(0, 4);
  for (int c = 0; c < changes; ++c) {
    const std::size_t target = input.ConsumeIntegralInRange<std::size_t>(0, 3);
    const auto at = input.ConsumeIntegral<std::uint32_t>();
    const auto value = input.ConsumeIntegral<std::uint8_t>();
    const bool resize = input.ConsumeBool();
    if (target == 3) {
      // The checksum is recomputed: a planted journal, not a torn one.
      posting::Journal planted;
      if (posting::DecodeJournal(journal_bytes, &planted) != posting::JournalForm::kValid) break;
      posting::JournalEntry& entry = planted.entries[at % planted.entries.size()];
      if (resize) {
        entry.offset = at % 4096;
      } else if (!entry.new_bytes.empty()) {
        entry.new_bytes[at % entry.new_bytes.size()] ^= value;
      }
      journal_bytes = posting::EncodeJournal(planted);
      continue;
    }
    std::string& file = *File(area, target);
    if (resize) {
      file.resize(at % (file.size() + 400));
    } else if (!file.empty()) {
      file[at % file.size()] = static_cast<char>(file[at % file.size()] ^ value);
    }
  }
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
  FUZZ_REQUIRE(SameBut(area.jhr, after.jhr, {{8, 8}, {header_at + 52, 4}}));
  if (changes == 0) FUZZ_REQUIRE(ts::ReadJamBase(after).problems.empty());
  const posting::Reconciliation again = Reconcile(env, journal);
  FUZZ_REQUIRE(again.outcome != Outcome::kNotReconciled);
  FUZZ_REQUIRE(Read(env) == after);
  return 0;
}
