// MSGID serials that no two postings of one origin address on this machine
// share, whatever configuration, area or run posts them, concurrent runs and
// a clock set back included.
//
// The serial is the clock-based value (ClockSerial) unless the last serial
// issued on the machine is not before it, and then the one after that. The
// last one is kept in the state file kSerialFileName: 8 lower-case hex
// digits and a line feed, rewritten in place under an exclusive byte-range
// lock of its first byte, so that runs take turns. It lives in the directory
// that the variable kStateDirVariable names when it is set and not empty,
// else in the host's (Env::GetStateDirectory: /var/lib/voceral when the run
// may write it, else ~/.local/state/voceral; %ProgramData%\Voceral, else
// %LOCALAPPDATA%\Voceral). A state file that cannot be used never costs a
// posting: the serial is then the clock-based value, and the trace says why.
#ifndef VOCERAL_APP_MSGID_SERIAL_H_
#define VOCERAL_APP_MSGID_SERIAL_H_

#include <cstdint>
#include <optional>

#include "platform/env.h"
#include "posting/message_base.h"

namespace app {

inline constexpr char kStateDirVariable[] = "VOCERAL_STATE_DIR";
inline constexpr char kSerialFileName[] = "msgid.serial";
// How long a run waits for another run's lock of the state file.
inline constexpr int kSerialLockWaitMs = 5000;

// The clock-based serial: the UTC seconds of `now` times 16 plus its
// sixteenths of a second, in 32 bits (the values come round again after
// 8.5 years).
std::uint32_t ClockSerial(const platform::DateTime& now);

// The serial issued after `last` at clock value `clock`: `clock` when it is
// later than `last` (ahead by less than 2^31, as serial numbers that wrap
// are compared), else last + 1. Without a last one, `clock`.
std::uint32_t NextSerial(std::uint32_t clock, std::optional<std::uint32_t> last);

// Issues the serial of a posting made at `now` and records it in the state
// file (created when missing, synced before the lock is released). Traces
// the serial and the state file; a state file that cannot be used (no
// directory for it, an open, lock, read or write failure, a lock held past
// kSerialLockWaitMs) gives ClockSerial(now) and a trace line that names
// the step, the path and the DOS error. Only a termination request while
// it waits for the lock ends it (RunExit).
std::uint32_t AllocateMsgIdSerial(platform::Env& env, const platform::DateTime& now,
                                  posting::TraceSink& trace);

}  // namespace app

#endif  // VOCERAL_APP_MSGID_SERIAL_H_
