// SPDX-License-Identifier: Apache-2.0
#include "run/version_and_help.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/run_fixture.h"

namespace {

using VersionAndHelp = RunFixture;

// Alone, each is answered on standard output and ends the run before
// anything else: no log, even with the trigger file, no manager, no send.
TEST_F(VersionAndHelp, AloneTheyAnswerAndEndTheRun) {
  struct Case {
    std::string argument;
    std::string output_start;
  };
  const Case cases[] = {
      {"--version", std::string("zorveltest ") + ZORVEL_VERSION + "\n"},
      {"--help",
       "Usage: zorveltest TEST-NAME TEST-NUMBER PREVIOUS-STATUS "
       "COMMUNITY\n"},
  };
  DebugOn();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    host.arguments = {c.argument};
    host.standard_output.clear();
    EXPECT_TRUE(RunToEnd());
    EXPECT_EQ(host.standard_output.rfind(c.output_start, 0), 0u)
        << host.standard_output;
    EXPECT_EQ(host.File("zorveldebug.txt"), "");
    EXPECT_EQ(host.files.size(), 1u);
    EXPECT_EQ(host.pauses, 0);
    EXPECT_TRUE(net.sent().empty());
  }
  EXPECT_NE(host.standard_output.find("AGENT1 IFINDEX1 AGENT2 IFINDEX2 AGENT3 "
                                      "IFINDEX3 AGENT4 IFINDEX4\n"),
            std::string::npos);
  EXPECT_NE(host.standard_output.find("zorveldebug.txt"), std::string::npos);
  EXPECT_NE(host.standard_output.find("man zorveltest"), std::string::npos);
  EXPECT_NE(host.standard_output.find("zorveltest --check [TEST-NAME ... "
                                      "IFINDEX4]\n"),
            std::string::npos);
}

// Any other command line is a run as always: here an argument error, logged
// with the trigger file, and nothing on standard output.
TEST_F(VersionAndHelp, OtherCommandLinesRunAsAlways) {
  const std::vector<std::vector<std::string>> command_lines = {
      {"--version", "--help"}, {"--Version"}, {"-h"}, {"--help="}, {}};
  DebugOn();
  for (const std::vector<std::string>& arguments : command_lines) {
    SCOPED_TRACE(arguments.empty() ? "(none)" : arguments[0]);
    host.arguments = arguments;
    host.PutFile("zorveldebug.txt", "");
    EXPECT_TRUE(RunToEnd());
    EXPECT_EQ(host.standard_output, "");
    const std::vector<std::string> log = UnnumberedLog();
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log[0].find(" Argument Error"), std::string::npos) << log[0];
  }
}

}  // namespace
