// hudson-dump's work: reads the five files of a Hudson message base, writes
// them out in readable form and checks that they agree with each other.
//
// The dump only reads: it takes no lock, so a base caught in the middle of
// another writer's update may show a passing inconsistency. Reading is
// O(size of the base).
#ifndef VOCERAL_HUDSON_DUMP_BASE_DUMP_H_
#define VOCERAL_HUDSON_DUMP_BASE_DUMP_H_

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"

namespace hudson {

// A file of the base is missing or cannot be read.
class DumpError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads the base in `base_dir` ("" for the current directory; a separator is
// added when missing) and appends to *out, as code page 437 text with "\n"
// line ends: the MSGINFO.BBS counters and non-zero board totals, every
// message in MSGHDR.BBS order with its text, and the verdict with one line
// per fault. Returns true when the base is consistent. Throws DumpError when
// a file cannot be opened or read; *out then holds nothing of this base.
bool DumpBase(platform::Env& env, std::string_view base_dir, std::string* out);

// The faults of the base in `base_dir`, empty when it is consistent. Throws
// DumpError like DumpBase.
std::vector<std::string> CheckBase(platform::Env& env, std::string_view base_dir);

}  // namespace hudson

#endif  // VOCERAL_HUDSON_DUMP_BASE_DUMP_H_
