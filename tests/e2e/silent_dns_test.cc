// SPDX-License-Identifier: Apache-2.0
// The real probe when the name server takes queries and never answers: each
// lookup gives up in time, so a run of names keeps its documented bounds,
// and a name the hosts file gives only an IPv6 address is still asked. And
// a name that has no address at all, which ends the run. All of it happens
// with name files of the test's own, put in place for the probe alone, and
// the name server in a private network.
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "e2e/log_check.h"
#include "e2e/probe_fixture.h"
#include "testing/private_network.h"
#include "testing/silent_name_server.h"
#include "testing/snmpd.h"
#include "testing/temp_dir.h"

namespace {

using Seconds = std::chrono::duration<double>;

// The longest run the probe documents: 0.1 + 8 x 3 + 3 + 0.5 s, four
// silent links and an unanswered report in debug mode.
constexpr Seconds kWorstCase{28};
// Room for a loaded machine: the bounds are the probe's deadlines, not its
// speed.
constexpr Seconds kMargin{4};

constexpr char kNameServer[] = "127.0.0.53";

// Name files whose name server is kNameServer, with `hosts` as the hosts
// file; files first, then DNS, as most systems have it.
NameFiles SilentDnsFiles(const std::string& hosts) {
  return NameFiles("files dns", hosts,
                   std::string("nameserver ") + kNameServer + "\n");
}

TEST_F(ProbeTest, FourNamesWithASilentNameServerEndWithinTheWorstCase) {
  const NameFiles files = SilentDnsFiles("127.0.0.1 localhost\n");
  const std::string why_not = RunInPrivateNetwork({}, [&] {
    SilentNameServer name_server(kNameServer);
    TestAgent manager;
    ProbeTree& tree = NewTreeFor(manager, Debug::kOn);
    tree.set_launcher(files.Launcher());
    const std::vector<std::string> args = ProbeArgs("Silent", 71, 0,
                                                    {{"sw1.test:161", "1"},
                                                     {"sw2.test:161", "2"},
                                                     {"sw3.test:161", "3"},
                                                     {"sw4.test:161", "4"}});

    const ProbeResult result = RunProbe(tree, args, std::chrono::seconds(90));

    ExpectQuietEnd(result);
    EXPECT_GT(result.elapsed(), Seconds(8 * 1.95));  // every attempt waits
    EXPECT_LT(result.elapsed(), kWorstCase + kMargin);
    EXPECT_GT(name_server.queries(), 0);  // the lookups did reach it
    const std::vector<TestAgent::Request> sets = manager.requests();
    ASSERT_EQ(sets.size(), 1u);
    ExpectStatusSet(sets[0], kSetCommunity, "Silent", 71, 4);
    ExpectLogLines(tree.ReadLog(71).value_or(""),
                   {
                       "",
                       CommandLineLine(MaskedCommandLine(args)),
                       ManagerStartedLine(sets[0].from.port),
                       SnmpGetLine(1, "sw1.test", IfOperStatus(1)),
                       SnmpGetLine(2, "sw1.test", IfOperStatus(1)),
                       SnmpGetLine(3, "sw2.test", IfOperStatus(2)),
                       SnmpGetLine(4, "sw2.test", IfOperStatus(2)),
                       SnmpGetLine(5, "sw3.test", IfOperStatus(3)),
                       SnmpGetLine(6, "sw3.test", IfOperStatus(3)),
                       SnmpGetLine(7, "sw4.test", IfOperStatus(4)),
                       SnmpGetLine(8, "sw4.test", IfOperStatus(4)),
                       VerdictLine(0),
                       SetSentLine(manager.port(), 4),
                       SetResponseLine(manager.port()),
                   });
  });
  if (!why_not.empty()) GTEST_SKIP() << why_not;
}

// The hosts file gives v6only.test only fd00::7, an address of the private
// network's loopback. (Not ::1: the resolver answers an IPv4 question about
// a name of ::1 from the hosts file with 127.0.0.1.) Its IPv4 lookup goes on
// to the silent name server and never finishes; the IPv6 one is asked at
// the same time and used.
TEST_F(ProbeTest, NameWithOnlyAnIpv6AddressIsAskedWhileTheNameServerIsSilent) {
  const NameFiles files = SilentDnsFiles(
      "127.0.0.1 localhost\n"
      "fd00::7 v6only.test\n");
  const std::string why_not =
      RunInPrivateNetwork({{"addr", "add", "fd00::7/128", "dev", "lo"}}, [&] {
        SilentNameServer name_server(kNameServer);
        Snmpd::Options options;
        options.read_community = kReadCommunity;
        options.listen = Snmpd::Listen::kIpv6;
        options.ipv6_address = "fd00::7";
        Snmpd agent6(options);
        TestAgent manager;
        ProbeTree& tree = NewTreeFor(manager, Debug::kOn);
        tree.set_launcher(files.Launcher());
        const std::string v6only =
            "v6only.test:" + std::to_string(agent6.port());
        const std::vector<std::string> args =
            ProbeArgs("Hosts", 72, 0, FourTimes({v6only, "1"}));

        ExpectQuietEnd(RunProbe(tree, args));

        EXPECT_GT(name_server.queries(), 0);  // IPv4 was asked of it
        const std::vector<TestAgent::Request> sets = manager.requests();
        ASSERT_EQ(sets.size(), 1u);
        ExpectStatusSet(sets[0], kSetCommunity, "Hosts", 72, 1);
        std::vector<std::string> expected = {
            "",
            CommandLineLine(MaskedCommandLine(args)),
            ManagerStartedLine(sets[0].from.port),
        };
        for (int requestId = 1; requestId <= 4; ++requestId) {
          expected.push_back(
              SnmpGetLine(requestId, "v6only.test", IfOperStatus(1)));
          expected.push_back(SnmpRespLine(requestId, IfOperStatus(1), "1"));
        }
        expected.insert(expected.end(),
                        {VerdictLine(4), SetSentLine(manager.port(), 1),
                         SetResponseLine(manager.port())});
        ExpectLogLines(tree.ReadLog(72).value_or(""), expected);
      });
  if (!why_not.empty()) GTEST_SKIP() << why_not;
}

// With no name server to ask, a name the hosts file lacks has no address of
// either family: SnmpSend's report ends the run, and nothing is sent.
TEST_F(ProbeTest, NameWithNoAddressEndsTheRunWithItsReport) {
  const NameFiles files("files", "127.0.0.1 localhost\n");
  const std::string why_not = CanUseNamespaces();
  if (!why_not.empty()) GTEST_SKIP() << why_not;
  TestAgent agent, manager;
  agent.SetReplies({{TestAgent::Value("1")}});
  ProbeTree& tree = NewTreeFor(manager, Debug::kOn);
  tree.set_launcher(files.Launcher());

  ExpectQuietEnd(RunProbe(tree, ProbeArgs("Unknown", 73, 0,
                                          {{agent.address(), "1"},
                                           {"nowhere.test:161", "2"},
                                           {agent.address(), "3"},
                                           {agent.address(), "4"}})));

  ExpectGets(agent, {1}, 1);
  EXPECT_TRUE(manager.requests().empty());
  const std::string log = tree.ReadLog(73).value_or("");
  EXPECT_NE(log.find(" (SnmpSend) cannot resolve \"nowhere.test\": Name or "
                     "service not known\r\n"),
            std::string::npos)
      << log;
}

}  // namespace
