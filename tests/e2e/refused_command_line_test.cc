// SPDX-License-Identifier: Apache-2.0
// A command line the real probe refuses: the log lines with the trigger file,
// no file touched without it, and no traffic either way.
#include <map>
#include <string>
#include <vector>

#include "e2e/log_check.h"
#include "e2e/probe_fixture.h"

namespace {

struct RefusedCase {
  const char* what;
  // Changes a good argument list into the refused one.
  void (*spoil)(std::vector<std::string>& args);
  // Log lines with the trigger file, untimed command line excluded: in the
  // trigger file, or else in the numbered log of test number 0.
  std::string first_line;
  bool argument_error;
};

const RefusedCase kRefused[] = {
    {"eleven arguments", [](auto& args) { args.pop_back(); },
     kStamp + " Argument Error", true},
    {"interface index not numeric", [](auto& args) { args[11] = "up"; },
     kStamp + " Argument Error", true},
    {"empty test name", [](auto& args) { args[0] = ""; },
     kStamp + " Argument Error", true},
    {"thirteen arguments", [](auto& args) { args.push_back("9"); },
     kStamp + " Argument Error", true},
    // Passes the check, fails the conversion: logged under test number 0.
    {"test number not numeric", [](auto& args) { args[1] = "x7"; },
     kStamp + "Type mismatch", false},
};

TEST_F(ProbeTest, RefusedCommandLineIsLoggedOnlyWithTheTriggerFile) {
  TestAgent agent, manager;
  for (const RefusedCase& refused : kRefused) {
    SCOPED_TRACE(refused.what);
    std::vector<std::string> args = ProbeArgs("Core", 42, 0,
                                              {{agent.address(), "1"},
                                               {agent.address(), "2"},
                                               {agent.address(), "3"},
                                               {agent.address(), "4"}});
    refused.spoil(args);
    const std::string masked = MaskedCommandLine(args);

    ProbeTree& logged = NewTreeFor(manager, Debug::kOn);
    ExpectQuietEnd(RunProbe(logged, args));
    const std::vector<std::string> lines = {refused.first_line,
                                            "CommandLine = " + masked};
    std::map<std::string, std::string> logs = logged.Logs();
    if (refused.argument_error) {
      ExpectLogLines(logs["zorveldebug.txt"], lines);
      EXPECT_EQ(logs.size(), 1u) << "a numbered log was written";
    } else {
      EXPECT_EQ(logs["zorveldebug.txt"], "");
      ExpectLogLines(logs["zorveldebug-0.txt"], lines);
      EXPECT_EQ(logs.size(), 2u);
    }

    ProbeTree& silent = NewTreeFor(manager, Debug::kOff);
    const std::map<std::string, std::string> before = silent.Files();
    ExpectQuietEnd(RunProbe(silent, args));
    EXPECT_EQ(silent.Files(), before);
  }
  EXPECT_EQ(agent.requests().size(), 0u);
  EXPECT_EQ(manager.requests().size(), 0u);
}

// The read community written with double quotes: the probe sends it without
// them, and no log shows it, with them or without, on any path.
TEST_F(ProbeTest, QuotedCommunityNeverReachesALog) {
  struct Case {
    std::string community;  // the fourth argument as given
    const char* test_number;
    bool polled;
  };
  const std::string c = kReadCommunity;
  const Case kCases[] = {
      {c.substr(0, 3) + "\"\"" + c.substr(3), "51", true},
      {"\"" + c + "\"", "52", true},
      {c.substr(0, 3) + "\"\"" + c.substr(3), "x7", false},  // failure path
      {c.substr(0, 3) + "\"" + c.substr(3), "53", false},  // unclosed: refused
  };
  TestAgent agent, manager;
  agent.SetReplies({{TestAgent::Value("1")}});
  for (const Case& quoted : kCases) {
    SCOPED_TRACE(quoted.community);
    std::vector<std::string> args = ProbeArgs("Q", 0, 1,
                                              {{agent.address(), "1"},
                                               {agent.address(), "2"},
                                               {agent.address(), "3"},
                                               {agent.address(), "4"}});
    args[1] = quoted.test_number;
    args[3] = quoted.community;
    const size_t asked_before = agent.requests().size();
    ProbeTree& tree = NewTreeFor(manager, Debug::kOn);
    ExpectQuietEnd(RunProbe(tree, args));
    const std::map<std::string, std::string> logs = tree.Logs();
    ExpectNoCommunities(logs, {quoted.community, c.substr(0, 3), c.substr(3)});
    bool masked = false;
    for (const auto& [name, content] : logs) {
      masked = masked || content.find("****") != std::string::npos;
    }
    EXPECT_TRUE(masked);
    const std::vector<TestAgent::Request> asked = agent.requests();
    EXPECT_EQ(asked.size() - asked_before, quoted.polled ? 4u : 0u);
    if (quoted.polled) {
      EXPECT_EQ(asked.back().message.community, c);
    }
  }
}

// --version and --help alone are the two command lines answered on standard
// output; the trigger file stays empty and nothing else is written.
TEST_F(ProbeTest, VersionAndHelpAnswerOnStandardOutputOnly) {
  ProbeTree& tree = NewTree();
  tree.WriteTrigger();
  const ProbeResult version = RunProbe(tree, {"--version"});
  const ProbeResult help = RunProbe(tree, {"--help"});
  for (const ProbeResult* result : {&version, &help}) {
    EXPECT_TRUE(result->exited && result->exit_status == 0);
    EXPECT_EQ(result->err, "");
  }
  EXPECT_EQ(version.out, std::string("zorveltest ") + ZORVEL_VERSION + "\n");
  EXPECT_EQ(help.out.rfind("Usage: zorveltest ", 0), 0u) << help.out;
  EXPECT_EQ(tree.Logs(),
            (std::map<std::string, std::string>{{"zorveldebug.txt", ""}}));
}

}  // namespace
