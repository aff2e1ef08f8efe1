// SPDX-License-Identifier: Apache-2.0
// ReadCmdLine on a fake host: what reaches the run state and the logs.
#include "inputs/read_cmd_line.h"

#include <gtest/gtest.h>

#include "testing/run_fixture.h"

namespace {

class ReadCmdLineTest : public RunFixture {
 protected:
  // Runs ReadCmdLine after what RunTest does before it; true when it ended
  // the run.
  bool Read() {
    HideReadCommunity(run);
    run.state.debugOn =
        host.IsRegularFile(host.program_dir + "/zorveldebug.txt");
    try {
      ReadCmdLine(run);
    } catch (const RunEnded&) {
      return true;
    }
    return false;
  }
};

const char* const kGood[] = {
    "T",       "7", "0",       "pub", "127.0.0.1:1601", "1",
    "h2:1602", "2", "h3:1603", "3",   "h4:1604",        "4"};

TEST_F(ReadCmdLineTest, StoresEveryArgument) {
  host.arguments = {"Core links", "-42", "4",       "pub", ":161",    "7.5",
                    "agent",      "6.5", "h3:1603", " 3",  "h4:1604", "4 "};
  ASSERT_FALSE(Read());
  const RunState& s = run.state;
  EXPECT_EQ(s.testName, "Core links");
  EXPECT_EQ(s.testId, -42);
  EXPECT_EQ(s.prevStatus, 4);
  EXPECT_EQ(s.getCommunity, "pub");
  EXPECT_EQ(s.links[0].host, "");  // ":161": empty host
  EXPECT_EQ(s.links[0].port, 161);
  EXPECT_EQ(s.links[0].ifIndex, 8);  // 7.5 rounds to even
  EXPECT_EQ(s.links[1].host, "");    // no ":": nothing taken
  EXPECT_EQ(s.links[1].port, 0);
  EXPECT_EQ(s.links[1].agentWithoutPort, "agent");  // SnmpSend says so
  EXPECT_EQ(s.links[2].agentWithoutPort, "");
  EXPECT_EQ(s.links[1].ifIndex, 6);
  EXPECT_EQ(s.links[2].host, "h3");
  EXPECT_EQ(s.links[3].port, 1604);
  EXPECT_EQ(s.links[3].ifIndex, 4);
  EXPECT_TRUE(host.files.empty());
}

TEST_F(ReadCmdLineTest, StoresAnIpv6AgentInBrackets) {
  host.arguments.assign(std::begin(kGood), std::end(kGood));
  host.arguments[4] = "[2001:db8::1]:161";
  host.arguments[6] = "[fe80::1%eth0]:1602";
  ASSERT_FALSE(Read());
  EXPECT_EQ(run.state.links[0].host, "2001:db8::1");
  EXPECT_EQ(run.state.links[0].port, 161);
  EXPECT_EQ(run.state.links[1].host, "fe80::1%eth0");
  EXPECT_EQ(run.state.links[1].port, 1602);
}

TEST_F(ReadCmdLineTest, LogsTheMaskedCommandLineFirst) {
  DebugOn();
  host.arguments = {"pub net", "42", "0",       "pub", "pub:1601", "1",
                    "h2:1602", "2",  "h3:1603", "3",   "h4:1604",  "4"};
  ASSERT_FALSE(Read());
  EXPECT_EQ(host.File("zorveldebug-42.txt"),
            "\r\n2026-12-16 10:04:09.250 CommandLine = \"**** net\" 42 0 **** "
            "****:1601 1 h2:1602 2 h3:1603 3 h4:1604 4\r\n");
}

TEST_F(ReadCmdLineTest, ArgumentErrorGoesToTheTriggerFile) {
  DebugOn();
  host.arguments.assign(std::begin(kGood), std::end(kGood));
  host.arguments[7] = "two";  // an interface index that is not numeric
  EXPECT_TRUE(Read());
  EXPECT_EQ(host.File("zorveldebug.txt"),
            "2026-12-16 10:04:09.250 Argument Error\r\n"
            "CommandLine = T 7 0 **** 127.0.0.1:1601 1 h2:1602 two h3:1603 3 "
            "h4:1604 4\r\n");
  EXPECT_EQ(host.files.size(), 1u);
  EXPECT_EQ(host.pauses, 50);
}

TEST_F(ReadCmdLineTest, RejectedCommandLines) {
  const std::vector<std::vector<std::string>> kRejected = {
      {"T", "7", "0", "pub"},  // too few
      {"T", "", "0", "pub", "a:1", "1", "b:2", "2", "c:3", "3", "d:4", "4"},
      {"T", "7", "0", "pub", "a:1", "1", "b:2", "2", "c:3", "3", "d:4", "4",
       "extra"},  // joins slot 12
      {"T", "7", "0", "pub", "a:1", "1", "b:2", "2", "c:3", "3", "d:4", "0x4"},
  };
  for (const auto& arguments : kRejected) {
    SCOPED_TRACE(arguments.size());
    host.arguments = arguments;
    EXPECT_TRUE(Read());
  }
  EXPECT_TRUE(host.files.empty());
  EXPECT_EQ(host.pauses, 0);  // no trigger: no wait either
}

TEST_F(ReadCmdLineTest, ConversionFailuresGoToTheNumberedLog) {
  struct Case {
    int slot;  // argument replaced, from 1
    const char* text;
    int log_of;         // test number the lines go to
    size_t lines;       // lines in that log
    const char* error;  // the error line without its stamp
  };
  const Case kCases[] = {
      {2, "seven", 0, 2, "Type mismatch"},
      {2, "2147483648", 0, 2, "Overflow"},
      {3, "32768", 7, 2, "Overflow"},
      {12, "1e10", 7, 2, "Overflow"},
      {7, "h2:", 7, 4, "Type mismatch"},  // after the command line
      // IPv6 without brackets, and brackets without a port: said so.
      {5, "::1:161", 7, 4,
       "Type mismatch: the agent \"::1:161\" holds more than one \":\"; "
       "write an IPv6 address in brackets, then \":\" and the port: "
       "[2001:db8::1]:161"},
      {9, "2001:db8::1", 7, 4,
       "Type mismatch: the agent \"2001:db8::1\" holds more than one \":\"; "
       "write an IPv6 address in brackets, then \":\" and the port: "
       "[2001:db8::1]:161"},
      {5, "[::1]", 7, 4,
       "Type mismatch: the agent \"[::1]\" has no \"]:\" and port after its "
       "address: [2001:db8::1]:161"},
      {5, "[::1]161", 7, 4,
       "Type mismatch: the agent \"[::1]161\" has no \"]:\" and port after "
       "its address: [2001:db8::1]:161"},
      {7, "[::1]:", 7, 4, "Type mismatch"},
      {9, "h3:99999999999", 7, 4, "Overflow"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    host.files.clear();
    DebugOn();
    run.state = RunState{};
    host.arguments.assign(std::begin(kGood), std::end(kGood));
    host.arguments[static_cast<size_t>(c.slot - 1)] = c.text;
    EXPECT_TRUE(Read());
    const std::vector<std::string> log = NumberedLog(c.log_of);
    ASSERT_EQ(log.size(), c.lines);
    EXPECT_EQ(log[c.lines - 2].substr(23), c.error);
    EXPECT_EQ(log[c.lines - 1].rfind("CommandLine = T ", 0), 0u);
    EXPECT_NE(log[c.lines - 1].find("****"), std::string::npos);
  }
}

TEST_F(ReadCmdLineTest, TooLongCommandLineIsStillMasked) {
  DebugOn();
  host.arguments.assign(std::begin(kGood), std::end(kGood));
  host.arguments[0] = std::string(40000, 'n');
  EXPECT_TRUE(Read());
  const std::vector<std::string> log = NumberedLog(0);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].substr(23), "Command line too long");
  EXPECT_EQ(log[1].find("pub"), std::string::npos);
}

