// SPDX-License-Identifier: Apache-2.0
// A stranger that sends the datagrams costliest to decode, from a silent
// agent's port number, while the probe waits for that agent: every wait
// keeps its own clock, so the run ends within its bound, and what the
// datagrams cost the probe is bounded too.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "e2e/probe_fixture.h"

namespace {

using std::chrono::milliseconds;
using Seconds = std::chrono::duration<double>;

// One BER element: `tag`, the definite length of `contents`, `contents`.
std::string Element(uint8_t tag, const std::string& contents) {
  std::string out(1, static_cast<char>(tag));
  const size_t size = contents.size();
  if (size < 0x80) {
    out += static_cast<char>(size);
  } else if (size <= 0xFF) {
    out += '\x81';
    out += static_cast<char>(size);
  } else {
    out += '\x82';
    out += static_cast<char>(size >> 8);
    out += static_cast<char>(size & 0xFF);
  }
  return out + contents;
}

// A GetResponse of 60 variables, each named by an OID of 100 arcs of
// 4294967295 written in 10 bytes (five leading 80 groups, which decoders
// read), about 61 KB: as costly to decode as a datagram of valid variables
// gets. Its community is no one's: it needs none to cost.
std::string CostlyAnswer(int32_t request_id) {
  std::string arcs = "\x2B";  // 1.3
  for (int arc = 1; arc < 100; ++arc) {
    arcs += std::string(5, '\x80') + "\x8F\xFF\xFF\xFF\x7F";
  }
  std::string vars;
  for (int var = 0; var < 60; ++var) {
    vars += Element(0x30, Element(0x06, arcs) + Element(0x05, ""));
  }
  const std::string pdu =
      Element(0x02, std::string(1, static_cast<char>(request_id))) +
      Element(0x02, std::string(1, '\0')) +
      Element(0x02, std::string(1, '\0')) + Element(0x30, vars);
  return Element(0x30, Element(0x02, std::string(1, '\0')) +
                           Element(0x04, "stranger") + Element(0xA2, pdu));
}

// Link 1's agent is silent; a stranger at 127.0.0.2, at that agent's port
// number, sends costly answers to the probe's port as fast as it can from
// the agent's first GET to the run's end. Links 2 to 4 answer up.
TEST_F(ProbeTest, CostlyDatagramsFromAStrangerKeepTheRunsBound) {
  TestAgent silent, up, manager;
  silent.SetReplies({});
  up.SetReplies({{TestAgent::Value("1")}});
  ProbeTree& tree = NewTreeFor(manager, Debug::kOff);
  const int stranger = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(stranger, 0);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  from.sin_addr.s_addr = htonl(0x7F000002);
  from.sin_port = htons(silent.port());
  ASSERT_EQ(bind(stranger, reinterpret_cast<sockaddr*>(&from), sizeof from), 0);
  const std::string costly = CostlyAnswer(1);
  ASSERT_GT(costly.size(), 60000u);
  ASSERT_LT(costly.size(), 65507u);
  std::atomic<bool> stop{false};
  long sent = 0;
  std::thread flood([&] {
    if (!silent.WaitForRequests(1, milliseconds(10000))) return;
    const Endpoint probe = silent.requests()[0].from;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(probe.address);
    to.sin_port = htons(probe.port);
    while (!stop) {
      if (sendto(stranger, costly.data(), costly.size(), 0,
                 reinterpret_cast<const sockaddr*>(&to), sizeof to) > 0) {
        ++sent;
      }
    }
  });

  const ProbeResult result = RunProbe(tree, ProbeArgs("Costly", 21, 0,
                                                      {{silent.address(), "1"},
                                                       {up.address(), "2"},
                                                       {up.address(), "3"},
                                                       {up.address(), "4"}}));
  stop = true;
  flood.join();
  close(stranger);

  ExpectQuietEnd(result);
  const Seconds wall = result.elapsed();
  const Seconds cpu = result.cpu;
  std::printf(
      "costly datagrams sent: %ld (%zu bytes each); run %.2f s, CPU %.2f s\n",
      sent, costly.size(), wall.count(), cpu.count());
  EXPECT_GT(sent, 1000);
  ASSERT_EQ(silent.requests().size(), 2u);
  const std::vector<TestAgent::Request> sets = manager.requests();
  ASSERT_EQ(sets.size(), 1u);
  ExpectStatusSet(sets[0], kSetCommunity, "Costly", 21, 2);
  // 0.1 s start, 2 x 3 s for the silent link, 3 x 20 ms, the report's
  // answer at once: 6.2 s, and 1.8 s for a loaded machine.
  EXPECT_LT(wall, Seconds(8.0));
  // A datagram from an address not asked is dropped before a variable is
  // decoded: about 0.1 s of CPU for the whole run here. 3 s leaves room for
  // a slow machine and still fails a probe that decodes them whole (about
  // 4 s here, while the run stretched to 9 or 10 s).
  EXPECT_LT(cpu, Seconds(3.0));
}

}  // namespace
