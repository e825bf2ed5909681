// Console output of the host Env (encoding, colours, the error stream) and
// termination requests at its check points.
#include "platform/posix_console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/posix_env.h"
#include "platform/termination.h"

namespace platform {
namespace {

TextCodec CodecFor(const char* codeset) {
  const std::optional<TextCodec> codec = TextCodec::ForCodeset(codeset);
  if (!codec) throw std::runtime_error(std::string("no conversion for ") + codeset);
  return *codec;
}

TEST(ConsoleTextTest, InTheLocaleCharacterSet) {
  struct Case {
    std::string cp437;
    const char* codeset;
    std::string expected;
  };
  const Case cases[] = {
      {"\xFE Publicidad agregada con Exito!\n", "UTF-8", "■ Publicidad agregada con Exito!\n"},
      {"\xFE Publicidad agregada con Exito!\n", "IBM437", "\xFE Publicidad agregada con Exito!\n"},
      {"\xCD\xCD\xCD", "UTF-8", "═══"},
      {"\xCD\xCD\xCD", "IBM437", "\xCD\xCD\xCD"},
      {"\xBA\xB1\xA4\r\n", "UTF-8", "║▒ñ\r\n"},
      {"", "UTF-8", ""},
      // What the character set lacks shows as a close ASCII character.
      {"\xFE Publicidad agregada con Exito!\n", "ANSI_X3.4-1968",
       "# Publicidad agregada con Exito!\n"},
      {"\xD6\xC4\xB7\xBA\xB1\xA4\x82\r\n", "ANSI_X3.4-1968", "+-+|#ne\r\n"},
      {"\xBA\xB1\xA4\x82\xE6\r\n", "ISO-8859-1", "|#\xF1\xE9\xB5\r\n"},
      {"\xFE Pe\xA4"
       "a \xB0",
       "KOI8-R", "\x94 Pena \x90"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CodecFor(c.codeset).ConsoleText(c.cp437), c.expected)
        << c.codeset << " " << testing::PrintToString(c.cp437);
  }
}

// The glyph tables made at compile time, byte for byte against what the
// character tables and the UTF-8 encoder give at run time.
TEST(ConsoleTextTest, ConstantGlyphTablesMatchTheCharacterTables) {
  struct Case {
    const char* label;
    TextCodec codec;
    std::string (*expected)(std::uint8_t byte);
  };
  const Case cases[] = {
      {"UTF-8", TextCodec::Utf8(),
       [](std::uint8_t byte) {
         std::string utf8;
         AppendUtf8(Cp437Glyph(byte), &utf8);
         return utf8;
       }},
      {"code page 437", TextCodec::Cp437(),
       [](std::uint8_t byte) {
         if (byte == 0x00) return std::string(" ");
         if (byte < 0x20 || byte == 0x7F) return std::string("?");
         return std::string(1, static_cast<char>(byte));
       }},
      {"ASCII", TextCodec::Ascii(),
       [](std::uint8_t byte) { return std::string(1, Cp437AsciiFallback(byte)); }},
  };
  for (const Case& c : cases) {
    for (int b = 0; b < 256; ++b) {
      const auto byte = static_cast<std::uint8_t>(b);
      EXPECT_EQ(c.codec.Glyph(byte), c.expected(byte)) << c.label << " byte " << b;
    }
  }
}

TEST(ColorSequenceTest, PcAttributesAsSgr) {
  struct Case {
    Color foreground;
    Color background;
    std::string expected;
  };
  const Case cases[] = {
      {Color::kBrightWhite, Color::kBlack, "\x1b[97;40m"},
      {Color::kLightGreen, Color::kBlack, "\x1b[92;40m"},
      {Color::kLightGrey, Color::kBlack, "\x1b[0m"},
      {Color::kBlack, Color::kLightGrey, "\x1b[30;47m"},
      {static_cast<Color>(1), Color::kBlack, "\x1b[34;40m"},   // blue
      {static_cast<Color>(4), Color::kBlack, "\x1b[31;40m"},   // red
      {static_cast<Color>(3), Color::kBlack, "\x1b[36;40m"},   // cyan
      {static_cast<Color>(14), Color::kBlack, "\x1b[93;40m"},  // yellow
      {Color::kLightGrey, static_cast<Color>(1), "\x1b[37;44m"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ColorSequence(c.foreground, c.background), c.expected)
        << static_cast<int>(c.foreground) << " on " << static_cast<int>(c.background);
  }
}

TEST(UserLocaleCodecTest, FollowsTheLocaleCharacterSet) {
  using Kind = TextCodec::Kind;
  struct Case {
    const char* lc_all;
    Kind kind;
    const char* codeset = "";  // checked for kIconv
  };
  const Case cases[] = {
      {"C.UTF-8", Kind::kUtf8},
      {"C", Kind::kAscii},
      {"POSIX", Kind::kAscii},
      {"xx_YY.UTF-8", Kind::kUtf8},  // not installed: the name decides
      {"xx_YY.utf8@euro", Kind::kUtf8},
      {"xx_YY.ISO-8859-1", Kind::kIconv, "ISO-8859-1"},
      {"xx_YY.iso885915@euro", Kind::kIconv, "iso885915"},
      {"C.utf8", Kind::kUtf8},
      {"xx_YY.IBM437", Kind::kCp437},
      {"xx_YY.CP437", Kind::kCp437},
      {"xx_YY", Kind::kAscii},  // no character set, not installed
      {"xx_YY@euro", Kind::kAscii},
      {"xx_YY.NO-SUCH-CHARSET", Kind::kAscii},
  };
  const char* saved = std::getenv("LC_ALL");
  const std::optional<std::string> previous =
      saved != nullptr ? std::optional<std::string>(saved) : std::nullopt;
  for (const Case& c : cases) {
    ::setenv("LC_ALL", c.lc_all, 1);
    const TextCodec codec = UserLocaleCodec();
    EXPECT_EQ(codec.kind(), c.kind) << c.lc_all;
    if (c.kind == Kind::kIconv) {
      EXPECT_EQ(codec.codeset(), c.codeset) << c.lc_all;
    }
  }
  if (previous) {
    ::setenv("LC_ALL", previous->c_str(), 1);
  } else {
    ::unsetenv("LC_ALL");
  }
}

// A pipe whose read end is drained without blocking.
class Pipe {
 public:
  Pipe() {
    if (::pipe(fds_) != 0) throw std::runtime_error("pipe");
    ::fcntl(fds_[0], F_SETFL, O_NONBLOCK);
  }
  ~Pipe() {
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  int write_fd() const { return fds_[1]; }
  std::string Drain() const {
    std::string out;
    char buf[512];
    ssize_t n;
    while ((n = ::read(fds_[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    return out;
  }

 private:
  int fds_[2];
};

class PosixConsoleTest : public testing::Test {
 protected:
  void SetUp() override {
    InstallTerminationHandlers();
    TakeTerminationRequest();
  }
  void TearDown() override { TakeTerminationRequest(); }

  PosixConsole MakeConsole(const char* codeset, bool colors) {
    return PosixConsole(ConsoleSettings{.out_fd = out_.write_fd(),
                                        .error_fd = err_.write_fd(),
                                        .codec = CodecFor(codeset),
                                        .colors = colors},
                        gate_);
  }

  Pipe out_;
  Pipe err_;
  TerminationGate gate_;
};

TEST_F(PosixConsoleTest, WritesConvertedTextColoursAndErrors) {
  struct Case {
    const char* codeset;
    bool colors;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {"UTF-8", true, "\x1b[97;40m■ Hola\n\x1b[0m", "Runtime error 5 \xE2\x96\xA0\n"},
      {"IBM437", true, "\x1b[97;40m\xFE Hola\n\x1b[0m", "Runtime error 5 \xFE\n"},
      {"UTF-8", false, "■ Hola\n", "Runtime error 5 \xE2\x96\xA0\n"},
      {"ANSI_X3.4-1968", false, "# Hola\n", "Runtime error 5 #\n"},
  };
  for (const Case& c : cases) {
    PosixConsole console = MakeConsole(c.codeset, c.colors);
    console.SetColor(Color::kBrightWhite, Color::kBlack);
    console.WriteLine("\xFE Hola");
    console.SetColor(Color::kLightGrey, Color::kBlack);
    console.WriteError("Runtime error 5 \xFE");
    EXPECT_EQ(out_.Drain(), c.out) << c.codeset << c.colors;
    EXPECT_EQ(err_.Drain(), c.err) << c.codeset << c.colors;
  }
}

// The end of every run restores the normal colours; a run that never left
// them writes nothing for it.
TEST_F(PosixConsoleTest, RestoringUnchangedColoursWritesNothing) {
  PosixConsole console = MakeConsole("UTF-8", true);
  console.SetColor(Color::kLightGrey, Color::kBlack);
  console.WriteLine("x");
  console.SetColor(Color::kLightGreen, Color::kBlack);
  console.SetColor(Color::kLightGreen, Color::kBlack);
  EXPECT_EQ(out_.Drain(), "x\n\x1b[92;40m");
}

TEST_F(PosixConsoleTest, TerminationRequestActsAtTheNextWrite) {
  struct Case {
    int signal_number;
    int exit_code;
    std::string out;
  };
  const Case cases[] = {
      {SIGINT, 255, "^C\n"},
      {SIGTERM, 128 + SIGTERM, ""},
      {SIGHUP, 128 + SIGHUP, ""},
  };
  for (const Case& c : cases) {
    PosixConsole console = MakeConsole("UTF-8", false);
    ASSERT_EQ(std::raise(c.signal_number), 0);
    ASSERT_TRUE(TerminationPending());
    EXPECT_EQ(PendingSignal(), c.signal_number);
    try {
      console.Write("not shown\n");
      ADD_FAILURE() << "no RunExit for signal " << c.signal_number;
    } catch (const RunExit& exit) {
      EXPECT_EQ(exit.exit_code(), c.exit_code);
    }
    EXPECT_EQ(out_.Drain(), c.out) << c.signal_number;
    // The request is used up: output goes on.
    EXPECT_FALSE(TerminationPending());
    console.Write("after\n");
    EXPECT_EQ(out_.Drain(), "after\n");
  }
}

TEST_F(PosixConsoleTest, WriteLineActsOnARequestBeforeItsText) {
  PosixConsole console = MakeConsole("UTF-8", false);
  ASSERT_EQ(std::raise(SIGINT), 0);
  try {
    console.WriteLine("\xFE not shown");
    ADD_FAILURE() << "no RunExit";
  } catch (const RunExit& exit) {
    EXPECT_EQ(exit.exit_code(), 255);
  }
  EXPECT_EQ(out_.Drain(), "^C\n");
  console.WriteLine("\xFE after");
  EXPECT_EQ(out_.Drain(), "\xE2\x96\xA0 after\n");
}

TEST_F(PosixConsoleTest, FirstRequestIsTheOneActedOn) {
  PosixConsole console = MakeConsole("UTF-8", false);
  std::raise(SIGTERM);
  std::raise(SIGINT);
  try {
    console.Write("x");
    ADD_FAILURE() << "no RunExit";
  } catch (const RunExit& exit) {
    EXPECT_EQ(exit.exit_code(), 128 + SIGTERM);
  }
  EXPECT_EQ(out_.Drain(), "");
}

class PosixEnvTerminationTest : public PosixConsoleTest {
 protected:
  std::unique_ptr<Env> env_ = NewPosixEnv(PosixEnvOptions{.argv0 = "",
                                                          .console_fd = out_.write_fd(),
                                                          .error_fd = err_.write_fd(),
                                                          .utf8 = true,
                                                          .colors = false});
};

TEST_F(PosixEnvTerminationTest, CriticalUpdateDefersCtrlCUntilItEnds) {
  env_->BeginCriticalUpdate();
  env_->BeginCriticalUpdate();
  std::raise(SIGINT);
  env_->console().Write("during\n");
  env_->PollTermination();
  env_->Sleep(1);
  env_->EndCriticalUpdate();
  env_->PollTermination();  // still inside the outer update
  env_->EndCriticalUpdate();
  EXPECT_TRUE(TerminationPending());
  try {
    env_->PollTermination();
    ADD_FAILURE() << "no RunExit after the critical update";
  } catch (const RunExit& exit) {
    EXPECT_EQ(exit.exit_code(), 255);
  }
  EXPECT_EQ(out_.Drain(), "during\n^C\n");
}

TEST_F(PosixEnvTerminationTest, SleepActsOnAPendingRequest) {
  std::raise(SIGTERM);
  try {
    env_->Sleep(60'000);
    ADD_FAILURE() << "Sleep did not end the run";
  } catch (const RunExit& exit) {
    EXPECT_EQ(exit.exit_code(), 128 + SIGTERM);
  }
}

// A request arriving during a long wait ends the wait; inside a critical
// update it then stays pending for the next check point.
TEST_F(PosixEnvTerminationTest, RequestDuringSleepEndsTheWait) {
  const pid_t self = ::getpid();
  env_->BeginCriticalUpdate();
  const pid_t sender = ::fork();
  ASSERT_GE(sender, 0);
  if (sender == 0) {
    ::usleep(50'000);
    ::kill(self, SIGHUP);
    ::_exit(0);
  }
  env_->Sleep(600'000);  // would last ten minutes if the signal did not end it
  env_->EndCriticalUpdate();
  int status = 0;
  while (::waitpid(sender, &status, 0) < 0 && errno == EINTR) {
  }
  EXPECT_EQ(PendingSignal(), SIGHUP);
  EXPECT_THROW(env_->PollTermination(), RunExit);
}

}  // namespace
}  // namespace platform
