// SPDX-License-Identifier: Apache-2.0
// A whole run in debug mode against four scripted links: what goes on the
// wire, what the manager's agent receives, and the numbered log to the byte.
#include <map>
#include <string>
#include <vector>

#include "e2e/log_check.h"
#include "e2e/probe_fixture.h"

namespace {

TEST_F(ProbeTest, DebugRunLogsEveryExchangeAndReportsTheNewStatus) {
  TestAgent up1, up2, down, refusing, manager;
  up1.SetReplies({{TestAgent::Value("1")}});
  up2.SetReplies({{TestAgent::Value("1")}});
  down.SetReplies({{TestAgent::Value("2")}});
  // Link 4 answers its first GET with an error (noSuchName), which does not
  // count whatever the value, and then falls silent.
  TestAgent::Answer error = TestAgent::Value("1");
  error.error_status = 2;
  refusing.SetReplies({{error}, {}});
  ProbeTree& tree = NewTreeFor(manager, Debug::kOn);
  const std::vector<std::string> args = ProbeArgs("Core Link", -42, 1,
                                                  {{up1.address(), "1"},
                                                   {up2.address(), "2"},
                                                   {down.address(), "3"},
                                                   {refusing.address(), "4"}});

  ExpectQuietEnd(RunProbe(tree, args));

  const uint16_t probe_port = ExpectGets(up1, {1}, 1);
  EXPECT_EQ(ExpectGets(up2, {2}, 2), probe_port);
  EXPECT_EQ(ExpectGets(down, {3}, 3), probe_port);
  EXPECT_EQ(ExpectGets(refusing, {4, 5}, 4), probe_port);
  // Two links up of four: noResp (2), which differs from the previous 1.
  const std::vector<TestAgent::Request> sets = manager.requests();
  ASSERT_EQ(sets.size(), 1u);
  ExpectStatusSet(sets[0], kSetCommunity, "Core Link", -42, 2);
  EXPECT_EQ(sets[0].from.port, probe_port);

  const std::optional<std::string> log = tree.ReadLog(-42);
  ASSERT_TRUE(log.has_value()) << "no zorveldebug--42.txt";
  const std::vector<std::string> expected = {
      "",
      CommandLineLine(MaskedCommandLine(args)),
      ManagerStartedLine(probe_port),
      SnmpGetLine(1, "127.0.0.1", IfOperStatus(1)),
      SnmpRespLine(1, IfOperStatus(1), "1"),
      SnmpGetLine(2, "127.0.0.1", IfOperStatus(2)),
      SnmpRespLine(2, IfOperStatus(2), "1"),
      SnmpGetLine(3, "127.0.0.1", IfOperStatus(3)),
      SnmpRespLine(3, IfOperStatus(3), "2"),
      SnmpGetLine(4, "127.0.0.1", IfOperStatus(4)),
      SnmpGetLine(5, "127.0.0.1", IfOperStatus(4)),
      VerdictLine(2),
      SetSentLine(manager.port(), 2),
      SetResponseLine(manager.port()),
  };
  ExpectLogLines(*log, expected);
  // The run wrote its numbered log and nothing else; the empty trigger file
  // stays empty.
  const std::map<std::string, std::string> files = tree.Files();
  std::vector<std::string> names;
  for (const auto& [name, content] : files) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{
                       "Abcdefg/zorveldebug--42.txt", "Abcdefg/zorveldebug.txt",
                       "Abcdefg/zorveltest", "Orvane.ini"}));
  EXPECT_EQ(*tree.ReadUnnumberedLog(), "");
}

// The command line takes any interface index that converts to 32 bits, but
// no OID names a negative one: the run ends at its link's turn, after the
// links before it, with the reason in the log, no GET for it and no report
// (exit status 0, as after any failure the log can say). Index 0 is asked
// like any other, and the run reports.
TEST_F(ProbeTest, NegativeInterfaceIndexEndsTheRunAtItsLinkAndZeroIsAsked) {
  TestAgent agent, zero_agent, manager;
  agent.SetReplies({{TestAgent::Value("1")}});
  zero_agent.SetReplies({{TestAgent::Value("1")}});
  ProbeTree& tree = NewTreeFor(manager, Debug::kOn);
  const Link link{agent.address(), "1"};
  const std::vector<std::string> negative =
      ProbeArgs("Core", 5, 0, {link, {agent.address(), "-5"}, link, link});
  ExpectQuietEnd(RunProbe(tree, negative));
  const uint16_t port = ExpectGets(agent, {1}, 1);
  EXPECT_TRUE(manager.requests().empty());
  ExpectLogLines(
      tree.ReadLog(5).value_or(""),
      {"", CommandLineLine(MaskedCommandLine(negative)),
       ManagerStartedLine(port), SnmpGetLine(1, "127.0.0.1", IfOperStatus(1)),
       SnmpRespLine(1, IfOperStatus(1), "1"),
       kStamp + " (SnmpSend) the interface index -5 is negative: "
                "interfaces are numbered from 1"});

  const Link zero_link{zero_agent.address(), "0"};
  ExpectQuietEnd(RunProbe(tree, ProbeArgs("Core", 6, 0, FourTimes(zero_link))));
  ExpectGets(zero_agent, {1, 2, 3, 4}, 0);
  const std::vector<TestAgent::Request> sets = manager.requests();
  ASSERT_EQ(sets.size(), 1u);
  ExpectStatusSet(sets[0], kSetCommunity, "Core", 6, 1);
}

}  // namespace
