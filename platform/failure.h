// A failure as it is reported to the sysop: the DOS error, the step that
// failed and the host path it failed on. It is made where the failure is
// seen (the host layer knows the operation and the path) and carried up to
// the line that reports it, never re-derived on the way.
//
// The texts are the program's Spanish, in code page 437 bytes, like every
// console line.
#ifndef VOCERAL_PLATFORM_FAILURE_H_
#define VOCERAL_PLATFORM_FAILURE_H_

#include <string>
#include <string_view>

#include "platform/dos_error.h"

namespace platform {

struct Failure {
  DosError code = kOk;
  // The step, as a short phrase: "abrir", "leer", "bloquear", "escribir el
  // diario", ... Empty when only the number is known.
  std::string operation;
  // The host path the step worked on (as the host spells it), or empty.
  std::string path;
  // Anything the number does not say ("MSGTXT.BBS lleno", "la base esta
  // bloqueada por otro programa"); empty when the number says it all.
  std::string detail;

  bool ok() const { return code == kOk; }
};

// What DOS error `code` means, in a few words ("archivo no encontrado").
std::string_view DosErrorMeaning(DosError code);

// The failure in one line: "<operation> <path>: <detail>; error <n> (<meaning>)",
// each part left out when empty.
std::string DescribeFailure(const Failure& failure);

}  // namespace platform

#endif  // VOCERAL_PLATFORM_FAILURE_H_
