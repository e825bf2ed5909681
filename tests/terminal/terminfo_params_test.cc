/*
 * Feeds tables of capability strings and parameters to ExpandParameters and compares the expanded
 * bytes exactly. Three of the tests go through Expand, which gives each row its own variables, so
 * rows can be added or reordered freely. The test of static variables calls ExpandParameters
 * directly, because it needs one TerminfoVariables to last over several calls.
 */
#include "terminal/terminfo_params.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace terminal {
namespace {

// parameters[0] is what %p1 pushes; label only names the row when a comparison fails.
struct ExpansionCase {
  const char* label;
  std::string capability;
  std::vector<int> parameters;
  std::string expected;
};

std::string Expand(const ExpansionCase& c) {
  TerminfoVariables variables;
  return ExpandParameters(c.capability, c.parameters, &variables);
}

// Capability strings as terminal entries have them.
TEST(TerminfoParams, RealWorldStrings) {
  // Three branches share the final m: below 8 gives 3n, below 16 gives 9(n-8), anything else
  // 38;5;n. The rows for 5, 12 and 200 take one branch each; 12 fails the first test, passes the
  // second and prints 9 then 12-8=4.
  const std::string setaf = "\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m";
  // In the vt52 row ' ' pushes 32, so row 2 becomes byte 34 (") and column 5 byte 37 (%).
  const ExpansionCase cases[] = {
      {"ansi cup home", "\x1b[%i%p1%d;%p2%dH", {0, 0}, "\x1b[1;1H"},
      {"ansi cup corner", "\x1b[%i%p1%d;%p2%dH", {24, 79}, "\x1b[25;80H"},
      {"vt52 cup", "\x1bY%p1%' '%+%c%p2%' '%+%c", {2, 5}, "\x1bY\"%"},
      {"adm3a cup", "\x1b=%p1%{32}%+%c%p2%{32}%+%c", {0, 94}, "\x1b= ~"},
      {"binary cup, row 0", "\x14%p1%c%p2%c", {0, 65}, "\x14\200A"},
      {"hp cup, columns first", "\x1b&a%p2%2dc%p1%2dY", {3, 12}, "\x1b&a12c 3Y"},
      {"zero-filled", "\x1b[%p1%02d;%p2%03dH", {5, 7}, "\x1b[05;007H"},
      {"precision", "\x1b[%p1%.3d", {7}, "\x1b[007"},
      {"cursor style", "\x1b[%p1%d q", {3}, "\x1b[3 q"},
      {"setaf low", setaf, {5}, "\x1b[35m"},
      {"setaf bright (else-if)", setaf, {12}, "\x1b[94m"},
      {"setaf 256 (last else)", setaf, {200}, "\x1b[38;5;200m"},
      {"padding passes through", "\x1b[%i%p1%d;%p2%dH$<5>", {1, 1}, "\x1b[2;2H$<5>"},
  };
  for (const ExpansionCase& c : cases) EXPECT_EQ(Expand(c), c.expected) << c.label;
}

// Each operator of the language.
TEST(TerminfoParams, Operators) {
  // Binary operators take the top of the stack as the right operand: 17 then 5 gives 12 for minus.
  // In the last division row, 2147483647+1 wraps to the smallest int and 0-1 makes the divisor;
  // plain int division of that pair is undefined in C++, so the expected result pins the wrapped
  // value.
  const ExpansionCase cases[] = {
      {"percent", "100%%", {}, "100%"},
      {"char of zero is 0200", "%p1%c", {0}, "\200"},
      {"char takes the low byte", "%p1%c", {0x141}, "A"},
      {"hex octal", "%p1%x %p1%X %p1%o", {255}, "ff FF 377"},
      {"alternate forms", "%p1%#x %p1%#o", {255}, "0xff 0377"},
      {"colon allows a minus flag", "%p1%:-4d|", {7}, "7   |"},
      {"colon allows a plus flag", "%p1%:+d", {7}, "+7"},
      {"space flag", "%p1% d", {7}, " 7"},
      {"negative decimal", "%p1%d", {-42}, "-42"},
      {"strings of numbers are empty", "[%p1%s][%p1%3s][%p1%l%d]", {9}, "[][   ][0]"},
      {"char constant", "%'A'%d", {}, "65"},
      {"integer constant", "%{1234}%d", {}, "1234"},
      {"arithmetic",
       "%p1%p2%+%d %p1%p2%-%d %p1%p2%*%d %p1%p2%/%d %p1%p2%m%d",
       {17, 5},
       "22 12 85 3 2"},
      {"bit operations", "%p1%p2%&%d %p1%p2%|%d %p1%p2%^%d %p1%~%d", {12, 10}, "8 14 6 -13"},
      {"comparisons", "%p1%p2%=%d%p1%p2%>%d%p1%p2%<%d%p1%p1%=%d", {3, 2}, "0101"},
      {"logical", "%p1%p2%A%d%p1%p2%O%d%p2%p2%O%d%p1%!%d%p2%!%d", {3, 0}, "01001"},
      {"dynamic variables", "%p1%Pa%p2%Pz%gz%ga%-%d", {10, 3}, "-7"},
      {"increment: the first two, once", "%i%i%p1%d,%p2%d,%p3%d", {0, 4, 0}, "1,5,0"},
      {"missing parameters are 0", "%p9%d", {1, 2}, "0"},
      {"if without else, false", "a%?%p1%tb%;c", {0}, "ac"},
      {"nested if", "%?%p1%t%?%p2%tA%eB%;%eC%;.", {1, 0}, "B."},
      {"nested if in the else", "%?%p1%tA%e%?%p2%tB%eC%;%;.", {0, 0}, "C."},
      {"char constant of %", "%'%'%c", {}, "%"},
      {"%%e is no else", "%?%p1%tA%%e%eB%;.", {1}, "A%e."},
      {"%%e skipped as no else", "%?%p1%tA%%e%eB%;.", {0}, "B."},
      {"division by zero", "%p1%{0}%/%d %p1%{0}%m%d", {5}, "0 0"},
      {"overflow wraps", "%{2147483647}%{1}%+%d", {}, "-2147483648"},
      {"smallest by minus one", "%{2147483647}%{1}%+%{0}%{1}%-%/%d", {}, "-2147483648"},
      {"empty stack pops 0", "%+%d%c", {}, "0\200"},
  };
  for (const ExpansionCase& c : cases) EXPECT_EQ(Expand(c), c.expected) << c.label;
}

// A-Z live as long as the caller's variables; a-z for one expansion.
TEST(TerminfoParams, StaticVariablesOutliveOneExpansion) {
  TerminfoVariables variables;
  // Prints the variable, then stores it plus one, so the output shows whether the previous call's
  // store survived. An unset variable reads as 0.
  const std::string counter = "%gA%d%gA%{1}%+%PA";
  const std::string local = "%ga%d%ga%{1}%+%Pa";
  EXPECT_EQ(ExpandParameters(counter, {}, &variables), "0");
  EXPECT_EQ(ExpandParameters(counter, {}, &variables), "1");
  EXPECT_EQ(ExpandParameters(local, {}, &variables), "0");
  EXPECT_EQ(ExpandParameters(local, {}, &variables), "0");
  TerminfoVariables fresh;
  EXPECT_EQ(ExpandParameters(counter, {}, &fresh), "0");
}

// Malformed strings give a defined, bounded result.
TEST(TerminfoParams, MalformedStrings) {
  // Two pushes more than the stack holds, then as many pops: the extra pushes are lost, so the
  // last two pops find it empty and print 0.
  const std::string many_pushes = [] {
    std::string s;
    for (std::size_t i = 0; i < kStackDepth + 2; ++i) s += "%p1";
    for (std::size_t i = 0; i < kStackDepth + 2; ++i) s += "%d";
    return s;
  }();
  // A character that cannot complete an operator may remain as text: in %p0 the 0 is printed, then
  // %d pops an empty stack, giving 00. In the skipped branch, %'% takes its second percent as the
  // constant, so the ? after it opens no nested if and %e is still found.
  const ExpansionCase cases[] = {
      {"lone percent", "ab%", {}, "ab"},
      {"unknown operator", "a%qb", {}, "ab"},
      {"parameter 0", "%p0%d", {5}, "00"},
      {"parameter without number", "%p", {}, ""},
      {"variable without name", "%P%g1", {}, "1"},
      {"unclosed constant", "%{12", {}, ""},
      {"unclosed char", "%'", {}, ""},
      {"unclosed char of % skipped", "%?%p1%t%'%?%eB%;.", {0}, "B."},
      {"format without conversion", "%:-5q", {}, "q"},
      {"then without if", "%tA%;B", {}, "B"},
      {"else without if", "A%eB%;C", {}, "AC"},
      {"if never closed", "%?%p1%tA", {0}, ""},
      {"wide field clamped", "%p1%999999999d", {1}, std::string(kMaxFieldWidth - 1, ' ') + "1"},
      {"long precision clamped", "%p1%.99999x", {1}, std::string(kMaxFieldWidth - 1, '0') + "1"},
      {"deep stack drops pushes", many_pushes, {7}, std::string(kStackDepth, '7') + "00"},
  };
  for (const ExpansionCase& c : cases) EXPECT_EQ(Expand(c), c.expected) << c.label;

  // 2000 rounds of five digits would give 10000 bytes, so this check only works while
  // kMaxExpansion is no larger than that.
  std::string endless;
  for (int i = 0; i < 2000; ++i) endless += "%p1%d";
  const std::string out = Expand({"long", endless, {12345}, ""});
  EXPECT_EQ(out.size(), kMaxExpansion);
  // The start is kept and the excess is cut from the end.
  EXPECT_EQ(out.substr(0, 10), "1234512345");
}

}  // namespace
}  // namespace terminal