TEST_F(ReadCmdLineTest, QuotedCommunityIsMaskedInEveryForm) {
  struct Case {
    const char* community;  // the fourth argument as given
    int slot;               // another argument replaced, from 1 (0: none)
    const char* text;
    const char* log;  // where the command line goes
  };
  const Case kCases[] = {
      {"se\"\"cret", 0, "", "zorveldebug-7.txt"},       // accepted
      {"se\"\"cret", 8, "two", "zorveldebug.txt"},      // argument error
      {"se\"\"cret", 2, "seven", "zorveldebug-0.txt"},  // failure path
      {"\"secret\"", 9, "h3:", "zorveldebug-7.txt"},    // failure after it
      {"my\"pw", 0, "", "zorveldebug.txt"},  // unclosed: slot 4 takes the rest
      {"secret", 1, "a secret test", "zorveldebug-7.txt"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.community) + " / " + c.text);
    host.files.clear();
    DebugOn();
    run.state = RunState{};
    host.arguments.assign(std::begin(kGood), std::end(kGood));
    host.arguments[3] = c.community;
    if (c.slot != 0) host.arguments[static_cast<size_t>(c.slot - 1)] = c.text;
    Read();
    const std::string log = host.File(c.log);
    EXPECT_NE(log.find("****"), std::string::npos) << log;
    for (const char* secret : {c.community, "secret", "cret", "mypw", "pw"}) {
      EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in " << log;
    }
  }
}

TEST_F(ReadCmdLineTest, UnwritableArgumentErrorGoesToLogZero) {
  DebugOn();
  host.append_fails = [](const std::string& path, std::string_view) {
    return path.ends_with("/zorveldebug.txt");
  };
  host.arguments = {"T"};
  EXPECT_TRUE(Read());
  const std::vector<std::string> log = NumberedLog(0);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].substr(23),
            "Cannot open /opt/orvane/zprobes/zorveldebug.txt");
  EXPECT_EQ(log[1], "CommandLine = T");
}

}  // namespace
