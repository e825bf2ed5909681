#include "platform/drive_letters.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

namespace platform {
namespace {

TEST(DriveLettersTest, MapsTheDriveThroughItsVariable) {
  const std::map<std::string, std::string> environment = {
      {"VOCERAL_DRIVE_C", "/srv/dosemu/drive_c"}, {"VOCERAL_DRIVE_E", ""}};
  const EnvironmentLookup lookup = [&](const std::string& variable) -> std::optional<std::string> {
    const auto it = environment.find(variable);
    if (it == environment.end()) return std::nullopt;
    return it->second;
  };
  struct Case {
    const char* name;
    char letter;
    bool mapped;
    const char* mapped_name;
  };
  const Case cases[] = {
      {"C:\\RA\\MSGBASE\\", 'C', true, "/srv/dosemu/drive_c/\\RA\\MSGBASE\\"},
      {"c:/ra/msgbase", 'C', true, "/srv/dosemu/drive_c//ra/msgbase"},
      {"C:ANUNCIO.TXT", 'C', true, "/srv/dosemu/drive_c/ANUNCIO.TXT"},  // drive-relative
      {"C:", 'C', true, "/srv/dosemu/drive_c/"},
      {"D:\\RA\\", 'D', false, ""},  // no variable
      {"e:\\RA\\", 'E', false, ""},  // an empty variable
      {"\\RA\\MSGBASE\\", 0, false, ""},
      {"MSGBASE\\", 0, false, ""},
      {"1:\\RA", 0, false, ""},
      {"C", 0, false, ""},
      {"", 0, false, ""},
      {"\xC7:\\RA", 0, false, ""},  // a code page 437 letter is no drive
  };
  for (const Case& c : cases) {
    const DriveMapping drive = MapDriveLetter(c.name, lookup);
    EXPECT_EQ(drive.letter, c.letter) << c.name;
    EXPECT_EQ(drive.mapped, c.mapped) << c.name;
    EXPECT_EQ(drive.unmapped(), c.letter != 0 && !c.mapped) << c.name;
    EXPECT_EQ(drive.NameOr(c.name), c.mapped ? c.mapped_name : c.name) << c.name;
  }
}

TEST(DriveLettersTest, AnUnmappedDriveNamesTheVariableToSet) {
  EXPECT_EQ(DriveVariable('c'), "VOCERAL_DRIVE_C");
  EXPECT_EQ(UnmappedDriveDetail('q'), "la unidad Q: no esta asignada: defina VOCERAL_DRIVE_Q");
  EXPECT_EQ(UnmappedDriveReport(std::string("c:\\RA\\X.BBS\0junk", 16), 'C'),
            "c:\\RA\\X.BBS (la unidad C: no esta asignada: defina VOCERAL_DRIVE_C)");
}

}  // namespace
}  // namespace platform
