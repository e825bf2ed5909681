#include "platform/posix_console.h"

#include <langinfo.h>
#include <poll.h>
#include <unistd.h>

#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>

#include "platform/cp437.h"
#include "platform/posix_file.h"

namespace platform {
namespace {

// The locale name that governs LC_CTYPE, by the usual precedence.
std::string_view CtypeLocaleName() {
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

// "xx_YY.ISO-8859-1@euro" -> "ISO-8859-1"; "" when the name states none.
std::string_view LocaleNameCharset(std::string_view name) {
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return {};
  const std::string_view charset = name.substr(dot + 1);
  return charset.substr(0, charset.find('@'));
}

// PC colour number (blue = 1, green = 2, red = 4) to ANSI (red = 1, green =
// 2, blue = 4), the intensity bit apart.
int AnsiColor(Color color) {
  const int pc = static_cast<int>(color) & 0x07;
  return ((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2);
}

bool IsBright(Color color) { return (static_cast<int>(color) & 0x08) != 0; }

// Console text is given up when a termination request interrupts its write:
// inside a critical update too, as lost text holds nothing up.
class LoseTextOnTermination : public InterruptPolicy {
 public:
  bool RetryInterrupted() override {
    gave_up_ = TerminationPending();
    return !gave_up_;
  }
  bool gave_up() const { return gave_up_; }

 private:
  bool gave_up_ = false;
};

// True when a write of a few bytes to `fd` would not block now.
bool WritableNow(int fd) {
  pollfd out{fd, POLLOUT, 0};
  return ::poll(&out, 1, 0) == 1 && (out.revents & POLLOUT) != 0;
}

}  // namespace

TextCodec UserLocaleCodec() {
  // A name that is the C locale or states UTF-8 or code page 437 answers
  // without loading anything: setlocale(LC_CTYPE, "") reads the locale
  // archive, the alias file and the conversion cache, a dozen host calls on
  // every start.
  const std::string_view name = CtypeLocaleName();
  if (name.empty() || name == "C" || name == "POSIX") return TextCodec::Ascii();
  const std::string named_charset(LocaleNameCharset(name));
  if (!named_charset.empty()) {
    if (const std::optional<TextCodec> codec = TextCodec::ForCodeset(named_charset);
        codec && codec->kind() != TextCodec::Kind::kIconv) {
      return *codec;
    }
  }

  const char* current = std::setlocale(LC_CTYPE, nullptr);
  const std::string saved = current != nullptr ? current : "C";
  std::string codeset = named_charset;
  if (std::setlocale(LC_CTYPE, "") != nullptr) codeset = ::nl_langinfo(CODESET);
  std::setlocale(LC_CTYPE, saved.c_str());
  if (codeset.empty()) return TextCodec::Ascii();
  return TextCodec::ForCodeset(codeset).value_or(TextCodec::Ascii());
}

std::string ColorSequence(Color foreground, Color background) {
  if (foreground == Color::kLightGrey && background == Color::kBlack) return "\x1b[0m";
  const int fg = (IsBright(foreground) ? 90 : 30) + AnsiColor(foreground);
  const int bg = (IsBright(background) ? 100 : 40) + AnsiColor(background);
  return "\x1b[" + std::to_string(fg) + ";" + std::to_string(bg) + "m";
}

PosixConsole::PosixConsole(const ConsoleSettings& settings, TerminationGate& gate)
    : settings_(settings), gate_(gate) {}

void PosixConsole::ActOnTermination() {
  const int signal_number = gate_.TakeDueRequest();
  if (signal_number == 0) return;
  if (IsCtrlBreak(signal_number) && WritableNow(settings_.out_fd)) {
    WriteBytes(settings_.out_fd, "^C\n");
  }
  throw RunExit(TerminationExitCode(signal_number));
}

void PosixConsole::Write(std::string_view cp437) {
  ActOnTermination();
  if (!WriteBytes(settings_.out_fd, settings_.codec.ConsoleText(cp437))) ActOnTermination();
}

void PosixConsole::WriteLine(std::string_view cp437) {
  ActOnTermination();
  std::string line = settings_.codec.ConsoleText(cp437);
  line.push_back('\n');
  if (!WriteBytes(settings_.out_fd, line)) ActOnTermination();
}

void PosixConsole::SetColor(Color foreground, Color background) {
  // The console starts in the PC's normal colours; setting the colours it
  // already has writes nothing.
  if (foreground == foreground_ && background == background_) return;
  foreground_ = foreground;
  background_ = background;
  if (!settings_.colors.has_value()) settings_.colors = ::isatty(settings_.out_fd) == 1;
  if (*settings_.colors) WriteBytes(settings_.out_fd, ColorSequence(foreground, background));
}

void PosixConsole::WriteError(std::string_view text) {
  std::string line = settings_.codec.ConsoleText(text);
  line.push_back('\n');
  WriteBytes(settings_.error_fd, line);
}

bool PosixConsole::WriteBytes(int fd, std::string_view bytes) {
  // Console output cannot fail in a way the run could act on (DOS does not
  // report it either): a closed or full output loses the text, nothing more.
  std::size_t put = 0;
  LoseTextOnTermination interrupts;
  // The lost text is the point here: a signal or a full output ends the write.
  static_cast<void>(WriteAll(fd,
                             std::span<const std::uint8_t>(
                                 reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                             &put, &interrupts));
  return !interrupts.gave_up();
}

}  // namespace platform
