// Everything one run of the program owns, passed explicitly to every step.
// All of it is zero (default) when a run starts.
#ifndef VOCERAL_APP_RUN_STATE_H_
#define VOCERAL_APP_RUN_STATE_H_

#include <cstdint>

#include "app/config_record.h"
#include "doorkit/door_kit.h"
#include "hudson/records.h"
#include "platform/env.h"

namespace app {

// The system date, read once near the start of every run.
struct RunDate {
  std::uint16_t year = 0;
  std::uint16_t month = 0;
  std::uint16_t day = 0;
};

struct RunState {
  platform::Env* env = nullptr;
  doorkit::DoorKit kit;
  ConfigRecord config;
  RunDate date;
  hudson::PostingState posting;
};

}  // namespace app

#endif  // VOCERAL_APP_RUN_STATE_H_
