// The Hudson reconcile on a base that another program posted to after our
// posting was killed: a base of 0 to 3 messages, a posting of any board and
// length killed after any of its writes, 0 to 3 messages of the other
// program (each perhaps deleted by it later), then at most four hostile
// changes to a base file or to the journal.
//
// Invariants: a refusal writes nothing; otherwise MSGTXT.BBS and the rest
// of MSGINFO.BBS stay as they were, each parallel file is the same but for
// record n or has one record inserted at n (what followed moved up one,
// unchanged); without hostile changes the reconcile never refuses and the
// base is consistent afterwards; a second reconcile writes nothing (unless
// the counters agreed with neither count, where nothing shows a lowering
// already made).
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "hudson/dump/base_dump.h"
#include "hudson/post_msg.h"
#include "hudson/reconcile.h"
#include "hudson/records.h"
#include "killed_update.h"
#include "posting/journal.h"
#include "testing/mem_env.h"
#include "tests/hudson/base_fixture.h"

namespace {

namespace ts = hudson::test_support;

constexpr std::array<std::size_t, 5> kSizes = {
    hudson::MsgInfoRecord::kSize, hudson::MsgIdxRecord::kSize, hudson::MsgHdrRecord::kSize,
    hudson::MsgTxtBlock::kSize, hudson::MsgToIdxRecord::kSize};

std::array<std::string*, 5> Files(ts::BaseBytes& b) {
  return {&b.info, &b.idx, &b.hdr, &b.txt, &b.toidx};
}

// The reconcile on the base in `env`, its files open for reading and
// writing (plan only when `plan_only`).
hudson::ReconcilePlan Run(test_doubles::MemEnv& env, const posting::Journal& journal,
                          bool plan_only) {
  std::array<std::unique_ptr<platform::File>, 5> open;
  hudson::ReconcileFiles files;
  for (std::size_t i = 0; i < open.size(); ++i) {
    FUZZ_REQUIRE(env.Open(std::string(ts::kBaseDir) + hudson::kBaseFileNames[i],
                          platform::kOpenReadWrite, &open[i]) == platform::kOk);
    files.files[i] = open[i].get();
  }
  files.host_path = [](std::size_t i) { return "file " + std::to_string(i); };
  hudson::ReconcilePlan plan;
  if (plan_only) {
    plan = hudson::PlanReconcile(journal, false, files);
  } else {
    plan.result = hudson::Reconcile(journal, false, files);
  }
  for (auto& file : open) static_cast<void>(file->Close());
  return plan;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::size_t samples = input.ConsumeIntegralInRange<std::size_t>(0, 3);
  posting::Message message;
  message.board = input.ConsumeIntegralInRange<std::uint16_t>(1, 200);
  message.to = "All";
  message.from = "Voceral";
  message.subject = "Ad";
  message.text.assign(input.ConsumeIntegralInRange<std::size_t>(0, 4),
                      std::string(input.ConsumeIntegralInRange<std::size_t>(0, 250), 'a'));
  const std::size_t writes = input.ConsumeIntegralInRange<std::size_t>(0, 8);
  const int tosses = input.ConsumeIntegralInRange<int>(0, 3);

  test_doubles::MemEnv env;
  std::vector<ts::FixtureMessage> sample = ts::SampleMessages();
  sample.resize(samples);
  ts::WriteBase(env, ts::kBaseDir, ts::BuildBase(sample));
  const std::unique_ptr<posting::BaseFormat> format = hudson::NewHudsonFormat(ts::kBaseDir);
  const posting::UpdatePlan plan = fuzz_support::PlanOf(env, *format, message);
  ts::BaseBytes base = ts::ReadBase(env, ts::kBaseDir);
  fuzz_support::MakeFirstWrites(plan, writes, [&](std::string_view name) -> std::string& {
    return *Files(base)[static_cast<std::size_t>(
        std::find(hudson::kBaseFileNames.begin(), hudson::kBaseFileNames.end(), name) -
        hudson::kBaseFileNames.begin())];
  });
  for (int t = 0; t < tosses; ++t) {
    const auto board = input.ConsumeIntegralInRange<std::uint8_t>(1, 200);
    ts::AppendAsAnotherProgram(base, {0, board, "Robot", "Sysop", "Toss", "Tossed\r"});
    if (input.ConsumeBool()) {  // deleted by it later
      const std::size_t last = base.hdr.size() / hudson::MsgHdrRecord::kSize - 1;
      hudson::MsgHdrRecord h = ts::DecodeRecord<hudson::MsgHdrRecord>(base.hdr, last);
      h.message_attributes |= hudson::kAttributeDeleted;
      base.hdr.replace(last * hudson::MsgHdrRecord::kSize, hudson::MsgHdrRecord::kSize,
                       ts::EncodeRecord(h));
      hudson::MsgInfoRecord info = ts::DecodeRecord<hudson::MsgInfoRecord>(base.info, 0);
      --info.total_messages;
      --info.board_totals[board - 1];
      base.info.replace(0, hudson::MsgInfoRecord::kSize, ts::EncodeRecord(info));
    }
  }
  std::vector<std::uint8_t> journal_bytes = posting::EncodeJournal(plan.journal);
  const int changes = fuzz_support::MakeHostileChanges(input, Files(base), &journal_bytes);
  posting::Journal journal;
  if (posting::DecodeJournal(journal_bytes, &journal) != posting::JournalForm::kValid) return 0;
  ts::WriteBase(env, ts::kBaseDir, base);

  const hudson::ReconcilePlan made = Run(env, journal, /*plan_only=*/false);
  ts::BaseBytes after = ts::ReadBase(env, ts::kBaseDir);
  using Outcome = posting::Reconciliation::Outcome;
  if (made.result.outcome == Outcome::kNotReconciled) {
    FUZZ_REQUIRE(changes > 0);
    FUZZ_REQUIRE(after == base);
    return 0;
  }
  FUZZ_REQUIRE(after.txt == base.txt);
  FUZZ_REQUIRE(fuzz_support::SameBut(base.info, after.info, {{4, 2 * (hudson::kBoardCount + 1)}}));
  std::size_t n = 0;
  for (const posting::JournalEntry& entry : journal.entries) {
    if (entry.file == "MSGIDX.BBS") n = entry.offset / hudson::MsgIdxRecord::kSize;
  }
  const std::array<std::string*, 5> now = Files(after);
  const std::array<std::string*, 5> was = Files(base);
  for (const std::size_t i : {1, 2, 4}) {
    const std::size_t r = kSizes[i];
    if (now[i]->size() == was[i]->size()) {
      FUZZ_REQUIRE(fuzz_support::SameBut(*was[i], *now[i], {{n * r, r}}));
    } else {
      FUZZ_REQUIRE(now[i]->size() == was[i]->size() + r);
      FUZZ_REQUIRE(now[i]->compare(0, n * r, *was[i], 0, n * r) == 0);
      FUZZ_REQUIRE(now[i]->compare((n + 1) * r, std::string::npos, *was[i], n * r) == 0);
    }
  }
  if (changes == 0) {
    FUZZ_REQUIRE(hudson::CheckBase(env, ts::kBaseDir).empty());
  }
  bool undecided = false;
  for (const std::string& line : made.result.lines) {
    undecided = undecided || line.find("agree neither") != std::string::npos;
  }
  if (!undecided) {
    const hudson::ReconcilePlan again = Run(env, journal, /*plan_only=*/true);
    FUZZ_REQUIRE(again.result.outcome != Outcome::kNotReconciled);
    FUZZ_REQUIRE(again.writes.empty());
  }
  return 0;
}
