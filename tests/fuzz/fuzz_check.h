// Invariant checks of the fuzz targets: a broken invariant prints what failed
// and aborts, which libFuzzer reports as a crash and saves the input.
#ifndef VOCERAL_TESTS_FUZZ_FUZZ_CHECK_H_
#define VOCERAL_TESTS_FUZZ_FUZZ_CHECK_H_

#include <cstdio>
#include <cstdlib>

#define FUZZ_REQUIRE(condition)                                                              \
  do {                                                                                       \
    if (!(condition)) {                                                                      \
      std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                          \
    }                                                                                        \
  } while (0)

#endif  // VOCERAL_TESTS_FUZZ_FUZZ_CHECK_H_
