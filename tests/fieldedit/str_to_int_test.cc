#include "fieldedit/str_to_int.h"

#include <gtest/gtest.h>

#include <string>

namespace fieldedit {
namespace {

struct Case {
  std::string text;
  std::int32_t value;
};

class StrToIntTest : public testing::TestWithParam<Case> {};

TEST_P(StrToIntTest, ReadsTheWholeTextOrGivesZero) {
  EXPECT_EQ(StrToInt(GetParam().text), GetParam().value) << '"' << GetParam().text << '"';
}

INSTANTIATE_TEST_SUITE_P(
    Texts, StrToIntTest,
    testing::Values(Case{"", 0}, Case{"0", 0}, Case{"007", 7}, Case{"300", 300},
                    Case{"65536", 65536}, Case{"99999", 99999}, Case{"12a", 0}, Case{"a12", 0},
                    Case{"+5", 5}, Case{"-5", -5}, Case{"+", 0}, Case{"-", 0}, Case{"--5", 0},
                    Case{"+-5", 0}, Case{"  42", 42}, Case{"  -42", -42}, Case{"   ", 0},
                    Case{"42 ", 0}, Case{"4 2", 0}, Case{"- 4", 0}, Case{"2147483647", 2147483647},
                    Case{"-2147483648", -2147483647 - 1}, Case{"2147483648", 0},
                    Case{"-2147483649", 0}, Case{"99999999999999999999", 0},
                    Case{"0000000000000000000001", 1}, Case{"$1F", 0}, Case{"1e3", 0}));

}  // namespace
}  // namespace fieldedit
