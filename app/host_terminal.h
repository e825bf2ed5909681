// The set-up's terminal on the host: standard input and output.
#ifndef VOCERAL_APP_HOST_TERMINAL_H_
#define VOCERAL_APP_HOST_TERMINAL_H_

#include <memory>

#include "platform/env.h"
#include "platform/terminal.h"

namespace app {

// Exit code of a set-up that finds no usable terminal. It lies between the
// DOS error numbers the host reports (at most 90) and the runtime's I/O error
// numbers (100 and up), so no other end of a run shares it.
inline constexpr int kExitNoTerminal = 99;

// "\xFE SETUP necesita una terminal: ..." when standard input or output is
// not a terminal; "\xFE SETUP necesita una terminal de 80x25 como minimo
// (esta es de <columns>x<rows>)" when it is smaller.
inline constexpr char kNotATerminalLine[] =
    "\xFE SETUP necesita una terminal: la entrada y la salida deben ser una terminal";

// Opens the host terminal for the questionnaire. When standard input and
// output are not both a terminal, or the terminal is smaller than 80 x 25,
// prints one line saying so and ends the run with RunExit(kExitNoTerminal);
// nothing else is written.
std::unique_ptr<platform::Terminal> OpenHostTerminal(platform::Env& env);

}  // namespace app

#endif  // VOCERAL_APP_HOST_TERMINAL_H_
