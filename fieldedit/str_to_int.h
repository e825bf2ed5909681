// StrToInt: the number a numeric answer stands for.
#ifndef VOCERAL_FIELDEDIT_STR_TO_INT_H_
#define VOCERAL_FIELDEDIT_STR_TO_INT_H_

#include <cstdint>
#include <string_view>

namespace fieldedit {

// Reads `text` as a signed 32-bit decimal integer: leading blanks skipped,
// then at most one sign ("+" or "-"), then digits up to the end of the text.
// The empty text, a text that cannot be read whole this way (a trailing blank
// included) and a value outside the 32-bit signed range all give 0.
std::int32_t StrToInt(std::string_view text);

}  // namespace fieldedit

#endif  // VOCERAL_FIELDEDIT_STR_TO_INT_H_
