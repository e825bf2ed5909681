#include "platform/drive_letters.h"

#include <cstdlib>

namespace platform {
namespace {

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::optional<std::string> ProcessEnvironment(const std::string& variable) {
  const char* value = std::getenv(variable.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace

DriveMapping MapDriveLetter(std::string_view name, const EnvironmentLookup& lookup) {
  DriveMapping drive;
  if (name.size() < 2 || name[1] != ':' || !IsAsciiLetter(name[0])) return drive;
  drive.letter = UpperAscii(name[0]);
  const std::string variable = DriveVariable(drive.letter);
  const std::optional<std::string> root = lookup ? lookup(variable) : ProcessEnvironment(variable);
  if (!root || root->empty()) return drive;
  drive.mapped = true;
  drive.name = *root;
  drive.name.push_back('/');
  drive.name.append(name.substr(2));
  return drive;
}

std::string DriveVariable(char letter) {
  return std::string("VOCERAL_DRIVE_") + UpperAscii(letter);
}

std::string UnmappedDriveDetail(char letter) {
  return std::string("la unidad ") + UpperAscii(letter) + ": no esta asignada: defina " +
         DriveVariable(letter);
}

std::string UnmappedDriveReport(std::string_view name, char letter) {
  return std::string(name.substr(0, name.find('\0'))) + " (" + UnmappedDriveDetail(letter) + ")";
}

}  // namespace platform
