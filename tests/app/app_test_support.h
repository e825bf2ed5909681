// Shared fixtures of the application tests: a sealed program image, a filled
// configuration record and an empty Hudson message base on the in-memory host.
#ifndef VOCERAL_TESTS_APP_APP_TEST_SUPPORT_H_
#define VOCERAL_TESTS_APP_APP_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "app/config_record.h"
#include "app/exe_seal.h"
#include "testing/mem_env.h"
#include "tests/app/reason_lines.h"

namespace app::testing_support {

// The host of the run-sequence tests: the program's file, the configuration
// and the advertisement, and the run date (9 April 2024, day 100 of a leap
// year).
inline constexpr char kExePath[] = "/opt/voceral/VOCERAL";
inline constexpr char kConfigPath[] = "/bbs/VOCERAL.CFG";
inline constexpr char kAdPath[] = "/bbs/AD.TXT";
inline constexpr platform::DateTime kNow{2024, 4, 9, 10, 30, 15, 42};

// The console lines of a posting's result.
inline const std::string kPosted = "\xFE Publicidad agregada con Exito!\n";
inline const std::string kPostFailed = "\xFE Error al agregar la publicidad!\n";

// `content` followed by its valid seal.
inline std::string SealedImage(std::string_view content) {
  const SealBytes seal = MakeSeal(
      SealHash(std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size())));
  return std::string(content) + std::string(seal.begin(), seal.end());
}

// A configuration as set-up would write it, posting to /bbs/msg/ board 5
// from AD.TXT in the current directory.
inline ConfigRecord SampleConfig() {
  ConfigRecord c;
  c.FromName.Assign("Sysop Ramirez");
  c.ToName.Assign("Todos");
  c.Subject.Assign("Visite nuestro BBS");
  c.AdFile.Assign("AD.TXT");
  c.BaseDir.Assign("/BBS/MSG\\");
  c.Board = 5;
  c.IntervalDays = 7;
  c.LastYear = 2024;
  c.LastDay = 90;
  c.Zone = 4;
  c.Net = 900;
  c.Node = 12;
  return c;
}

inline std::string ConfigBytes(const ConfigRecord& config) {
  const auto bytes = config.Encoded();
  return std::string(bytes.begin(), bytes.end());
}

// An empty base in `dir` (a host path ending in "/"): MSGINFO.BBS of zeros,
// the four other files empty.
inline void AddEmptyBase(test_doubles::MemEnv& env, const std::string& dir) {
  env.AddFile(dir + "MSGINFO.BBS", std::string(406, '\0'));
  for (const char* name : {"MSGIDX.BBS", "MSGHDR.BBS", "MSGTXT.BBS", "MSGTOIDX.BBS"}) {
    env.AddFile(dir + name, std::string());
  }
}

// The host every run-sequence test starts from: the sealed program at
// kExePath, /bbs as the current directory, an empty base in /bbs/msg, the
// clock at kNow. ASSERTs (call it from SetUp or a test).
inline void ArrangeRunHost(test_doubles::MemEnv& env) {
  env.SetNow(kNow);
  env.AddFile(kExePath, SealedImage("program image"));
  env.SetExecutablePath(kExePath);
  env.AddDirectory("/bbs");
  ASSERT_EQ(env.SetCurrentDirectory("/bbs"), platform::kOk);
  AddEmptyBase(env, "/bbs/msg/");
}

}  // namespace app::testing_support

#endif  // VOCERAL_TESTS_APP_APP_TEST_SUPPORT_H_
