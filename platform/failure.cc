#include "platform/failure.h"

namespace platform {

std::string_view DosErrorMeaning(DosError code) {
  switch (code) {
    case kOk:
      return "sin error";
    case kInvalidFunction:
      return "funcion no disponible (sin bloqueos)";
    case kFileNotFound:
      return "archivo no encontrado";
    case kPathNotFound:
      return "directorio no encontrado";
    case kTooManyOpenFiles:
      return "demasiados archivos abiertos";
    case kAccessDenied:
      return "acceso denegado";
    case kInvalidHandle:
      return "manejador invalido";
    case kInvalidAccessCode:
      return "modo de acceso invalido";
    case kWriteFault:
      return "falla de escritura";
    case kReadFault:
      return "falla de lectura";
    case kGeneralFailure:
      return "falla general";
    case kSharingViolation:
      return "archivo en uso por otro programa";
    case kLockViolation:
      return "region bloqueada por otro programa";
    case kInvalidData:
      return "datos invalidos";
    case kFileExists:
      return "el archivo ya existe";
    case kSharingBufferExceeded:
      return "bloqueo rechazado por el sistema";
    case kShortRead:
      return "archivo mas corto de lo esperado";
    case kShortWrite:
      return "disco lleno";
    case kForeignLink:
      return "acceso denegado: enlace simbolico de otro usuario";
  }
  return "error desconocido";
}

std::string DescribeFailure(const Failure& failure) {
  std::string line = failure.operation;
  if (!failure.path.empty()) {
    if (!line.empty()) line += ' ';
    line += failure.path;
  }
  if (!failure.detail.empty()) {
    if (!line.empty()) line += ": ";
    line += failure.detail;
  }
  if (failure.code != kOk) {
    if (!line.empty()) line += failure.detail.empty() ? ": " : "; ";
    line += "error " + std::to_string(DosNumber(failure.code)) + " (" +
            std::string(DosErrorMeaning(failure.code)) + ")";
  }
  return line;
}

}  // namespace platform
