// SPDX-License-Identifier: Apache-2.0
// The real probe when names are slow to come: a name server that answers
// late, a first name server that is dead, an IPv4 answer that comes well
// after the IPv6 one. Each name is looked up once per run, from the moment
// the command line is read, and its address is kept: the links still read.
// The name servers live in a private network and the name files are the
// test's own, put in place for the probe alone.
#include <chrono>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "e2e/probe_fixture.h"
#include "testing/private_network.h"
#include "testing/scripted_name_server.h"
#include "testing/silent_name_server.h"
#include "testing/temp_dir.h"

namespace {

using std::chrono::milliseconds;
using Server = ScriptedNameServer;

constexpr char kDeadNameServer[] = "127.0.0.53";
constexpr char kNameServer[] = "127.0.0.54";

// Name files for the probe: `resolv_conf`, a hosts file with `hosts` only,
// and names from files, then DNS.
NameFiles DnsFiles(const std::string& resolv_conf, const std::string& hosts) {
  return NameFiles("files dns", "127.0.0.1 localhost\n" + hosts, resolv_conf);
}

// A name server script: each of `names` has the IPv4 address 127.0.0.1 and
// no IPv6 one, both answered after `delay`.
std::map<std::string, Server::Name> LoopbackNames(
    const std::vector<std::string>& names, milliseconds delay) {
  std::map<std::string, Server::Name> script;
  for (const std::string& name : names) {
    script[name] = {"127.0.0.1", "", delay, delay};
  }
  return script;
}

std::string OnlyNameServer() {
  return std::string("nameserver ") + kNameServer + "\n";
}

// The four links `names[i]:port` with interfaces 1 to 4; their agent
// answers "up" to each from now on.
std::vector<Link> NamedLinks(const std::vector<std::string>& names,
                             TestAgent& agent) {
  agent.SetReplies({{TestAgent::Value("1")}});
  std::vector<Link> links;
  for (const std::string& name : names) {
    links.push_back({name + ":" + std::to_string(agent.port()),
                     std::to_string(links.size() + 1)});
  }
  return links;
}

// Runs the probe with `links` through `files`, the report going to a
// listener of the test, and checks that it ended quietly and reported
// `status` (the previous status 0 always reports).
void RunAndExpectReport(ProbeTree& tree, const NameFiles& files,
                        const std::vector<Link>& links, int32_t testId,
                        int status) {
  TestAgent manager;
  tree.WriteConfig(ConfigFor(manager));
  tree.set_launcher(files.Launcher());
  ExpectQuietEnd(RunProbe(tree, ProbeArgs("Names", testId, 0, links),
                          std::chrono::seconds(90)));
  const std::vector<TestAgent::Request> sets = manager.requests();
  ASSERT_EQ(sets.size(), 1u);
  ExpectStatusSet(sets[0], kSetCommunity, "Names", testId, status);
}

// A name server that takes 2 s for every answer: the lookups of all four
// names start together as the run starts, so they are there for every
// link, the first one within its first or second attempt.
TEST_F(ProbeTest, NamesAnsweredAfterTwoSecondsAreAllRead) {
  const NameFiles files = DnsFiles(OnlyNameServer(), "");
  const std::vector<std::string> names = {"sw1.test", "sw2.test", "sw3.test",
                                          "sw4.test"};
  const std::map<std::string, Server::Name> script =
      LoopbackNames(names, milliseconds(2000));
  const std::string why_not = RunInPrivateNetwork({}, [&] {
    Server name_server(kNameServer, script);
    TestAgent agent;
    RunAndExpectReport(NewTree(), files, NamedLinks(names, agent), 81, 1);
    for (const std::string& name : names) {
      EXPECT_EQ(name_server.Queries(name, Server::kTypeA), 1) << name;
    }
  });
  if (!why_not.empty()) GTEST_SKIP() << why_not;
}

// The first name server takes queries and never answers, the second
// answers at once. The resolver asks the second only once its timeout for
// the first has passed. That is 5 s unless told otherwise, and an address
// found 5 s into the run comes before or after the first link's second
// attempt gives up depending on where in the second the run began: the
// first link alone would read only sometimes. With timeout:1, as an
// operator of such a network sets, the addresses are there within the
// first attempt and every link reads every time.
TEST_F(ProbeTest, DeadFirstNameServerAndWorkingSecondReadTheLinks) {
  const NameFiles files =
      DnsFiles(std::string("nameserver ") + kDeadNameServer + "\nnameserver " +
                   kNameServer + "\noptions timeout:1\n",
               "");
  const std::vector<std::string> names = {"sw1.test", "sw2.test", "sw1.test",
                                          "sw3.test"};
  const std::map<std::string, Server::Name> script =
      LoopbackNames(names, milliseconds(0));
  const std::string why_not = RunInPrivateNetwork({}, [&] {
    SilentNameServer dead(kDeadNameServer);
    Server name_server(kNameServer, script);
    TestAgent agent;
    RunAndExpectReport(NewTree(), files, NamedLinks(names, agent), 82, 1);
    EXPECT_GT(dead.queries(), 0);  // it was asked first
    EXPECT_EQ(name_server.Queries("sw1.test", Server::kTypeA), 1);
  });
  if (!why_not.empty()) GTEST_SKIP() << why_not;
}

// The same with the resolver's default timeout of 5 s: the addresses come
// 5 s into the run, before the second link starts, whatever the first link
// made of them. The first link reads or not depending on where in the
// second the run began; the others always read (the old lookups, started
// anew for each attempt and dropped after 1.5 s, read none).
TEST_F(ProbeTest, DeadFirstNameServerWithTheDefaultTimeoutCostsAtMostOneLink) {
  const NameFiles files =
      DnsFiles(std::string("nameserver ") + kDeadNameServer + "\nnameserver " +
                   kNameServer + "\n",
               "");
  const std::vector<std::string> names = {"sw1.test", "sw2.test", "sw3.test",
                                          "sw4.test"};
  const std::map<std::string, Server::Name> script =
      LoopbackNames(names, milliseconds(0));
  const std::string why_not = RunInPrivateNetwork({}, [&] {
    SilentNameServer dead(kDeadNameServer);
    Server name_server(kNameServer, script);
    TestAgent agent, manager;
    ProbeTree& tree = NewTreeFor(manager, Debug::kOff);
    tree.set_launcher(files.Launcher());
    ExpectQuietEnd(RunProbe(tree,
                            ProbeArgs("Names", 86, 0, NamedLinks(names, agent)),
                            std::chrono::seconds(90)));
    const std::vector<TestAgent::Request> sets = manager.requests();
    ASSERT_EQ(sets.size(), 1u);
    ASSERT_EQ(sets[0].message.vars.size(), 3u);
    const std::string status = sets[0].message.vars[2].value;
    EXPECT_TRUE(status == "1" || status == "2") << status;
    // Links 2 to 4 read at their first attempt: one GET each.
    std::map<std::string, int> gets;
    for (const TestAgent::Request& get : agent.requests()) {
      if (!get.message.vars.empty()) ++gets[get.message.vars[0].oid];
    }
    for (int ifIndex = 2; ifIndex <= 4; ++ifIndex) {
      EXPECT_EQ(gets[IfOperStatus(ifIndex)], 1) << ifIndex;
    }
    for (const std::string& name : names) {
      EXPECT_EQ(name_server.Queries(name, Server::kTypeA), 1) << name;
    }
  });
  if (!why_not.empty()) GTEST_SKIP() << why_not;
}

// Four links of one name: one lookup of its IPv4 address for the run, and
// at most one of its IPv6 address (asked while IPv4 is slow).
TEST_F(ProbeTest, FourLinksOfOneNameAreOneLookup) {
  const NameFiles files = DnsFiles(OnlyNameServer(), "");
  const std::string why_not = RunInPrivateNetwork({}, [&] {
    Server name_server(
        kNameServer,
        {{"sw.test", {"127.0.0.1", "", milliseconds(500), milliseconds(500)}}});
    TestAgent agent;
    RunAndExpectReport(
        NewTree(), files,
        NamedLinks({"sw.test", "sw.test", "sw.test", "sw.test"}, agent), 83, 1);
    EXPECT_EQ(agent.requests().size(), 4u);  // each link read at once
    EXPECT_EQ(name_server.Queries("sw.test", Server::kTypeA), 1);
    EXPECT_LE(name_server.Queries("sw.test", Server::kTypeAaaa), 1);
  });
  if (!why_not.empty()) GTEST_SKIP() << why_not;
}

// The IPv4 address comes 2.5 s after the lookup starts, the IPv6 one (::1)
// at once, and the agent listens on IPv4 only. The IPv6 address is used at
// most by an attempt that would otherwise not send at all; the address the
// agent answers at is used as soon as it is there, and kept: every link
// reads over IPv4.
TEST_F(ProbeTest, SlowIpv4AnswerWithAnInstantIpv6OneIsReadOverIpv4) {
  const NameFiles files = DnsFiles(OnlyNameServer(), "");
  const std::string why_not = RunInPrivateNetwork({}, [&] {
    Server name_server(
        kNameServer,
        {{"v4agent.test",
          {"127.0.0.1", "::1", milliseconds(2500), milliseconds(0)}}});
    TestAgent agent;  // on 127.0.0.1 only
    const std::vector<Link> links = NamedLinks(
        {"v4agent.test", "v4agent.test", "v4agent.test", "v4agent.test"},
        agent);
    RunAndExpectReport(NewTree(), files, links, 84, 1);
    // One GET per link: the agent never saw an unanswered one.
    EXPECT_EQ(agent.requests().size(), 4u);
    EXPECT_EQ(name_server.Queries("v4agent.test", Server::kTypeA), 1);
  });
  if (!why_not.empty()) GTEST_SKIP() << why_not;
}

}  // namespace
