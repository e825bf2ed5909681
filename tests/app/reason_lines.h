// Standard error as a test sees it: the lines the contract prints, with the
// reason lines the program adds after them.
#ifndef VOCERAL_TESTS_APP_REASON_LINES_H_
#define VOCERAL_TESTS_APP_REASON_LINES_H_

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace app::testing_support {

// Whether standard error `err` holds exactly the lines the contract prints
// (`contract`, each ended by "\n") once the reason lines ("\xFE Motivo:
// ...") between and after them are left out.
inline ::testing::AssertionResult ContractThenReasons(const std::string& err,
                                                      const std::string& contract) {
  std::string others;
  std::size_t pos = 0;
  while (pos < err.size()) {
    std::size_t end = err.find('\n', pos);
    end = end == std::string::npos ? err.size() : end + 1;
    if (err.compare(pos, 10, "\xFE Motivo: ") != 0) others += err.substr(pos, end - pos);
    pos = end;
  }
  if (others != contract) {
    return ::testing::AssertionFailure() << "standard error without its reasons is \"" << others
                                         << "\", not \"" << contract << "\"";
  }
  return ::testing::AssertionSuccess();
}

}  // namespace app::testing_support

#endif  // VOCERAL_TESTS_APP_REASON_LINES_H_
