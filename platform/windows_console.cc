#include "platform/windows_console.h"

#include <windows.h>

#include <algorithm>
#include <span>

#include "platform/windows_file.h"
#include "platform/windows_text.h"

namespace platform {

std::string RedirectedConsoleBytes(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size() + 8);
  for (const char c : cp437) {
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

std::uint16_t ConsoleAttribute(Color foreground, Color background) {
  return static_cast<std::uint16_t>((static_cast<unsigned>(foreground) & 0x0F) |
                                    ((static_cast<unsigned>(background) & 0x0F) << 4));
}

WindowsConsole::WindowsConsole(void* out, void* error, TerminationGate& gate)
    : out_(Classify(out)), error_(Classify(error)), gate_(gate) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (out_.is_console && ::GetConsoleScreenBufferInfo(out_.handle, &info)) {
    original_attribute_ = info.wAttributes;
  }
}

WindowsConsole::~WindowsConsole() {
  if (colour_changed_) ::SetConsoleTextAttribute(out_.handle, original_attribute_);
}

WindowsConsole::Stream WindowsConsole::Classify(void* handle) {
  DWORD mode = 0;
  Stream stream;
  stream.handle = handle;
  stream.is_console =
      handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode) != 0;
  return stream;
}

void WindowsConsole::Put(const Stream& stream, std::string_view cp437) {
  // Console output cannot fail in a way the run could act on: a closed or
  // full output loses the text, nothing more.
  if (stream.handle == nullptr || stream.handle == INVALID_HANDLE_VALUE) return;
  if (stream.is_console) {
    const std::wstring text = Cp437ConsoleTextToUtf16(cp437);
    std::size_t done = 0;
    while (done < text.size()) {
      const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 8192));
      DWORD written = 0;
      if (!::WriteConsoleW(stream.handle, text.data() + done, piece, &written, nullptr) ||
          written == 0) {
        return;
      }
      done += written;
    }
    return;
  }
  const std::string bytes = RedirectedConsoleBytes(cp437);
  std::size_t put = 0;
  (void)WriteAllToHandle(stream.handle,
                         std::span<const std::uint8_t>(
                             reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                         &put);
}

void WindowsConsole::ActOnTermination() {
  const int request = gate_.TakeDueRequest();
  if (request == 0) return;
  if (IsCtrlBreak(request)) Put(out_, "^C\n");
  throw RunExit(TerminationExitCode(request));
}

void WindowsConsole::Write(std::string_view cp437) {
  ActOnTermination();
  Put(out_, cp437);
}

void WindowsConsole::WriteLine(std::string_view cp437) {
  ActOnTermination();
  std::string line(cp437);
  line.push_back('\n');
  Put(out_, line);
}

void WindowsConsole::SetColor(Color foreground, Color background) {
  if (foreground == foreground_ && background == background_) return;
  foreground_ = foreground;
  background_ = background;
  if (!out_.is_console) return;
  const bool normal = foreground == Color::kLightGrey && background == Color::kBlack;
  ::SetConsoleTextAttribute(
      out_.handle, normal ? original_attribute_ : ConsoleAttribute(foreground, background));
  colour_changed_ = !normal;
}

void WindowsConsole::WriteError(std::string_view text) {
  std::string line(text);
  line.push_back('\n');
  Put(error_, line);
}

}  // namespace platform
