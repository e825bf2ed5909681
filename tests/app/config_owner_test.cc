// The run's first step, on the in-memory host: every action that reads
// VOCERAL.CFG asks to act as its owner before it opens anything; when that
// is refused, the run ends there with exit code 77 and the reason, having
// opened nothing. Help and version read nothing and ask nothing.
#include "app/config_owner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/run.h"
#include "tests/app/app_test_support.h"

namespace app {
namespace {

using test_doubles::Fault;
using test_doubles::FileOp;
using test_doubles::MemEnv;

// The run host with a configuration that posts on every run, and no
// operation recorded yet.
void ArrangeBoard(MemEnv& env) {
  testing_support::ArrangeRunHost(env);
  ConfigRecord config = testing_support::SampleConfig();
  config.IntervalDays = 0;
  env.AddFile(testing_support::kConfigPath, testing_support::ConfigBytes(config));
  env.AddFile(testing_support::kAdPath, "Visite nuestro BBS!\r\n");
  env.ClearOps();
}

Fault RefuseOwner() {
  Fault fault;
  fault.op = FileOp::kActAsOwner;
  fault.error = platform::kAccessDenied;
  return fault;
}

struct Action {
  std::vector<std::string> args;
  int exit_code;  // when the owner's identity is taken
};

const Action kActions[] = {
    {{}, 0},          // a posting run: posted
    {{"--show"}, 0},  // shown
    {{"SETUP"}, 99},  // setup, here without a terminal
};

TEST(ConfigOwnerStep, EveryActionThatReadsTheConfigurationAsksFirst) {
  for (const Action& action : kActions) {
    SCOPED_TRACE(action.args.empty() ? "posting run" : action.args[0]);
    MemEnv env;
    ArrangeBoard(env);
    EXPECT_EQ(RunProgram(env, action.args, {}), action.exit_code) << env.ErrorOutput();
    ASSERT_FALSE(env.Ops().empty());
    EXPECT_EQ(env.Ops().front().op, FileOp::kActAsOwner);
    EXPECT_EQ(env.Ops().front().path, testing_support::kConfigPath);
  }
}

TEST(ConfigOwnerStep, ARefusalEndsTheRunBeforeAnythingIsOpened) {
  for (const Action& action : kActions) {
    SCOPED_TRACE(action.args.empty() ? "posting run" : action.args[0]);
    MemEnv env;
    ArrangeBoard(env);
    env.InjectFault(RefuseOwner());
    EXPECT_EQ(RunProgram(env, action.args, {}), kExitNotTheOwner);
    EXPECT_EQ(env.ConsoleOutput(), "");
    EXPECT_EQ(env.ErrorOutput(), std::string(kNotTheOwnerLine) +
                                     "\n\xFE Motivo: tomar la identidad del dueno de "
                                     "/bbs/VOCERAL.CFG: error 5 (acceso denegado)\n");
    ASSERT_EQ(env.Ops().size(), 1u);
    EXPECT_EQ(env.Ops().front().op, FileOp::kActAsOwner);
  }
}

TEST(ConfigOwnerStep, HelpAndVersionDoNotAsk) {
  for (const char* option : {"--help", "--version"}) {
    SCOPED_TRACE(option);
    MemEnv env;
    ArrangeBoard(env);
    env.InjectFault(RefuseOwner());
    const std::vector<std::string> args = {option};
    EXPECT_EQ(RunProgram(env, args, {}), 0);
    EXPECT_EQ(env.ErrorOutput(), "");
  }
}

}  // namespace
}  // namespace app
