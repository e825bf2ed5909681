#include "testing/mem_terminal.h"

#include "platform/dos_error.h"

namespace test_doubles {
using platform::RunExit;

void MemTerminal::QueueKeys(std::string_view codes) {
  for (const char c : codes) QueueKey(static_cast<std::uint8_t>(c));
}

void MemTerminal::QueueKey(std::uint8_t code) { script_.push_back(code); }

void MemTerminal::QueueExtended(std::uint8_t scan_code) {
  script_.push_back(0);
  script_.push_back(scan_code);
}

void MemTerminal::QueueBreak() { script_.push_back(kBreak); }

std::uint8_t MemTerminal::ReadKey() {
  if (on_read_key_) on_read_key_(*this);
  if (script_.empty()) throw KeyScriptExhausted();
  const int next = script_.front();
  script_.pop_front();
  if (next == kBreak) {
    grid_.Write("^C\n");
    throw RunExit(255);
  }
  ++keys_read_;
  return static_cast<std::uint8_t>(next);
}

}  // namespace test_doubles
