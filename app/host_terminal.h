// The set-up's terminal on the host: standard input and output.
#ifndef VOCERAL_APP_HOST_TERMINAL_H_
#define VOCERAL_APP_HOST_TERMINAL_H_

#include <memory>
#include <string>

#include "platform/env.h"
#include "platform/terminal.h"

namespace app {

// Exit code of a set-up that finds no usable terminal. It lies between the
// DOS error numbers the host reports (at most 90) and the runtime's I/O error
// numbers (100 and up), so no other end of a run shares it.
inline constexpr int kExitNoTerminal = 99;

// The window the questionnaire needs: 80 columns, and 16 rows: the form takes
// rows 1 to 15 (the frame, the title, the ten questions and the line below
// them, where the run's last line goes).
inline constexpr int kSetupColumns = 80;
inline constexpr int kSetupRows = 16;

// "\xFE SETUP necesita una terminal: ..." when standard input or output is
// not a terminal, or the terminal cannot address the cursor (TERM=dumb and
// the like).
inline constexpr char kNotATerminalLine[] =
    "\xFE SETUP necesita una terminal: la entrada y la salida deben ser una terminal";

// "\xFE SETUP necesita una terminal de 80x16 como minimo (esta es de
// <columns>x<rows>)": the refusal of a window too small.
std::string TooSmallLine(int columns, int rows);
// "\xFE SETUP necesita 80x16 (esta es de <columns>x<rows>)": the notice that
// stands in for the form while the window is too small during set-up, short
// enough to show whole in most windows it is shown in.
std::string TooSmallNotice(int columns, int rows);

// Opens the host terminal for the questionnaire. When standard input and
// output are not both a terminal, the terminal cannot address the cursor, or
// the window is smaller than 80 x 16, prints one line saying so on the error
// stream and ends the run with RunExit(kExitNoTerminal); nothing else is
// written.
std::unique_ptr<platform::Terminal> OpenHostTerminal(platform::Env& env);

}  // namespace app

#endif  // VOCERAL_APP_HOST_TERMINAL_H_
