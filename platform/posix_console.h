// PosixConsole: line output on a host terminal or pipe.
//
// Text arrives as code page 437 bytes and is written in the character set of
// the user's locale (TextCodec: UTF-8, other codesets through iconv with a
// close fallback for what they lack, raw bytes when the codeset is code page
// 437 itself; control bytes such as "\n" stay controls). Each Write goes
// straight to the descriptor, so nothing is lost when the process dies
// afterwards.
// Colours are SGR escape sequences, written only when enabled (the host Env
// enables them when standard output is a terminal).
#ifndef VOCERAL_PLATFORM_POSIX_CONSOLE_H_
#define VOCERAL_PLATFORM_POSIX_CONSOLE_H_

#include <optional>
#include <string>
#include <string_view>

#include "platform/env.h"
#include "platform/termination.h"
#include "platform/text_codec.h"

namespace platform {

struct ConsoleSettings {
  int out_fd = 1;
  int error_fd = 2;
  TextCodec codec = TextCodec::Cp437();  // how code page 437 text is written
  // Write SGR sequences for SetColor; unset: when `out_fd` is a terminal,
  // asked at the first change of colour (a run that never changes colour
  // never asks).
  std::optional<bool> colors = false;
};

// The codec of the user's locale (LC_ALL, LC_CTYPE, LANG, the first one set).
// "C", "POSIX" and no name at all are ASCII. A name whose character set is
// UTF-8 or code page 437 (".UTF-8", ".utf8", ".IBM437") decides by it
// without loading anything. Any other name is asked of setlocale(LC_CTYPE,
// "") and nl_langinfo(CODESET), leaving the process's own locale as it was;
// when that locale is not installed, the character set the name states
// stands (for example ".ISO-8859-1"), and without one the answer is ASCII. A
// codeset iconv cannot convert is taken as ASCII too.
TextCodec UserLocaleCodec();

// The SGR sequence for a PC attribute's colours. The low three bits of a
// colour pick blue, green and red as the PC does; the intensity bit picks the
// bright SGR colours (90-97, 100-107), so bright white is 97, light green 92,
// light grey 37, a black background 40. The PC's normal attribute, light grey
// on black, is written as the reset "ESC[0m": a run that ends by restoring it
// leaves the terminal in its own normal colours.
std::string ColorSequence(Color foreground, Color background);

class PosixConsole : public Console {
 public:
  // `gate` is the run's critical-update state; it must outlive the console.
  PosixConsole(const ConsoleSettings& settings, TerminationGate& gate);

  // Acts on a due termination request first (ActOnTermination), then writes;
  // acts again when a request cut the write short.
  void Write(std::string_view cp437) override;
  // The text and its line end in one write, after the same check.
  void WriteLine(std::string_view cp437) override;
  void SetColor(Color foreground, Color background) override;
  void WriteError(std::string_view text) override;

  // When a termination request is due: Ctrl-C writes "^C" and a line end
  // (only when the output can take it at once: a full pipe must not hold the
  // run up); then RunExit(TerminationExitCode(signal)) is thrown. Otherwise
  // nothing.
  void ActOnTermination();

 private:
  // Writes the bytes, waiting while the output is full. A termination
  // request interrupts the wait: the rest of the text is lost (nobody reads
  // it) and false is returned; Write then acts on the request when due. The
  // signal could in principle arrive just before the write blocks; it is
  // then acted on at the next signal or when the reader drains the pipe.
  bool WriteBytes(int fd, std::string_view bytes);

  ConsoleSettings settings_;
  TerminationGate& gate_;
  Color foreground_ = Color::kLightGrey;
  Color background_ = Color::kBlack;
};

}  // namespace platform

#endif  // VOCERAL_PLATFORM_POSIX_CONSOLE_H_
