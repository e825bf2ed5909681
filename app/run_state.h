// Everything one run of the program owns, passed explicitly to every step.
// All of it is zero (default) when a run starts.
#ifndef VOCERAL_APP_RUN_STATE_H_
#define VOCERAL_APP_RUN_STATE_H_

#include <string>

#include "app/config_record.h"
#include "app/schedule.h"
#include "doorkit/door_kit.h"
#include "platform/env.h"

namespace app {

struct RunState {
  platform::Env* env = nullptr;
  doorkit::DoorKit kit;
  ConfigRecord config;
  RunDate date;
  // The program's options (app/command_line.h).
  bool quiet = false;
  bool strict = false;
  int lock_wait_ms = 0;
  bool force = false;  // posts whatever the schedule says
  // --ad-charset: the advertisement's character set; empty: the automatic
  // rule (app/advertisement_text.h).
  std::string ad_charset;
};

}  // namespace app

#endif  // VOCERAL_APP_RUN_STATE_H_
