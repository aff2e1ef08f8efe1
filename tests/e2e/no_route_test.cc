// SPDX-License-Identifier: Apache-2.0
// The real probe when the network cannot reach an agent: routes withdrawn or
// forbidden, and a resolver that fails for now. Each is the outage the probe
// exists to report, so each attempt goes unanswered and the run reports.
// All of it happens in a private network namespace: nothing leaves the
// machine.
#include <chrono>
#include <string>
#include <vector>

#include "e2e/log_check.h"
#include "e2e/probe_fixture.h"
#include "testing/private_network.h"
#include "testing/temp_dir.h"

namespace {

using Seconds = std::chrono::duration<double>;

// 127.0.0.2 has an unreachable route (EHOSTUNREACH), 127.0.0.3 a prohibit
// route (EACCES), 127.0.0.4 and 2001:db8::1 no route at all (ENETUNREACH);
// the resolver asks a name server on 127.0.0.1 that is not there
// (EAI_AGAIN).
TEST_F(ProbeTest, UnreachableAgentsAreUnansweredAndTheRunReports) {
  std::vector<std::vector<std::string>> routes = OnlyLoopback127001();
  routes.push_back({"route", "add", "unreachable", "127.0.0.2"});
  routes.push_back({"route", "add", "prohibit", "127.0.0.3"});
  const NameFiles files("files dns", std::nullopt,
                        "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n");
  const std::vector<std::string> launcher = files.Launcher();

  const std::string why_not = RunInPrivateNetwork(routes, [&] {
    TestAgent agent, manager;
    agent.SetReplies({{TestAgent::Value("1")}});
    ProbeTree& tree = NewTreeFor(manager, Debug::kOn);
    tree.set_launcher(launcher);
    const std::vector<std::string> some_args =
        ProbeArgs("Some", 61, 0,
                  {{agent.address(), "1"},
                   {"127.0.0.2:161", "2"},
                   {"127.0.0.3:161", "3"},
                   {"127.0.0.4:161", "4"}});
    const std::vector<std::string> none_args =
        ProbeArgs("None", 62, 0,
                  {{"core-sw9.example:161", "1"},
                   {"127.0.0.2:161", "2"},
                   {"127.0.0.3:161", "3"},
                   {"[2001:db8::1]:161", "4"}});
    const std::vector<ProbeResult> results =
        RunProbes(tree, {some_args, none_args}, std::chrono::seconds(60));

    ExpectQuietEnd(results[0]);
    ExpectQuietEnd(results[1]);
    // Three links of two unanswered attempts, or four.
    EXPECT_GT(results[0].elapsed(), Seconds(3 * 2 * 1.95));
    EXPECT_LT(results[0].elapsed(), Seconds(3 * 2 * 3.5 + 1));
    EXPECT_GT(results[1].elapsed(), Seconds(4 * 2 * 1.95));
    const std::vector<TestAgent::Request> sets = manager.requests();
    ASSERT_EQ(sets.size(), 2u);
    ExpectStatusSet(sets[0], kSetCommunity, "Some", 61, 2);
    ExpectStatusSet(sets[1], kSetCommunity, "None", 62, 4);

    const std::vector<std::string> expected_some = {
        "",
        CommandLineLine(MaskedCommandLine(some_args)),
        ManagerStartedLine(ExpectGets(agent, {1}, 1)),
        SnmpGetLine(1, "127.0.0.1", IfOperStatus(1)),
        SnmpRespLine(1, IfOperStatus(1), "1"),
        SnmpGetLine(2, "127.0.0.2", IfOperStatus(2)),
        SnmpGetLine(3, "127.0.0.2", IfOperStatus(2)),
        SnmpGetLine(4, "127.0.0.3", IfOperStatus(3)),
        SnmpGetLine(5, "127.0.0.3", IfOperStatus(3)),
        SnmpGetLine(6, "127.0.0.4", IfOperStatus(4)),
        SnmpGetLine(7, "127.0.0.4", IfOperStatus(4)),
        VerdictLine(1),
        SetSentLine(manager.port(), 2),
        SetResponseLine(manager.port()),
    };
    ExpectLogLines(tree.ReadLog(61).value_or(""), expected_some);
    const std::string none_log = tree.ReadLog(62).value_or("");
    EXPECT_NE(none_log.find(SnmpGetLine(2, "core-sw9.example", IfOperStatus(1))
                                .substr(kStamp.size())),
              std::string::npos)
        << none_log;
    EXPECT_NE(none_log.find(SnmpGetLine(8, "2001:db8::1", IfOperStatus(4))
                                .substr(kStamp.size())),
              std::string::npos)
        << none_log;
    EXPECT_EQ(none_log.find(") "), std::string::npos) << none_log;  // no error
  });
  if (!why_not.empty()) GTEST_SKIP() << why_not;
}

}  // namespace
