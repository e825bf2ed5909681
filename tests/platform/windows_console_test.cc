// The Windows console's redirected output and termination requests, written
// into a pipe and read back.
#include "platform/windows_console.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/windows_termination.h"

namespace platform {
namespace {

class WindowsConsoleTest : public testing::Test {
 protected:
  WindowsConsoleTest() {
    ::CreatePipe(&read_, &write_, nullptr, 1 << 16);
    TakeTerminationRequest();
  }
  ~WindowsConsoleTest() override {
    ::CloseHandle(read_);
    ::CloseHandle(write_);
    TakeTerminationRequest();
  }
  std::string Drain() {
    std::string out;
    DWORD available = 0;
    while (::PeekNamedPipe(read_, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
      std::string chunk(available, '\0');
      DWORD got = 0;
      ::ReadFile(read_, chunk.data(), available, &got, nullptr);
      out.append(chunk, 0, got);
    }
    return out;
  }

  HANDLE read_ = nullptr;
  HANDLE write_ = nullptr;
  TerminationGate gate_;
};

TEST_F(WindowsConsoleTest, RedirectedTextIsCodePage437WithCrLfAndNoColours) {
  WindowsConsole console(write_, write_, gate_);
  console.SetColor(Color::kBrightWhite, Color::kBlack);
  console.WriteLine("\xFE Publicidad agregada con Exito!");
  console.Write("a\nb");
  console.WriteError("Runtime error 5");
  EXPECT_EQ(Drain(), "\xFE Publicidad agregada con Exito!\r\na\r\nbRuntime error 5\r\n");
}

TEST_F(WindowsConsoleTest, CtrlCActsAtTheNextOutputButNotDuringACriticalUpdate) {
  WindowsConsole console(write_, write_, gate_);
  RecordTerminationRequest(kCtrlBreakRequest);
  gate_.Begin();
  console.WriteLine("during the update");
  gate_.End();
  try {
    console.WriteLine("after it");
    ADD_FAILURE() << "no RunExit";
  } catch (const RunExit& end) {
    EXPECT_EQ(end.exit_code(), 255);
  }
  EXPECT_EQ(Drain(), "during the update\r\n^C\r\n");
}

TEST_F(WindowsConsoleTest, ClosingTheWindowEndsLikeAHangUp) {
  WindowsConsole console(write_, write_, gate_);
  RecordTerminationRequest(kHangUpRequest);
  try {
    console.Write("x");
    ADD_FAILURE() << "no RunExit";
  } catch (const RunExit& end) {
    EXPECT_EQ(end.exit_code(), 129);
  }
  EXPECT_EQ(Drain(), "");
}

TEST(ConsoleAttributeTest, IsThePcAttributeByte) {
  EXPECT_EQ(ConsoleAttribute(Color::kLightGrey, Color::kBlack), 0x07);
  EXPECT_EQ(ConsoleAttribute(Color::kBrightWhite, Color::kBlack), 0x0F);
  EXPECT_EQ(ConsoleAttribute(Color::kLightGreen, Color::kBlack), 0x0A);
  EXPECT_EQ(ConsoleAttribute(Color::kBlack, Color::kLightGrey), 0x70);
}

// A pending request ends the wait at once (a wait that went on would run
// into the test's time limit).
TEST(WaitUnlessTerminatedTest, APendingRequestEndsTheWait) {
  TakeTerminationRequest();
  RecordTerminationRequest(kCtrlBreakRequest);
  WaitUnlessTerminated(600'000);
  EXPECT_EQ(TakeTerminationRequest(), kCtrlBreakRequest);
  EXPECT_FALSE(TerminationPending());
}

}  // namespace
}  // namespace platform
