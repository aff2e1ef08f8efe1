// SPDX-License-Identifier: Apache-2.0
// The real probe asking agents over IPv6: net-snmp's snmpd on ::1 beside
// IPv4 agents in one run, and names that have only IPv6 addresses. The
// report still goes to 127.0.0.1, from the socket the log names.
#include <net/if.h>

#include <string>
#include <vector>

#include "e2e/log_check.h"
#include "e2e/probe_fixture.h"
#include "testing/private_network.h"
#include "testing/snmpd.h"
#include "testing/temp_dir.h"

namespace {

Snmpd::Options AgentOn(Snmpd::Listen listen) {
  Snmpd::Options options;
  options.read_community = kReadCommunity;
  options.listen = listen;
  return options;
}

TEST_F(ProbeTest, Ipv6AndIpv4AgentsAnswerOneRun) {
  Snmpd agent6(AgentOn(Snmpd::Listen::kIpv6));
  TestAgent agent4, manager;
  agent4.SetReplies({{TestAgent::Value("1")}});
  ProbeTree& tree = NewTreeFor(manager, Debug::kOn);
  const std::vector<std::string> args = ProbeArgs("Six", 66, 0,
                                                  {{agent6.address6(), "1"},
                                                   {agent4.address(), "2"},
                                                   {agent6.address6(), "1"},
                                                   {agent4.address(), "2"}});

  ExpectQuietEnd(RunProbe(tree, args));

  // The IPv4 GETs and the SET leave from the socket the started line shows.
  const uint16_t probe_port = ExpectGets(agent4, {2, 4}, 2);
  ASSERT_EQ(manager.requests().size(), 1u);
  ExpectStatusSet(manager.requests()[0], kSetCommunity, "Six", 66, 1);
  EXPECT_EQ(manager.requests()[0].from.port, probe_port);
  const std::vector<std::string> expected = {
      "",
      CommandLineLine(MaskedCommandLine(args)),  // brackets as given
      ManagerStartedLine(probe_port),
      SnmpGetLine(1, "::1", IfOperStatus(1)),  // the host without them
      SnmpRespLine(1, IfOperStatus(1), "1"),
      SnmpGetLine(2, "127.0.0.1", IfOperStatus(2)),
      SnmpRespLine(2, IfOperStatus(2), "1"),
      SnmpGetLine(3, "::1", IfOperStatus(1)),
      SnmpRespLine(3, IfOperStatus(1), "1"),
      SnmpGetLine(4, "127.0.0.1", IfOperStatus(2)),
      SnmpRespLine(4, IfOperStatus(2), "1"),
      VerdictLine(4),
      SetSentLine(manager.port(), 1),
      SetResponseLine(manager.port()),
  };
  ExpectLogLines(tree.ReadLog(66).value_or(""), expected);
}

// IPv6 addresses as operators write them: a v4-mapped address is the IPv4
// agent, and a zone, by index or by name, is read and ignored on an
// address that needs none. The log shows each host as given.
TEST_F(ProbeTest, MappedAndZonedAddressesReachTheirAgents) {
  Snmpd agent6(AgentOn(Snmpd::Listen::kIpv6));
  TestAgent agent4, manager;
  agent4.SetReplies({{TestAgent::Value("1")}});
  ProbeTree& tree = NewTreeFor(manager, Debug::kOn);
  const std::string port6 = std::to_string(agent6.port());
  const std::string lo = std::to_string(if_nametoindex("lo"));
  const std::vector<std::string> args = ProbeArgs(
      "Zones", 68, 0,
      {{"[::ffff:127.0.0.1]:" + std::to_string(agent4.port()), "2"},
       {"[::1%" + lo + "]:" + port6, "1"},
       {"[::1%lo]:" + port6, "1"},
       {"[::ffff:127.0.0.1%lo]:" + std::to_string(agent4.port()), "2"}});

  ExpectQuietEnd(RunProbe(tree, args));

  ExpectGets(agent4, {1, 4}, 2);
  ASSERT_EQ(manager.requests().size(), 1u);
  ExpectStatusSet(manager.requests()[0], kSetCommunity, "Zones", 68, 1);
  const std::string log = tree.ReadLog(68).value_or("");
  EXPECT_NE(log.find("snmp_get\t1\t::ffff:127.0.0.1\t"), std::string::npos)
      << log;
  EXPECT_NE(log.find("snmp_get\t3\t::1%lo\t"), std::string::npos) << log;
}

// An address that cannot be asked as written is refused when the GET is
// sent, like any other bad address: the run ends with the send's report.
TEST_F(ProbeTest, UnaskableIpv6AddressesEndTheRunWithTheSendsReport) {
  const std::pair<const char*, const char*> kRefused[] = {
      {"[fe80::1]:161",
       "(SnmpSend) the link-local address \"fe80::1\" needs a zone "
       "(%interface)"},
      {"[::1%nosuchif]:161",
       "(SnmpSend) the zone of \"::1%nosuchif\" names no interface"},
  };
  for (const auto& [agent, report] : kRefused) {
    SCOPED_TRACE(agent);
    TestAgent manager;
    ProbeTree& tree = NewTreeFor(manager, Debug::kOn);
    ExpectQuietEnd(
        RunProbe(tree, ProbeArgs("Bad", 69, 0, FourTimes({agent, "1"}))));
    EXPECT_TRUE(manager.requests().empty());
    const std::vector<std::string> lines =
        SplitLog(tree.ReadLog(69).value_or(""));
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(LineMatches(lines.back(), kStamp + " " + report))
        << lines.back();
  }
}

// A name with only an IPv6 address is asked over IPv6; a name with both is
// asked over IPv4, as before. The names come from a hosts file of the
// test's own with no name server, put in place for the probe alone, and
// name fd00::7, an address of a private network's loopback (the resolver
// would answer an IPv4 question about a name of ::1 with 127.0.0.1).
TEST_F(ProbeTest, NameWithOnlyAnIpv6AddressIsAskedOverIpv6) {
  const NameFiles files("files",
                        "127.0.0.1 localhost\n"
                        "fd00::7 v6only.test\n"
                        "127.0.0.1 both.test\n"
                        "fd00::7 both.test\n");
  const std::string why_not =
      RunInPrivateNetwork({{"addr", "add", "fd00::7/128", "dev", "lo"}}, [&] {
        Snmpd::Options options = AgentOn(Snmpd::Listen::kIpv6);
        options.ipv6_address = "fd00::7";
        Snmpd agent6(options);
        TestAgent agent4, manager;  // IPv4 only
        agent4.SetReplies({{TestAgent::Value("1")}});
        ProbeTree& tree = NewTreeFor(manager, Debug::kOff);
        tree.set_launcher(files.Launcher());
        const std::string v6only =
            "v6only.test:" + std::to_string(agent6.port());
        const std::string both = "both.test:" + std::to_string(agent4.port());

        ExpectQuietEnd(RunProbe(
            tree,
            ProbeArgs(
                "Names", 67, 0,
                {{v6only, "1"}, {both, "2"}, {v6only, "1"}, {both, "2"}})));

        ExpectGets(agent4, {2, 4}, 2);
        ASSERT_EQ(manager.requests().size(), 1u);
        ExpectStatusSet(manager.requests()[0], kSetCommunity, "Names", 67, 1);
      });
  if (!why_not.empty()) GTEST_SKIP() << why_not;
}

}  // namespace
