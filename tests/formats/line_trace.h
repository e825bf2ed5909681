// A trace sink for the tests that keeps every line it is given.
#ifndef VOCERAL_TESTS_FORMATS_LINE_TRACE_H_
#define VOCERAL_TESTS_FORMATS_LINE_TRACE_H_

#include <string>
#include <string_view>
#include <vector>

#include "posting/message_base.h"

namespace format_test {

using Lines = std::vector<std::string>;

class LineTrace final : public posting::TraceSink {
 public:
  void Trace(std::string_view line) override { lines.emplace_back(line); }
  Lines lines;
};

}  // namespace format_test

#endif  // VOCERAL_TESTS_FORMATS_LINE_TRACE_H_
