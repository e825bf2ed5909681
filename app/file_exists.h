// The existence test of the run sequence.
#ifndef VOCERAL_APP_FILE_EXISTS_H_
#define VOCERAL_APP_FILE_EXISTS_H_

#include <string_view>

#include "platform/env.h"

namespace app {

// False for an empty name. Otherwise opens the file read-only and closes it
// again, and answers true when neither step failed. Any failure (file or path
// not found, access denied, ...) simply gives false; nothing is printed.
bool FileExists(platform::Env& env, std::string_view name);

}  // namespace app

#endif  // VOCERAL_APP_FILE_EXISTS_H_
