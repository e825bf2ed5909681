// The failure sweep of a posting: every host call a clean run made, as the
// fault that hits it (and, for reads and writes, one that moves a single
// byte). A call is named by its operation, its file's last component (any
// letter case) and its occurrence among the calls of that operation on that
// file, never by its place in the run, so a sweep states outcomes and not
// the order of calls.
#ifndef VOCERAL_TESTING_HOST_CALL_SWEEP_H_
#define VOCERAL_TESTING_HOST_CALL_SWEEP_H_

#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos_names.h"
#include "testing/mem_env.h"

namespace test_doubles {

struct SweepCase {
  FileOp op;
  std::string file;  // the last component of the path
  int occurrence;    // among the calls of `op` on `file`
  bool short_transfer;

  // The fault: a general failure, or a transfer of one byte.
  Fault AsFault() const {
    Fault fault{op, file, occurrence, platform::kGeneralFailure, std::nullopt};
    if (short_transfer) fault.short_count = 1;
    return fault;
  }
};

inline void PrintTo(const SweepCase& c, std::ostream* os) {
  *os << "op " << static_cast<int>(c.op) << " #" << c.occurrence << " on " << c.file
      << (c.short_transfer ? " (1 byte)" : "");
}

// The cases of the calls `ops` a clean run made.
inline std::vector<SweepCase> SweepCasesOf(const std::vector<OpRecord>& ops) {
  std::vector<SweepCase> cases;
  std::vector<std::pair<std::pair<FileOp, std::string>, int>> counts;
  for (const OpRecord& op : ops) {
    const std::string file(platform::HostBaseName(op.path));
    int n = 1;
    for (auto& [key, count] : counts) {
      if (key.first == op.op && platform::EqualIgnoringAsciiCase(key.second, file)) n = ++count;
    }
    if (n == 1) counts.push_back({{op.op, file}, 1});
    cases.push_back({op.op, file, n, false});
    if (op.op == FileOp::kRead || op.op == FileOp::kWrite) cases.push_back({op.op, file, n, true});
  }
  return cases;
}

}  // namespace test_doubles

#endif  // VOCERAL_TESTING_HOST_CALL_SWEEP_H_
