// The existence tests of the run sequence.
#ifndef VOCERAL_APP_FILE_EXISTS_H_
#define VOCERAL_APP_FILE_EXISTS_H_

#include <memory>
#include <string_view>

#include "platform/env.h"

namespace app {

// Opens the file read-only: the run tests that a file exists by opening it,
// and reads it through that same handle. nullptr for an empty name and for
// any failure to open (file or path not found, access denied, a directory,
// ...); nothing is printed.
std::unique_ptr<platform::File> OpenIfExists(platform::Env& env, std::string_view name);

}  // namespace app

#endif  // VOCERAL_APP_FILE_EXISTS_H_
