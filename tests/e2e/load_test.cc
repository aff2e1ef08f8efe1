// SPDX-License-Identifier: Apache-2.0
// Thirty copies of the real probe started at once against one agent, which
// serves every link and receives every report, and a few refused command
// lines beside them. Each run keeps to its own port, its own answers, its
// own report and its own log, and to its time bounds; the log they all
// share holds whole lines and whole pairs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "e2e/log_check.h"
#include "e2e/probe_fixture.h"

namespace {

using Seconds = std::chrono::duration<double>;

constexpr int kProbes = 30;
constexpr int kRefused = 6;
constexpr int32_t kFirstTestId = 700;
constexpr int32_t kFirstRefusedId = 800;

// The agent's interface 1 is up, interface 2 down. Probe p asks for
// kInterfaces[p % 3]: four links up (status 1), two (2) or none (4).
const int32_t kInterfaces[3][4] = {{1, 1, 1, 1}, {1, 2, 2, 1}, {2, 2, 2, 2}};
const int kStatuses[3] = {1, 2, 4};
int UpCount(int probe) { return probe % 3 == 0 ? 4 : probe % 3 == 1 ? 2 : 0; }

// Fixed waits of a run whose every request is answered at once: 100 ms at
// the start, 20 ms per link, 20 ms for the report's answer, the 500 ms debug
// tail. A machine running three dozen probes on a few cores adds to it, the
// more so under the sanitizers and beside other tests: the margin is
// generous, well under the 2 s an unanswered attempt would add.
constexpr Seconds kAnsweredRun{0.1 + 4 * 0.02 + 0.02 + 0.5};
// A refused command line: the 500 ms wait after its log lines.
constexpr Seconds kRefusedRun{0.5};
constexpr Seconds kLoadSlack{6.0};

TEST_F(ProbeTest, ThirtyProbesAtOnceKeepToTheirOwnRunsAndLogs) {
  TestAgent agent;
  agent.SetValues({{IfOperStatus(1), "1"}, {IfOperStatus(2), "2"}});
  ProbeTree& tree = NewTree();
  // The bad second line makes every run log a Readini error to the shared
  // log; the port of the first line stays.
  tree.WriteConfig(ConfigFor(agent) + "ServerPort=none\r\n");
  tree.WriteTrigger();
  std::vector<std::vector<std::string>> runs;
  for (int probe = 0; probe < kProbes; ++probe) {
    std::vector<Link> links;
    for (int32_t ifIndex : kInterfaces[probe % 3]) {
      links.push_back({agent.address(), std::to_string(ifIndex)});
    }
    runs.push_back(ProbeArgs("Load " + std::to_string(probe),
                             kFirstTestId + probe, 0, links));
  }
  std::multiset<std::string> refusals;
  for (int refused = 0; refused < kRefused; ++refused) {
    const Link link{agent.address(), "1"};
    std::vector<std::string> args =
        ProbeArgs("Refused " + std::to_string(refused),
                  kFirstRefusedId + refused, 0, FourTimes(link));
    args.pop_back();
    refusals.insert("CommandLine = " + MaskedCommandLine(args));
    runs.push_back(args);
  }

  const std::vector<ProbeResult> results = RunProbes(tree, runs);

  for (const ProbeResult& result : results) ExpectQuietEnd(result);
  for (int refused = 0; refused < kRefused; ++refused) {
    EXPECT_LE(Seconds(results[kProbes + refused].elapsed()),
              kRefusedRun + kLoadSlack);
  }

  // Each report names its run, comes from that run's port and carries that
  // run's status; the port also finds the run's GETs.
  std::map<uint16_t, int> probe_of_port;
  std::map<uint16_t, TestAgent::Request> set_of_port;
  std::map<uint16_t, std::vector<TestAgent::Request>> gets_of_port;
  for (const TestAgent::Request& request : agent.requests()) {
    if (request.message.pdu == kTagGetRequest) {
      gets_of_port[request.from.port].push_back(request);
      continue;
    }
    ASSERT_EQ(request.message.vars.size(), 3u);
    const int32_t test_id = std::stoi(request.message.vars[1].value);
    const int probe = test_id - kFirstTestId;
    ASSERT_TRUE(probe >= 0 && probe < kProbes) << test_id;
    SCOPED_TRACE("report of probe " + std::to_string(probe));
    ExpectStatusSet(request, kSetCommunity, "Load " + std::to_string(probe),
                    test_id, kStatuses[probe % 3]);
    EXPECT_TRUE(probe_of_port.emplace(request.from.port, probe).second)
        << "two reports from port " << request.from.port;
    set_of_port.emplace(request.from.port, request);
  }
  ASSERT_EQ(probe_of_port.size(), static_cast<size_t>(kProbes));
  EXPECT_EQ(gets_of_port.size(), static_cast<size_t>(kProbes));
  std::set<int> reported;
  for (const auto& [port, probe] : probe_of_port) reported.insert(probe);
  EXPECT_EQ(reported.size(), static_cast<size_t>(kProbes));

  double slowest = 0;
  for (const auto& [port, probe] : probe_of_port) {
    SCOPED_TRACE("probe " + std::to_string(probe));
    const std::vector<TestAgent::Request>& gets = gets_of_port[port];
    ASSERT_EQ(gets.size(), 4u) << "each link is answered at its first attempt";
    for (int32_t id = 1; id <= 4; ++id) {
      const SnmpMessage& get = gets[id - 1].message;
      EXPECT_EQ(get.request_id, id);
      ASSERT_EQ(get.vars.size(), 1u);
      EXPECT_EQ(get.vars[0].oid, IfOperStatus(kInterfaces[probe % 3][id - 1]));
    }
    const ProbeResult& result = results[probe];
    EXPECT_LE(Seconds(result.elapsed()), kAnsweredRun + kLoadSlack);
    slowest = std::max(slowest, Seconds(result.elapsed()).count());

    std::vector<std::string> expected = {
        "", CommandLineLine(MaskedCommandLine(runs[probe])),
        ManagerStartedLine(port)};
    for (int32_t id = 1; id <= 4; ++id) {
      const int32_t ifIndex = kInterfaces[probe % 3][id - 1];
      expected.push_back(SnmpGetLine(id, "127.0.0.1", IfOperStatus(ifIndex)));
      expected.push_back(
          SnmpRespLine(id, IfOperStatus(ifIndex), ifIndex == 1 ? "1" : "2"));
    }
    expected.push_back(VerdictLine(UpCount(probe)));
    expected.push_back(SetSentLine(agent.port(), kStatuses[probe % 3]));
    expected.push_back(SetResponseLine(agent.port()));
    ExpectLogLines(tree.ReadLog(kFirstTestId + probe).value_or(""), expected);
  }
  std::printf("%d probes at once: the slowest run took %.2f s\n",
              kProbes + kRefused, slowest);

  // The shared log: one Readini line per run, and each refused command line
  // as an adjacent pair.
  std::map<std::string, std::string> logs = tree.Logs();
  const SharedLog shared = ReadSharedLog(logs["zorveldebug.txt"]);
  EXPECT_EQ(shared.readini_lines, kProbes + kRefused);
  EXPECT_EQ(shared.refused_command_lines, refusals);
  std::set<std::string> names, expected_names = {"zorveldebug.txt"};
  for (const auto& [name, content] : logs) names.insert(name);
  for (int probe = 0; probe < kProbes; ++probe) {
    expected_names.insert("zorveldebug-" +
                          std::to_string(kFirstTestId + probe) + ".txt");
  }
  EXPECT_EQ(names, expected_names);
}

}  // namespace
