// SPDX-License-Identifier: Apache-2.0
// Who may answer, with the real probe: a GET's answer counts from the exact
// address and port it went to; from another address of the agent only when
// Orvane.ini has SnmpAcceptOtherAddress=1, and never from an address another
// link of the run asks. Forgers who know the community but were never asked
// make no link up, and a report that never left has no answer.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/dotted_quad.h"
#include "e2e/probe_fixture.h"
#include "testing/private_network.h"

namespace {

using std::chrono::milliseconds;

constexpr uint32_t kLoopback = 0x7F000001;      // 127.0.0.1
constexpr uint32_t kOtherAddress = 0x7F000002;  // 127.0.0.2
constexpr uint32_t kNeverAsked = 0x7F000009;    // 127.0.0.9

// An agent on 127.0.0.1 that answers each GET, up, from 127.0.0.2 at its own
// port, as multi-homed devices do; its own address stays silent. Link 1 is
// an agent that answers, or (another_links_agent) 127.0.0.2 at that port:
// then the answers come from the address link 1 asks.
struct OtherAddress {
  const char* name;
  const char* ini_line;  // added to Orvane.ini
  bool another_links_agent;
  bool counts;
};

void PrintTo(const OtherAddress& c, std::ostream* out) { *out << c.name; }

class OtherAddressTest : public ProbeTest,
                         public ::testing::WithParamInterface<OtherAddress> {};

TEST_P(OtherAddressTest, AnswerFromAnotherAddress) {
  const OtherAddress& c = GetParam();
  TestAgent homed(0, {kLoopback, kOtherAddress, true});
  ASSERT_TRUE(homed.open());
  TestAgent::Answer answer = TestAgent::Raw([](const SnmpMessage& get) {
    SnmpMessage reply = ResponseTo(get);
    reply.vars[0] = {reply.vars[0].oid, kTagInteger, "1"};
    return EncodeMessage(reply).value();
  });
  answer.from_stranger = true;
  homed.SetReplies({{answer}});
  TestAgent up, manager;
  up.SetReplies({{TestAgent::Value("1")}});
  ProbeTree& tree =
      NewTreeFor(manager, Debug::kOff, std::string(c.ini_line) + "\r\n");
  const std::string first =
      c.another_links_agent
          ? DottedQuad(kOtherAddress) + ":" + std::to_string(homed.port())
          : up.address();

  ExpectQuietEnd(RunProbe(tree, ProbeArgs("Homes", 18, 0,
                                          {{first, "1"},
                                           {homed.address(), "2"},
                                           {up.address(), "3"},
                                           {up.address(), "4"}})));

  const int32_t id = c.another_links_agent ? 3 : 2;  // link 2's first GET
  if (c.counts) {
    ExpectGets(homed, {id}, 2);
  } else {
    ExpectGets(homed, {id, id + 1}, 2);
  }
  const std::vector<TestAgent::Request> sets = manager.requests();
  ASSERT_EQ(sets.size(), 1u);
  ExpectStatusSet(sets[0], kSetCommunity, "Homes", 18, c.counts ? 1 : 2);
}

INSTANTIATE_TEST_SUITE_P(
    , OtherAddressTest,
    ::testing::Values(OtherAddress{"NotByDefault", "", false, false},
                      OtherAddress{"OptedIn", "SnmpAcceptOtherAddress=1", false,
                                   true},
                      OtherAddress{"AnyOtherValueIsOff",
                                   "SnmpAcceptOtherAddress=yes", false, false},
                      OtherAddress{"NeverFromAnotherLinksAgent",
                                   "SnmpAcceptOtherAddress=1", true, false}),
    [](const ::testing::TestParamInfo<OtherAddress>& info) {
      return std::string(info.param.name);
    });

// The local ports the kernel hands out to sockets that ask for none.
std::pair<int, int> EphemeralPorts() {
  std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
  int low = 32768, high = 60999;
  range >> low >> high;
  return {low, high};
}

// A host never asked, knowing only the community (and the silent agent's
// port number, to look like another address of it), sends "up" answers with
// request-ids 1 to 20 to every ephemeral port of 127.0.0.1 while link 1's
// agent is silent, as the request-ids are 1, 2, 3 ... in every run. The link
// does not count up. In a network of its own, so no other test's sockets get
// the spray.
TEST_F(ProbeTest, ForgedAnswersToEveryPortMakeNoLinkUp) {
  const std::string why_not = RunInPrivateNetwork({}, [&] {
    TestAgent silent, up, manager;
    silent.SetReplies({});
    up.SetReplies({{TestAgent::Value("1")}});
    ProbeTree& tree = NewTreeFor(manager, Debug::kOff);
    const int forger = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(forger, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(kNeverAsked);
    from.sin_port = htons(silent.port());
    ASSERT_EQ(bind(forger, reinterpret_cast<sockaddr*>(&from), sizeof from), 0);
    std::vector<std::string> answers;
    for (int32_t id = 1; id <= 20; ++id) answers.push_back(UpAnswer(id, 1));
    const auto [low, high] = EphemeralPorts();
    // One sweep sends one request-id's answer to every port (about 0.4 s
    // here), the next sweep the next id, 1 to 20 over and over, from link
    // 1's first GET to the run's end. Each sweep is kept with its times.
    struct Sweep {
      int32_t id;
      TestAgent::Clock::time_point start, end;
    };
    std::vector<Sweep> sweeps;
    std::atomic<bool> stop{false};
    std::thread spray([&] {
      if (!silent.WaitForRequests(1, milliseconds(20000))) return;
      sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_addr.s_addr = htonl(kLoopback);
      for (int32_t id = 1; !stop; id = id % 20 + 1) {
        const std::string& bytes = answers[static_cast<size_t>(id - 1)];
        Sweep sweep{id, TestAgent::Clock::now(), {}};
        for (int port = low; port <= high && !stop; ++port) {
          to.sin_port = htons(static_cast<uint16_t>(port));
          sendto(forger, bytes.data(), bytes.size(), 0,
                 reinterpret_cast<const sockaddr*>(&to), sizeof to);
        }
        sweep.end = TestAgent::Clock::now();
        if (!stop) sweeps.push_back(sweep);
      }
    });

    const ProbeResult result =
        RunProbe(tree, ProbeArgs("Forged", 19, 0,
                                 {{silent.address(), "1"},
                                  {up.address(), "2"},
                                  {up.address(), "3"},
                                  {up.address(), "4"}}));
    stop = true;
    spray.join();
    close(forger);

    ExpectQuietEnd(result);
    const std::vector<TestAgent::Request> gets = silent.requests();
    ASSERT_EQ(gets.size(), 2u);  // both attempts went unanswered
    EXPECT_GE(gets[0].from.port, low);
    EXPECT_LE(gets[0].from.port, high);
    // The probe's port had the answer to GET 1 while it was the latest
    // request, or the answer to GET 2 while that was (2 s at least).
    int during = 0;
    for (const Sweep& sweep : sweeps) {
      const auto open =
          gets[static_cast<size_t>(std::min(sweep.id, 2) - 1)].arrived;
      const auto closed = sweep.id == 1
                              ? gets[1].arrived
                              : gets[1].arrived + std::chrono::seconds(2);
      during += sweep.id <= 2 && sweep.start >= open && sweep.end <= closed;
    }
    std::printf(
        "forged answers: %zu sweeps of ports %d to %d, %d of them "
        "with the id of the GET in flight\n",
        sweeps.size(), low, high, during);
    EXPECT_GE(during, 1);
    const std::vector<TestAgent::Request> sets = manager.requests();
    ASSERT_EQ(sets.size(), 1u);
    ExpectStatusSet(sets[0], kSetCommunity, "Forged", 19, 2);
  });
  if (!why_not.empty()) GTEST_SKIP() << why_not;
}

// With ServerPort=70000 the report is refused before it leaves. Copies of
// the last GET's answer arrive during the 500 ms the refusal's report waits:
// they answer no SET, so no "Set Response" line is written.
TEST_F(ProbeTest, RefusedReportHasNoAnswer) {
  TestAgent agent;
  const TestAgent::Answer up = TestAgent::Value("1");
  agent.SetReplies({{up},
                    {up},
                    {up},
                    {up, TestAgent::Value("1", milliseconds(100)),
                     TestAgent::Value("1", milliseconds(200)),
                     TestAgent::Value("1", milliseconds(300))}});
  ProbeTree& tree = NewTree();
  tree.WriteConfig(std::string("[Orvane]\r\nServerPort=70000\r\n") +
                   "SnmpAgentSetComm=" + kSetCommunity + "\r\n");
  tree.WriteTrigger();

  const ProbeResult result = RunProbe(
      tree, ProbeArgs("Refused", 20, 0, FourTimes({agent.address(), "1"})));

  ExpectQuietEnd(result);
  ExpectGets(agent, {1, 2, 3, 4}, 1);
  const std::string log = tree.ReadLog(20).value_or("");
  EXPECT_NE(log.find("(SnmpSetCmd)"), std::string::npos) << log;
  EXPECT_EQ(log.find("Set Response"), std::string::npos) << log;
}

}  // namespace
