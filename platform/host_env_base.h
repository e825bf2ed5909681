// HostEnvBase: what the host Envs (PosixEnv, WindowsEnv) have word for word:
// the run's termination gate, the host console built on it, and the check
// points of env.h that need nothing else (Sleep, the critical update,
// PollTermination). `HostConsole` is the host's console, constructed from
// the host's arguments followed by the gate, with ActOnTermination().
#ifndef VOCERAL_PLATFORM_HOST_ENV_BASE_H_
#define VOCERAL_PLATFORM_HOST_ENV_BASE_H_

#include <utility>

#include "platform/env.h"
#include "platform/termination.h"

namespace platform {

template <typename HostConsole>
class HostEnvBase : public Env {
 public:
  template <typename... ConsoleArgs>
  explicit HostEnvBase(ConsoleArgs&&... console_args)
      : console_(std::forward<ConsoleArgs>(console_args)..., gate_) {}

  void Sleep(int milliseconds) override {
    console_.ActOnTermination();
    if (milliseconds > 0) WaitUnlessTerminated(milliseconds);
    console_.ActOnTermination();
  }
  Console& console() override { return console_; }
  void BeginCriticalUpdate() override { gate_.Begin(); }
  void EndCriticalUpdate() override { gate_.End(); }
  void PollTermination() override { console_.ActOnTermination(); }

 protected:
  HostConsole& host_console() { return console_; }

 private:
  TerminationGate gate_;  // before the console, which keeps a reference to it
  HostConsole console_;
};

}  // namespace platform

#endif  // VOCERAL_PLATFORM_HOST_ENV_BASE_H_
