// SPDX-License-Identifier: Apache-2.0
// How the real probe treats its links' answers over time: silence, answers
// that come late, copies, and answers from a port it never asked.
#include <chrono>
#include <string>
#include <vector>

#include "e2e/log_check.h"
#include "e2e/probe_fixture.h"

namespace {

using std::chrono::duration;
using std::chrono::milliseconds;

// An unanswered wait lasts more than 2 s and at most about 3 s. The lower
// bound allows for the time between the probe's clock reading and the
// request's arrival at the agent, the upper one for a loaded machine.
constexpr duration<double> kMinUnanswered{1.95};
constexpr duration<double> kMaxUnanswered{3.5};

void ExpectUnanswered(TestAgent::Clock::duration took, const char* what) {
  const duration<double> seconds = took;
  EXPECT_GT(seconds, kMinUnanswered) << what;
  EXPECT_LE(seconds, kMaxUnanswered) << what;
}

// Both runs below have debug off: they create and change no file.
TEST_F(ProbeTest, SilentLinkGetsTwoAttemptsOfTwoToThreeSeconds) {
  TestAgent silent, up, manager;
  silent.SetReplies({});
  up.SetReplies({{TestAgent::Value("1")}});
  ProbeTree& tree = NewTreeFor(manager, Debug::kOff);
  const std::map<std::string, std::string> before = tree.Files();

  ExpectQuietEnd(RunProbe(tree, ProbeArgs("Edge", 7, 0,
                                          {{silent.address(), "1"},
                                           {up.address(), "2"},
                                           {up.address(), "2"},
                                           {up.address(), "2"}})));

  ExpectGets(silent, {1, 2}, 1);
  ExpectGets(up, {3, 4, 5}, 2);
  const std::vector<TestAgent::Request> silent_gets = silent.requests();
  const std::vector<TestAgent::Request> up_gets = up.requests();
  ASSERT_EQ(silent_gets.size(), 2u);
  ASSERT_FALSE(up_gets.empty());
  ExpectUnanswered(silent_gets[1].arrived - silent_gets[0].arrived,
                   "attempt 1");
  ExpectUnanswered(up_gets[0].arrived - silent_gets[1].arrived, "attempt 2");
  // Three links up of four: noResp.
  const std::vector<TestAgent::Request> sets = manager.requests();
  ASSERT_EQ(sets.size(), 1u);
  ExpectStatusSet(sets[0], kSetCommunity, "Edge", 7, 2);
  EXPECT_EQ(tree.Files(), before);
}

TEST_F(ProbeTest, UnansweredReportIsAwaitedTwoToThreeSeconds) {
  TestAgent up, manager;
  up.SetReplies({{TestAgent::Value("1")}});
  manager.SetReplies({});
  ProbeTree& tree = NewTreeFor(manager, Debug::kOff);
  const std::map<std::string, std::string> before = tree.Files();
  const Link link{up.address(), "1"};

  const ProbeResult result =
      RunProbe(tree, ProbeArgs("Edge", 8, 4, FourTimes(link)));

  ExpectQuietEnd(result);
  const std::vector<TestAgent::Request> sets = manager.requests();
  ASSERT_EQ(sets.size(), 1u);
  ExpectStatusSet(sets[0], kSetCommunity, "Edge", 8, 1);
  // The report is sent once, and the run ends at the wait's deadline.
  ExpectUnanswered(result.finished - sets[0].arrived, "wait for the report");
  EXPECT_EQ(tree.Files(), before);
}

TEST_F(ProbeTest, LateAnswersAndStrangersAreNotCounted) {
  // Every link's own answer is 2 (down); each 1 below comes too late, for
  // another link, or from a port the probe never asked.
  TestAgent late, stranger, copied, down, manager;
  late.SetReplies({
      {TestAgent::Value("1", milliseconds(3300))},  // arrives in attempt 2
      {TestAgent::Value("2", milliseconds(1500))},  // attempt 2's own answer
  });
  TestAgent::Answer from_stranger = TestAgent::Value("1");
  from_stranger.from_stranger = true;
  stranger.SetReplies(
      {{from_stranger, TestAgent::Value("2", milliseconds(200))}});
  // Link 3 answers twice, the second time after link 4, which asks for the
  // same interface, has sent its GET; link 4 answers slowly.
  copied.SetReplies({{TestAgent::Value("2", milliseconds(200)),
                      TestAgent::Value("2", milliseconds(700))}});
  down.SetReplies({{TestAgent::Value("2", milliseconds(1500))}});
  ProbeTree& tree = NewTreeFor(manager, Debug::kOn);
  const std::vector<std::string> args = ProbeArgs("Late", 9, 4,
                                                  {{late.address(), "1"},
                                                   {stranger.address(), "5"},
                                                   {copied.address(), "7"},
                                                   {down.address(), "7"}});

  ExpectQuietEnd(RunProbe(tree, args));

  const uint16_t probe_port = ExpectGets(late, {1, 2}, 1);
  ExpectGets(stranger, {3}, 5);
  ExpectGets(copied, {4}, 7);
  ExpectGets(down, {5}, 7);
  // All four down, as last reported: nothing is sent.
  EXPECT_EQ(manager.requests().size(), 0u);
  const std::optional<std::string> log = tree.ReadLog(9);
  ASSERT_TRUE(log.has_value());
  const std::vector<std::string> expected = {
      "",
      CommandLineLine(MaskedCommandLine(args)),
      ManagerStartedLine(probe_port),
      SnmpGetLine(1, "127.0.0.1", IfOperStatus(1)),
      SnmpGetLine(2, "127.0.0.1", IfOperStatus(1)),
      SnmpRespLine(1, IfOperStatus(1), "1"),  // logged, not counted
      SnmpRespLine(2, IfOperStatus(1), "2"),
      SnmpGetLine(3, "127.0.0.1", IfOperStatus(5)),
      SnmpRespLine(3, IfOperStatus(5), "2"),  // the stranger's 1 is dropped
      SnmpGetLine(4, "127.0.0.1", IfOperStatus(7)),
      SnmpRespLine(4, IfOperStatus(7), "2"),
      SnmpGetLine(5, "127.0.0.1", IfOperStatus(7)),
      SnmpRespLine(4, IfOperStatus(7), "2"),  // the copy: not counted
      SnmpRespLine(5, IfOperStatus(7), "2"),
      VerdictLine(0),
  };
  ExpectLogLines(*log, expected);
}

}  // namespace
