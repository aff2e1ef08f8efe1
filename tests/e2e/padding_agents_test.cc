// SPDX-License-Identifier: Apache-2.0
// The real probe against agents that write longer forms than it does: an
// agent built on pysnmp 4.4, whose pyasn1 codec writes some negative
// INTEGERs one byte too long, and a scripted agent that pads every field.
// Each run reports to the same kind of agent, and must take its padded answer
// to the SET at once: with the debug log on, the run then ends 500 ms later
// instead of after the 2 to 3 s wait for an answer that never counts.

#include <chrono>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/answer_template.h"
#include "e2e/log_check.h"
#include "e2e/probe_fixture.h"
#include "testing/pysnmp_agent.h"

namespace {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

// The log of a run whose four links, all ifIndex 1 of one agent, answer 1,
// and whose report of status 1 to the agent at `server_port` is answered.
// Line 2, the probe's own port, is taken as it is.
void ExpectUpAndAnsweredLog(const std::string& log,
                            const std::vector<std::string>& args,
                            int server_port) {
  const std::vector<std::string> lines = SplitLog(log);
  ASSERT_EQ(lines.size(), 14u) << log;
  std::vector<std::string> expected = {
      "", CommandLineLine(MaskedCommandLine(args)), lines[2]};
  for (int id = 1; id <= 4; ++id) {
    expected.push_back(SnmpGetLine(id, "127.0.0.1", IfOperStatus(1)));
    expected.push_back(SnmpRespLine(id, IfOperStatus(1), "1"));
  }
  expected.push_back(VerdictLine(4));
  expected.push_back(SetSentLine(server_port, 1));
  expected.push_back(SetResponseLine(server_port));
  ExpectLogLines(log, expected);
}

// The run ended the debug log's 500 ms after the report's answer, not at
// the end of a 2 to 3 s wait for one (and 500 ms more). A run that waited
// cannot end before 2.5 s; one that did not may be slowed, on a machine busy
// with other tests, by more than a second: the bound sits just below 2.5 s.
void ExpectEndedSoonAfter(const ProbeResult& result, Clock::time_point set) {
  const Seconds after = result.finished - set;
  EXPECT_GE(after, Seconds(0.45));
  EXPECT_LT(after, Seconds(2.4));
}

struct PaddedNumber {
  int32_t testId;
  const char* answered_as;  // the INTEGER in the agent's answer, in hex
  friend void PrintTo(const PaddedNumber& number, std::ostream* out) {
    *out << number.testId;
  }
};

class PysnmpAgentTest : public ProbeTest,
                        public ::testing::WithParamInterface<PaddedNumber> {};

TEST_P(PysnmpAgentTest, AnswersTheGetsAndTakesThePaddedReport) {
  if (!HavePysnmp()) {
    GTEST_SKIP() << kPysnmpPython
                 << " with pysnmp is missing: install the Debian "
                 << "package python3-pysnmp4";
  }
  const PaddedNumber number = GetParam();
  PysnmpAgent agent("pysnmp_agent.py", {kReadCommunity, kSetCommunity, "1=1"});
  ASSERT_NE(agent.port(), 0);
  ProbeTree& tree = NewTree();
  tree.WriteConfig(ConfigFor(agent.port()));
  tree.WriteTrigger();
  const Link lo{agent.address(), "1"};
  const std::vector<std::string> args =
      ProbeArgs("Py agent", number.testId, 0, FourTimes(lo));

  const ProbeResult result = RunProbe(tree, args);

  ExpectQuietEnd(result);
  const std::vector<PysnmpAgent::Set> sets = agent.sets();
  ASSERT_EQ(sets.size(), 3u);
  const std::string report = "1.3.6.1.4.1.2156.1.19.1.2.";
  EXPECT_EQ(sets[0].oid + " " + sets[0].type + " " + sets[0].value,
            report + "6.0 string Py agent");
  EXPECT_EQ(sets[1].oid + " " + sets[1].type + " " + sets[1].value,
            report + "7.0 integer " + std::to_string(number.testId));
  EXPECT_EQ(sets[2].oid + " " + sets[2].type + " " + sets[2].value,
            report + "8.0 integer 1");
  // pyasn1 did write the test number one byte too long.
  const std::vector<std::string> answers = agent.answers();
  ASSERT_EQ(answers.size(), 5u);
  EXPECT_NE(answers.back().find(number.answered_as), std::string::npos)
      << answers.back();
  ExpectEndedSoonAfter(result, sets[0].arrived);
  ExpectUpAndAnsweredLog(tree.ReadLog(number.testId).value_or(""), args,
                         agent.port());
}

INSTANTIATE_TEST_SUITE_P(
    NumbersPyasn1Pads, PysnmpAgentTest,
    ::testing::Values(PaddedNumber{-128, "0202ff80"},
                      PaddedNumber{-32768, "0203ff8000"},
                      PaddedNumber{-2147483647 - 1, "0205ff80000000"}),
    [](const ::testing::TestParamInfo<PaddedNumber>& info) {
      return "Minus" + std::to_string(-static_cast<int64_t>(info.param.testId));
    });

// Answers of an agent that pads every field: 4-byte long-form lengths,
// fixed 4-byte INTEGERs, a name with a padded sub-identifier, and a byte
// after the list, the PDU and the message.
constexpr char kPaddedGetAnswer[] =
    "30 L4[ 02 04 00 00 00 00 04 L4[ 'r3adC0mm' ] A2 L4[ 02 04 ID4"
    " 02 04 00 00 00 00 02 04 00 00 00 00 30 L4[ 30 L4["
    " 06 0B 2B 06 01 02 01 02 02 01 08 80 01 02 04 00 00 00 01 ] ] 00 ] 00 ]"
    " 00";
// The answer to the report of test -128 ("Padded"), status 1.
constexpr char kPaddedSetAnswer[] =
    "30 L4[ 02 04 00 00 00 00 04 L4[ 's3tC0mm' ] A2 L4[ 02 04 ID4"
    " 02 04 00 00 00 00 02 04 00 00 00 00 30 L4["
    " 30 L4[ 06 0E 2B 06 01 04 01 80 90 6C 01 13 01 02 06 00"
    " 04 L4[ 'Padded' ] ]"
    " 30 L4[ 06 0E 2B 06 01 04 01 80 90 6C 01 13 01 02 07 00"
    " 02 04 FF FF FF 80 ]"
    " 30 L4[ 06 0E 2B 06 01 04 01 80 90 6C 01 13 01 02 08 00"
    " 02 04 00 00 00 01 ] ] 00 ] 00 ] 00";

TEST_F(ProbeTest, AgentThatPadsEveryFieldHasItsLinksUp) {
  auto padded = [](const char* answer) {
    return TestAgent::Raw([answer](const SnmpMessage& request) {
      return AnswerBytes(answer, request.request_id);
    });
  };
  TestAgent agent, manager;
  agent.SetReplies({{padded(kPaddedGetAnswer)}});
  manager.SetReplies({{padded(kPaddedSetAnswer)}});
  ProbeTree& tree = NewTreeFor(manager, Debug::kOn);
  const Link link{agent.address(), "1"};
  const std::vector<std::string> args =
      ProbeArgs("Padded", -128, 4, FourTimes(link));

  const ProbeResult result = RunProbe(tree, args);

  ExpectQuietEnd(result);
  ExpectGets(agent, {1, 2, 3, 4}, 1);
  const std::vector<TestAgent::Request> sets = manager.requests();
  ASSERT_EQ(sets.size(), 1u);
  ExpectStatusSet(sets[0], kSetCommunity, "Padded", -128, 1);
  ExpectEndedSoonAfter(result, sets[0].arrived);
  ExpectUpAndAnsweredLog(tree.ReadLog(-128).value_or(""), args, manager.port());
}

}  // namespace
