// SPDX-License-Identifier: Apache-2.0
// Many copies of the real probe started at once from one folder: they share
// the trigger file (the unnumbered log) and each writes its own numbered log.
// No line may be torn or mixed with another run's.
#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "e2e/log_check.h"
#include "e2e/probe_fixture.h"

namespace {

constexpr int kProbes = 24;
constexpr int32_t kFirstTestId = 500;

bool RefusesArguments(int probe) { return probe % 4 == 3; }
bool Reports(int probe) { return probe % 3 == 0; }

TEST_F(ProbeTest, ProbesSharingAFolderKeepTheirLogLinesWhole) {
  TestAgent links[4];
  for (TestAgent& agent : links) agent.SetReplies({{TestAgent::Value("1")}});
  TestAgent manager;
  ProbeTree& tree = NewTree();
  // The bad line makes every run log a Readini error to the shared log too.
  tree.WriteConfig("ServerPort=" + std::to_string(manager.port()) +
                   "\r\nSnmpAgentSetComm=" + kSetCommunity +
                   "\r\nServerPort=bad\r\n");
  tree.WriteTrigger();
  std::vector<std::vector<std::string>> runs;
  std::multiset<std::string> refused_lines;
  for (int probe = 0; probe < kProbes; ++probe) {
    // Previous status 1 with all links up: reported only when it is 0.
    std::vector<std::string> args =
        ProbeArgs("Probe " + std::to_string(probe), kFirstTestId + probe,
                  Reports(probe) ? 0 : 1,
                  {{links[0].address(), "1"},
                   {links[1].address(), "2"},
                   {links[2].address(), "3"},
                   {links[3].address(), "4"}});
    if (RefusesArguments(probe)) {
      args.pop_back();
      refused_lines.insert("CommandLine = " + MaskedCommandLine(args));
    }
    runs.push_back(args);
  }

  for (const ProbeResult& result : RunProbes(tree, runs)) {
    ExpectQuietEnd(result);
  }

  std::map<std::string, std::string> logs = tree.Logs();
  for (const auto& [name, content] : logs) {
    for (const std::string& line : SplitLog(content)) {
      EXPECT_TRUE(IsCatalogueLine(line)) << name << ": " << line;
    }
  }
  // The shared log: one Readini line per run, and one adjacent pair per
  // refused command line.
  const SharedLog shared = ReadSharedLog(logs["zorveldebug.txt"]);
  EXPECT_EQ(shared.readini_lines, kProbes);
  EXPECT_EQ(shared.refused_command_lines, refused_lines);

  // Each numbered log holds exactly its own run's block.
  std::set<std::string> probe_ports;
  for (const TestAgent::Request& get : links[0].requests()) {
    probe_ports.insert(std::to_string(get.from.port));
  }
  std::set<std::string> logged_ports;
  std::set<std::string> expected_logs = {"zorveldebug.txt"};
  for (int probe = 0; probe < kProbes; ++probe) {
    if (RefusesArguments(probe)) continue;
    const int32_t test_id = kFirstTestId + probe;
    const std::string name = "zorveldebug-" + std::to_string(test_id) + ".txt";
    SCOPED_TRACE(name);
    expected_logs.insert(name);
    const std::vector<std::string> lines = SplitLog(logs[name]);
    ASSERT_GE(lines.size(), 3u);
    std::smatch port;
    const std::regex started(".*, Port=([0-9]+)");
    ASSERT_TRUE(std::regex_match(lines[2], port, started)) << lines[2];
    logged_ports.insert(port[1]);
    std::vector<std::string> expected = {
        "", CommandLineLine(MaskedCommandLine(runs[probe])), lines[2]};
    for (int link = 1; link <= 4; ++link) {
      expected.push_back(SnmpGetLine(link, "127.0.0.1", IfOperStatus(link)));
      expected.push_back(SnmpRespLine(link, IfOperStatus(link), "1"));
    }
    expected.push_back(VerdictLine(4));
    if (Reports(probe)) {
      expected.push_back(SetSentLine(manager.port(), 1));
      expected.push_back(SetResponseLine(manager.port()));
    }
    ExpectLogLines(logs[name], expected);
  }
  EXPECT_EQ(logged_ports, probe_ports) << "each run logs its own port";
  std::set<std::string> names;
  for (const auto& [name, content] : logs) names.insert(name);
  EXPECT_EQ(names, expected_logs);

  std::set<std::string> reported;
  for (const TestAgent::Request& set : manager.requests()) {
    ASSERT_EQ(set.message.vars.size(), 3u);
    const std::string name = set.message.vars[0].value;
    reported.insert(name);
    const int probe = std::stoi(name.substr(name.find(' ') + 1));
    ExpectStatusSet(set, kSetCommunity, name, kFirstTestId + probe, 1);
  }
  std::set<std::string> expected_reports;
  for (int probe = 0; probe < kProbes; ++probe) {
    if (Reports(probe) && !RefusesArguments(probe)) {
      expected_reports.insert("Probe " + std::to_string(probe));
    }
  }
  EXPECT_EQ(reported, expected_reports);
}

}  // namespace
