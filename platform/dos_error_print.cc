// operator<< for DosError (dos_error.h), in a unit of its own: only what
// prints an error (test failure messages) links it, and with it the C++
// streams, which the programs do not otherwise use.
#include <ostream>

#include "platform/dos_error.h"

namespace platform {

std::ostream& operator<<(std::ostream& out, DosError error) { return out << DosNumber(error); }

}  // namespace platform
