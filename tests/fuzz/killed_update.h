// The pieces of the reconcile fuzz targets that do not depend on the
// format: the plan of a posting, the base as a run killed after some of its
// writes leaves it, and hostile changes to the base's files or the journal.
#ifndef VOCERAL_TESTS_FUZZ_KILLED_UPDATE_H_
#define VOCERAL_TESTS_FUZZ_KILLED_UPDATE_H_

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "posting/base_update.h"
#include "posting/journal.h"

namespace fuzz_support {

// The update `format` plans for `message` on the base in `env`.
inline posting::UpdatePlan PlanOf(platform::Env& env, posting::BaseFormat& format,
                                  const posting::Message& message) {
  posting::OpenFiles files(env, format.Files());
  for (std::size_t i = 0; i < files.size(); ++i) files.Open(i);
  posting::NoTrace trace;
  return format.Plan(env, trace, message, files);
}

// The first `writes` of the plan's writes, made on the files' bytes
// (`file_of` gives the bytes of the file a journal entry names).
inline void MakeFirstWrites(const posting::UpdatePlan& plan, std::size_t writes,
                            const std::function<std::string&(std::string_view)>& file_of) {
  for (std::size_t w = 0; w < writes && w < plan.writes.size(); ++w) {
    const posting::PlannedWrite& write = plan.writes[w];
    const posting::JournalEntry& entry = plan.journal.entries[write.entry];
    std::string& file = file_of(entry.file);
    const std::size_t at = entry.offset + write.first;
    if (file.size() < at + write.count) file.resize(at + write.count, '\0');
    file.replace(at, write.count,
                 reinterpret_cast<const char*>(entry.new_bytes.data() + write.first), write.count);
  }
}

// At most four hostile changes, each to one of `files` or (the target after
// the last file) to the journal `journal_bytes` encodes: a byte flipped, or
// a file cut or grown, or an entry's offset moved. A changed journal gets
// its checksum again: a planted one, not a torn one. Returns the number of
// changes drawn.
inline int MakeHostileChanges(FuzzedDataProvider& input, std::span<std::string* const> files,
                              std::vector<std::uint8_t>* journal_bytes) {
  const int changes = input.ConsumeIntegralInRange<int>(0, 4);
  for (int c = 0; c < changes; ++c) {
    const std::size_t target = input.ConsumeIntegralInRange<std::size_t>(0, files.size());
    const auto at = input.ConsumeIntegral<std::uint32_t>();
    const auto value = input.ConsumeIntegral<std::uint8_t>();
    const bool resize = input.ConsumeBool();
    if (target == files.size()) {
      posting::Journal planted;
      if (posting::DecodeJournal(*journal_bytes, &planted) != posting::JournalForm::kValid) break;
      posting::JournalEntry& entry = planted.entries[at % planted.entries.size()];
      if (resize) {
        entry.offset = at % 4096;
      } else if (!entry.new_bytes.empty()) {
        entry.new_bytes[at % entry.new_bytes.size()] ^= value;
      }
      *journal_bytes = posting::EncodeJournal(planted);
      continue;
    }
    std::string& file = *files[target];
    if (resize) {
      file.resize(at % (file.size() + 400));
    } else if (!file.empty()) {
      file[at % file.size()] = static_cast<char>(file[at % file.size()] ^ value);
    }
  }
  return changes;
}

// Whether `after` is `before` but for the bytes of `ranges` ({offset,
// count}).
inline bool SameBut(const std::string& before, const std::string& after,
                    std::initializer_list<std::pair<std::uint64_t, std::uint64_t>> ranges) {
  if (before.size() != after.size()) return false;
  for (std::size_t i = 0; i < before.size(); ++i) {
    bool inside = false;
    for (const auto& [at, count] : ranges) inside = inside || (i >= at && i < at + count);
    if (!inside && before[i] != after[i]) return false;
  }
  return true;
}

}  // namespace fuzz_support

#endif  // VOCERAL_TESTS_FUZZ_KILLED_UPDATE_H_
