// SPDX-License-Identifier: Apache-2.0
// The real probe against peers that mean harm: an agent that keeps sending
// answers the probe cannot take, and a stranger that fills its port with the
// largest datagrams there are.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "e2e/probe_fixture.h"
#include "testing/fake_host.h"
#include "transport/udp_socket.h"

namespace {

using std::chrono::milliseconds;
using Clock = TestAgent::Clock;
using Seconds = std::chrono::duration<double>;

// Sends `bytes` to wherever `agent`'s first request came from, from
// `send`, as fast as it goes, until stopped.
class Flooder {
 public:
  using Sender = std::function<void(const Endpoint& to)>;

  Flooder(const TestAgent& agent, Sender send)
      : thread_([this, &agent, send = std::move(send)] {
          if (!agent.WaitForRequests(1, milliseconds(10000))) return;
          const Endpoint probe = agent.requests()[0].from;
          while (!stop_) {
            send(probe);
            ++sent_;
          }
        }) {}
  ~Flooder() { Stop(); }

  // Stops the flood and returns how many datagrams it sent.
  long Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return sent_;
  }

 private:
  std::atomic<bool> stop_{false};
  long sent_ = 0;
  std::thread thread_;
};

// With the debug log on, an answer whose value is not a number ends the run
// through the handler's report. An agent that keeps sending such answers
// opens no further report: the run ends that report's 500 ms later.
TEST_F(ProbeTest, FloodOfFailingAnswersEndsTheRunHalfASecondAfterTheFirst) {
  TestAgent agent, manager;
  agent.SetReplies({{TestAgent::Value("up", {}, kTagOctetString)}});
  SnmpMessage failing;
  failing.pdu = kTagGetResponse;
  failing.community = kReadCommunity;
  failing.request_id = 1;
  failing.vars = {{IfOperStatus(1), kTagOctetString, "up"}};
  const std::string bytes = EncodeMessage(failing).value();
  ProbeTree& tree = NewTreeFor(manager, Debug::kOn);
  const std::vector<std::string> args =
      ProbeArgs("Nag", 31, 0, FourTimes({agent.address(), "1"}));

  Flooder flood(agent, [&](const Endpoint& to) {
    agent.Send(to, bytes);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  });
  const ProbeResult result = RunProbe(tree, args, std::chrono::seconds(20));
  const long sent = flood.Stop();

  ExpectQuietEnd(result);
  ASSERT_FALSE(agent.requests().empty());
  const Seconds after_first = result.finished - agent.requests()[0].arrived;
  std::printf("failing answers sent: %ld; run ended %.3f s after the GET\n",
              sent, after_first.count());
  EXPECT_GE(after_first, Seconds(0.5));
  EXPECT_LT(after_first, Seconds(1.5));  // 0.5 s, and room for a busy machine
  EXPECT_TRUE(manager.requests().empty());
  const std::string log = tree.ReadLog(31).value_or("");
  size_t reports = 0;
  for (size_t at = 0;
       (at = log.find("(snmpManager_Response)", at)) != std::string::npos;
       ++at) {
    ++reports;
  }
  EXPECT_EQ(reports, 1u);
}

// The peak resident memory of the next run of `tree`, in kB: the run goes
// through GNU time, whose child starts small, so the figure is the probe's
// own (wait4 on a child spawned from the test would count the test's memory).
class PeakMemory {
 public:
  explicit PeakMemory(ProbeTree& tree)
      : path_(tree.out_dir() + "/peak-" + std::to_string(tree.NextRun())) {
    tree.set_launcher({"/usr/bin/time", "-f", "%M", "-o", path_});
  }
  long kb() const {
    long kb = -1;
    if (FILE* file = std::fopen(path_.c_str(), "r")) {
      if (std::fscanf(file, "%ld", &kb) != 1) kb = -1;
      std::fclose(file);
    }
    return kb;
  }

 private:
  std::string path_;
};

// A stranger sending 64 KB datagrams at the probe's port while a link's two
// attempts go unanswered: each is read into the one receive buffer and
// dropped unread, so the probe holds no more memory than on a quiet run.
TEST_F(ProbeTest, JunkFromAStrangerCostsNoMemory) {
  if (access("/usr/bin/time", X_OK) != 0) {
    GTEST_SKIP() << "needs GNU time (/usr/bin/time, Debian package time)";
  }
  TestAgent quiet_silent, silent, agent, manager;
  quiet_silent.SetReplies({});
  silent.SetReplies({});
  agent.SetReplies({{TestAgent::Value("1")}});
  ProbeTree& quiet_tree = NewTree();
  ProbeTree& tree = NewTree();
  // Both with the debug log, so that the junk alone tells them apart.
  for (ProbeTree* each : {&quiet_tree, &tree}) {
    each->WriteConfig(ConfigFor(manager));
    each->WriteTrigger();
  }
  const auto links = [&agent](const TestAgent& fourth) {
    return std::vector<Link>{{agent.address(), "1"},
                             {agent.address(), "2"},
                             {agent.address(), "3"},
                             {fourth.address(), "4"}};
  };
  const PeakMemory quiet_peak(quiet_tree), peak(tree);
  const ProbeResult quiet =
      RunProbe(quiet_tree, ProbeArgs("Quiet", 33, 0, links(quiet_silent)));

  FakeHost clock;  // the stranger only sends
  std::unique_ptr<DatagramSocket> stranger = MakeUdpSocket(clock);
  stranger->Open("127.0.0.1");
  const std::string junk(65000, '\x30');
  // As fast as a 64 KB datagram every 100 us goes: gigabytes in a run.
  Flooder flood(silent, [&](const Endpoint& to) {
    stranger->Send(to, junk);
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  });
  const ProbeResult result =
      RunProbe(tree, ProbeArgs("Junk", 32, 0, links(silent)));
  const long sent = flood.Stop();

  ExpectQuietEnd(quiet);
  ExpectQuietEnd(result);
  std::printf(
      "junk datagrams sent: %ld (%.0f MB); peak RSS %ld kB, quiet run "
      "%ld kB\n",
      sent, sent * 65000.0 / 1e6, peak.kb(), quiet_peak.kb());
  EXPECT_GT(sent, 1000);
  ASSERT_EQ(manager.requests().size(), 2u);
  ExpectStatusSet(manager.requests()[1], kSetCommunity, "Junk", 32, 2);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "memory figures mean nothing under a sanitizer";
#else
  ASSERT_GT(quiet_peak.kb(), 0);
  // About 2 MB whatever arrives: the quiet run's figure and little more.
  // The peak of the same run varies by some 400 kB, more under load, with
  // the pages of the shared libraries the kernel maps in at a fault; junk
  // kept would cost far more: 1 MB is 34 bytes of each of 30000 datagrams.
  EXPECT_LE(peak.kb(), 3072);
  EXPECT_LE(peak.kb(), quiet_peak.kb() + 1024);
#endif
}

}  // namespace
