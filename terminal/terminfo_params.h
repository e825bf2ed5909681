// Parameterized terminfo strings ("cup", "Ss", ...): the stack language of
// terminfo(5), "Parameterized Strings", over numeric parameters.
//
//   %%  a "%"                  %c  pop, as a byte (a 0 is sent as 0200)
//   %[[:]flags][width[.precision]][doxXs]   pop, formatted as by printf;
//       flags "-+# "; the ":" lets a "-" flag follow ("%-" subtracts)
//   %p1..%p9  push a parameter  %Pa..%Pz, %PA..%PZ  pop into a variable
//   %ga..%gz, %gA..%gZ  push a variable
//   %'c'  push the character    %{nn}  push the decimal number
//   %l  pop, push the length of its text (a number has none: 0); %s prints
//       a number as the empty text (only string parameters have text)
//   %+ %- %* %/ %m  %& %| %^  %= %> %<  %A %O   pop b, pop a, push a op b
//       (%/ and %m by zero give 0; arithmetic wraps around)
//   %! %~  logical and bitwise complement of pop
//   %i  add 1 to the first two parameters (once per evaluation)
//   %? cond %t then %e else %;  (nested; "%e c2 %t b2" chains else-ifs):
//       %t pops, and on zero goes on after the matching %e or %;
// Variables a-z start at zero in every evaluation; A-Z are the caller's
// (TerminfoVariables), kept from one evaluation to the next. An unknown or
// incomplete "%" sequence gives nothing; a pop of the empty stack gives 0
// and a push onto a full one (kStackDepth) is dropped; widths and precisions
// are at most kMaxFieldWidth and the output at most kMaxExpansion bytes.
#ifndef VOCERAL_TERMINAL_TERMINFO_PARAMS_H_
#define VOCERAL_TERMINAL_TERMINFO_PARAMS_H_

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace terminal {

inline constexpr std::size_t kStackDepth = 20;
inline constexpr int kMaxFieldWidth = 100;
inline constexpr std::size_t kMaxExpansion = 1024;

// The variables A-Z, zero to begin with.
struct TerminfoVariables {
  std::array<int, 26> value{};
};

// `capability` with `parameters` (the first up to nine; missing ones are 0).
std::string ExpandParameters(std::string_view capability, std::span<const int> parameters,
                             TerminfoVariables* variables);

}  // namespace terminal

#endif  // VOCERAL_TERMINAL_TERMINFO_PARAMS_H_
