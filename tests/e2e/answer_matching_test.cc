// SPDX-License-Identifier: Apache-2.0
// Which answers count, with the real probe: only a request's own answer,
// from its own agent. Stray answers from an agent asked earlier make no link
// up and are not the report's answer; an agent that answers from another of
// its addresses is read as snmpget reads it.
#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/log_check.h"
#include "e2e/probe_fixture.h"

namespace {

using std::chrono::milliseconds;
using Seconds = std::chrono::duration<double>;

// Once `agent` has had its first request, sends each of `answers` from it to
// where that request came from, every 20 ms, until destroyed.
class Streamer {
 public:
  Streamer(TestAgent& agent, std::vector<std::string> answers)
      : thread_([this, &agent, answers = std::move(answers)] {
          if (!agent.WaitForRequests(1, milliseconds(10000))) return;
          const Endpoint probe = agent.requests()[0].from;
          while (!stop_) {
            for (const std::string& bytes : answers) agent.Send(probe, bytes);
            std::this_thread::sleep_for(milliseconds(20));
          }
        }) {}
  ~Streamer() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// True when `log` has a line that `expected` matches.
bool HasLine(const std::string& log, const std::string& expected) {
  for (const std::string& line : SplitLog(log)) {
    if (LineMatches(line, expected)) return true;
  }
  return false;
}

// Link 1's agent answers its GET, then streams answers with a request-id no
// GET carries, naming links 2 to 4, through the whole run, the report
// included. Links 2 to 4 and the manager's agent never answer.
TEST_F(ProbeTest, StrayAnswersMakeNoLinkUpAndDoNotAnswerTheReport) {
  TestAgent first, silent2, silent3, silent4, manager;
  first.SetReplies({{TestAgent::Value("1")}});
  for (TestAgent* silent : {&silent2, &silent3, &silent4}) {
    silent->SetReplies({});
  }
  manager.SetReplies({});
  ProbeTree& tree = NewTreeFor(manager, Debug::kOn);
  Streamer stray(first, {UpAnswer(1000, 2), UpAnswer(1000, 3),
                         UpAnswer(1000, 4), UpAnswer(1, 4)});

  const ProbeResult result =
      RunProbe(tree, ProbeArgs("Stray", 15, 0,
                               {{first.address(), "1"},
                                {silent2.address(), "2"},
                                {silent3.address(), "3"},
                                {silent4.address(), "4"}}));
  ExpectQuietEnd(result);

  ExpectGets(silent2, {2, 3}, 2);
  ExpectGets(silent3, {4, 5}, 3);
  ExpectGets(silent4, {6, 7}, 4);
  const std::vector<TestAgent::Request> sets = manager.requests();
  ASSERT_EQ(sets.size(), 1u);
  ExpectStatusSet(sets[0], kSetCommunity, "Stray", 15, 2);  // one link up
  const std::string log = tree.ReadLog(15).value_or("");
  EXPECT_TRUE(HasLine(log, VerdictLine(1)));
  EXPECT_TRUE(HasLine(log, SnmpRespLine(1000, IfOperStatus(2), "1")));
  EXPECT_FALSE(HasLine(log, SetResponseLine(manager.port()))) << log;
  // The report's wait ran to its deadline: more than 2 s after the SET.
  EXPECT_GT(Seconds(result.finished - sets[0].arrived), Seconds(1.95));
}

// Before the report's answer comes, a late copy of a GET answer and an
// answer from a link's agent carrying the report's request-id 1 arrive:
// neither ends the wait; the report's own answer, 1 s late, does.
TEST_F(ProbeTest, OnlyTheReportsOwnAnswerEndsItsWait) {
  TestAgent link, manager;
  const TestAgent::Answer up = TestAgent::Value("1");
  link.SetReplies(
      {{up}, {up}, {up}, {up, TestAgent::Value("1", milliseconds(300))}});
  TestAgent::Answer late;  // carries the SET's variables back, 1 s late
  late.delay = milliseconds(1000);
  manager.SetReplies({{late}});
  ProbeTree& tree = NewTreeFor(manager, Debug::kOn);
  std::thread impostor([&] {
    if (!manager.WaitForRequests(1, milliseconds(30000))) return;
    link.Send(link.requests()[0].from, UpAnswer(1, 1));
  });

  const ProbeResult result =
      RunProbe(tree, ProbeArgs("Own", 16, 0, FourTimes({link.address(), "1"})));
  impostor.join();
  ExpectQuietEnd(result);

  const std::vector<TestAgent::Request> sets = manager.requests();
  ASSERT_EQ(sets.size(), 1u);
  const std::string log = tree.ReadLog(16).value_or("");
  int responses = 0;
  for (const std::string& line : SplitLog(log)) {
    responses += LineMatches(line, SetResponseLine(manager.port()));
  }
  EXPECT_EQ(responses, 1) << log;
  EXPECT_GT(Seconds(result.finished - sets[0].arrived), Seconds(0.95));
}

// An agent on 127.0.0.3 that answers from 127.0.0.2, as multi-homed devices
// do. Its answer counts only where Orvane.ini allows it, and then only when
// it comes from the port the GET went to, with the GET's community and
// request-id; any other is dropped.
struct MultiHomed {
  const char* name;
  bool allowed;  // SnmpAcceptOtherAddress=1
  bool from_agents_port;
  const char* community;  // nullptr: the GET's
  int32_t id_offset;      // added to the GET's request-id
  bool counts;
};

void PrintTo(const MultiHomed& c, std::ostream* out) { *out << c.name; }

class MultiHomedTest : public ProbeTest,
                       public ::testing::WithParamInterface<MultiHomed> {};

TEST_P(MultiHomedTest, AnswerFromAnotherAddressOfTheAgent) {
  const MultiHomed& c = GetParam();
  TestAgent agent(0, {0x7F000003, 0x7F000002, c.from_agents_port});
  ASSERT_TRUE(agent.open());
  TestAgent::Answer answer = TestAgent::Raw([&c](const SnmpMessage& get) {
    SnmpMessage reply = ResponseTo(get);
    reply.vars[0] = {reply.vars[0].oid, kTagInteger, "1"};
    if (c.community != nullptr) reply.community = c.community;
    reply.request_id += c.id_offset;
    return EncodeMessage(reply).value();
  });
  answer.from_stranger = true;
  agent.SetReplies({{answer}});
  TestAgent up, manager;
  up.SetReplies({{TestAgent::Value("1")}});
  ProbeTree& tree = NewTreeFor(manager, Debug::kOff,
                               c.allowed ? "SnmpAcceptOtherAddress=1\r\n" : "");

  ExpectQuietEnd(RunProbe(tree, ProbeArgs("Homes", 17, 0,
                                          {{agent.address(), "1"},
                                           {up.address(), "1"},
                                           {up.address(), "1"},
                                           {up.address(), "1"}})));

  if (c.counts) {
    ExpectGets(agent, {1}, 1);
  } else {
    ExpectGets(agent, {1, 2}, 1);
  }
  const std::vector<TestAgent::Request> sets = manager.requests();
  ASSERT_EQ(sets.size(), 1u);
  ExpectStatusSet(sets[0], kSetCommunity, "Homes", 17, c.counts ? 1 : 2);
}

INSTANTIATE_TEST_SUITE_P(
    , MultiHomedTest,
    ::testing::Values(
        MultiHomed{"NotAllowed", false, true, nullptr, 0, false},
        MultiHomed{"SamePortCommunityAndId", true, true, nullptr, 0, true},
        MultiHomed{"AnotherPort", true, false, nullptr, 0, false},
        MultiHomed{"AnotherCommunity", true, true, "other", 0, false},
        MultiHomed{"AnotherRequestId", true, true, nullptr, 100, false}),
    [](const ::testing::TestParamInfo<MultiHomed>& info) {
      return std::string(info.param.name);
    });

}  // namespace
