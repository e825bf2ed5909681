// WindowsConsole: line output on a Windows console, or into the file or pipe
// standard output is redirected to.
//
// On a console, text goes out through WriteConsoleW, each code page 437 byte
// as its character (windows_text.h), whatever the console's own code page;
// colours are the console's attributes (SetConsoleTextAttribute: the PC's
// attribute byte is the console's), and the PC's normal light grey on black
// sets back the attributes the console had when the run started, as the
// POSIX console's reset gives the terminal its own normal colours. The
// destructor sets them back too, so every end of a run leaves the console as
// it was.
//
// Redirected, the bytes are the code page 437 text as stored, each line end
// written as CR LF (the line end of Windows and DOS text files); colours
// write nothing.
#ifndef VOCERAL_PLATFORM_WINDOWS_CONSOLE_H_
#define VOCERAL_PLATFORM_WINDOWS_CONSOLE_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/env.h"
#include "platform/termination.h"

namespace platform {

// The bytes written for console text `cp437` into a file or pipe.
std::string RedirectedConsoleBytes(std::string_view cp437);

// The console attribute of a pair of PC colours (low nibble foreground).
std::uint16_t ConsoleAttribute(Color foreground, Color background);

class WindowsConsole : public Console {
 public:
  // `out` and `error` are the handles (HANDLE) of standard output and error;
  // `gate` is the run's critical-update state and must outlive the console.
  WindowsConsole(void* out, void* error, TerminationGate& gate);
  WindowsConsole(const WindowsConsole&) = delete;
  WindowsConsole& operator=(const WindowsConsole&) = delete;
  ~WindowsConsole() override;

  void Write(std::string_view cp437) override;
  void WriteLine(std::string_view cp437) override;
  void SetColor(Color foreground, Color background) override;
  void WriteError(std::string_view text) override;

  // When a termination request is due: Ctrl-C writes "^C" and a line end;
  // then RunExit(TerminationExitCode(request)) is thrown. Otherwise nothing.
  void ActOnTermination();

 private:
  struct Stream {
    void* handle = nullptr;
    bool is_console = false;
  };
  static Stream Classify(void* handle);
  static void Put(const Stream& stream, std::string_view cp437);

  Stream out_;
  Stream error_;
  TerminationGate& gate_;
  std::uint16_t original_attribute_ = 0x07;
  bool colour_changed_ = false;
  Color foreground_ = Color::kLightGrey;
  Color background_ = Color::kBlack;
};

}  // namespace platform

#endif  // VOCERAL_PLATFORM_WINDOWS_CONSOLE_H_
