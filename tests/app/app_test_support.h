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

}  // namespace app::testing_support

#endif  // VOCERAL_TESTS_APP_APP_TEST_SUPPORT_H_
