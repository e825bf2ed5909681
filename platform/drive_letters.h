// DOS drive letters on a host without them. A configuration copied from a
// DOS board names its files with drives ("C:\RA\MSGBASE\"); on such a host
// the drive is mapped to a directory by the environment variable
// VOCERAL_DRIVE_<letter> (the letter in upper case, whatever case the name
// uses), e.g. VOCERAL_DRIVE_C=/srv/dosemu/drive_c. The rest of the name is
// then resolved inside that directory as any other name is. A name on a
// drive without a variable (or with an empty one) names nothing.
//
// Pure text handling, shared by every host; the POSIX resolver applies it.
#ifndef VOCERAL_PLATFORM_DRIVE_LETTERS_H_
#define VOCERAL_PLATFORM_DRIVE_LETTERS_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The value of an environment variable, nullopt when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(const std::string& variable)>;

struct DriveMapping {
  char letter = 0;  // the drive, in upper case; 0 when the name has none
  bool mapped = false;
  std::string name;  // mapped: the directory, "/", then the name after "<letter>:"

  bool unmapped() const { return letter != 0 && !mapped; }
  // The name to resolve: the mapped one, else `original` itself.
  std::string_view NameOr(std::string_view original) const {
    return mapped ? std::string_view(name) : original;
  }
};

// The drive `name` begins with ("<letter>:", any ASCII letter, either case;
// "C:ANUNCIO.TXT" without a separator is on drive C too), mapped through
// `lookup` (the process environment when none is given).
DriveMapping MapDriveLetter(std::string_view name, const EnvironmentLookup& lookup = {});

// "VOCERAL_DRIVE_C" for drive 'C' (or 'c').
std::string DriveVariable(char letter);
// What a failure on an unmapped drive says: "la unidad C: no esta asignada:
// defina VOCERAL_DRIVE_C".
std::string UnmappedDriveDetail(char letter);
// A name on an unmapped drive as a failure's reason names it (Env::HostPath
// of such a name): the name as given, cut at a NUL, and UnmappedDriveDetail
// in parentheses: "C:\RA\MSGINFO.BBS (la unidad C: no esta asignada: ...)".
std::string UnmappedDriveReport(std::string_view name, char letter);

}  // namespace platform

#endif  // VOCERAL_PLATFORM_DRIVE_LETTERS_H_
