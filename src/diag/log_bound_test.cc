// SPDX-License-Identifier: Apache-2.0
// Whole runs on the fake host and network against agents that try to fill
// the debug log: the lines that matter are written, the rest held back, and
// the logs stay within kMaxRunLogBytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "diag/log_allowance.h"
#include "testing/run_fixture.h"

namespace {

class LogBound : public RunFixture {
 protected:
  // Queues `count` answers from the agent at 127.0.0.1:`port` that name
  // interface `ifIndex`, with the request-ids `id(i)` and a value of
  // `value_bytes` that holds controls and the community "pub".
  template <typename IdOf>
  void Flood(uint16_t port, int32_t ifIndex, int count, IdOf id,
             size_t value_bytes) {
    std::string value(value_bytes, 'v');
    for (size_t i = 0; i + 8 < value.size(); i += 100) {
      value.replace(i, 8, "\r\n\tpub\x1B[");
    }
    SnmpMessage answer;
    answer.pdu = kTagGetResponse;
    answer.community = "pub";
    answer.vars = {{"1.3.6.1.2.1.2.2.1.8." + std::to_string(ifIndex),
                    kTagOctetString, value}};
    for (int i = 0; i < count; ++i) {
      answer.request_id = id(i);
      net.PushMessage(MakeEndpoint("127.0.0.1", port), answer);
    }
  }

  // The bytes of every log file together.
  size_t LogBytes() const {
    size_t bytes = 0;
    for (const auto& [path, content] : host.files) bytes += content.size();
    return bytes;
  }

  // The lines of the numbered log that contain `text`.
  int LinesWith(const std::string& text) const {
    int count = 0;
    for (const std::string& line : NumberedLog()) {
      if (line.find(text) != std::string::npos) ++count;
    }
    return count;
  }
};

// While link 2's agent takes 0.6 s to answer, link 1's agent sends 2000
// answers naming link 2's interface with 8 KB values: half with link 1's
// old request-id, half with ids no GET carries. Each id gets its few lines,
// link 2's own answer gets its line, the values are cut, and the verdict
// and report are as without the flood.
TEST_F(LogBound, FloodOnOtherIdsLeavesTheGetItsAnswerLine) {
  SetArgs(0);
  DebugOn();
  agents[1602].delay_passes = 60;
  bool flooded = false;
  host.on_pause = [&](int) {
    if (flooded || gets_seen[1602] == 0) return;
    flooded = true;
    const auto alternating = [](int i) { return i % 2 ? 1 : -1 - i; };
    Flood(1601, 2, 2000, alternating, 8000);
  };
  EXPECT_FALSE(RunToEnd());

  ASSERT_TRUE(flooded);
  // GET 1's own answer, then the flood's lines for id 1.
  EXPECT_EQ(LinesWith("<-- snmp_resp\t1\t"),
            1 + LogAllowance::kAnswerLinesPerRequest);
  EXPECT_EQ(LinesWith("<-- snmp_resp\t-"), LogAllowance::kStrayAnswerLines);
  EXPECT_EQ(LinesWith("<-- snmp_resp\t2\t1.3.6.1.2.1.2.2.1.8.2\t1"), 1);
  EXPECT_EQ(
      LinesWith("[cut: 8000 bytes]"),
      LogAllowance::kAnswerLinesPerRequest + LogAllowance::kStrayAnswerLines);
  EXPECT_EQ(LinesWith("pub"), 0);
  EXPECT_EQ(LinesWith("Test is up (all links are up)"), 1);
  ASSERT_EQ(Sets().size(), 1u);
  EXPECT_EQ(Sets()[0].vars[2].value, "1");
  EXPECT_LT(LogBytes(), 40000u);
}

// The most a run can be made to write: a command line near its longest,
// whose hosts are mostly controls and do not resolve for now (two attempts
// each), a flood on every kind of request-id during the last link's poll,
// and a report answered again and again. Every line that matters is
// written, and the logs stay within the bound.
TEST_F(LogBound, WorstRunStaysWithinTheBound) {
  DebugOn();
  host.files["/opt/orvane/Orvane.ini"] = "ServerPort=x\n";  // a Readini line
  const std::string long_host = "pub" + std::string(10600, '\x01');
  host.arguments = {"T", "7", "0", "pub"};
  for (int link = 1; link <= 3; ++link) {
    const std::string name = long_host + std::to_string(link);
    net.FailNameForNow(name);
    host.arguments.push_back(name + ":161");
    host.arguments.push_back(std::to_string(link));
  }
  host.arguments.push_back("127.0.0.1:1604");
  host.arguments.push_back("4");
  agents[1604].silent = true;
  // Each attempt of link 4 meets 1500 answers with every id but its own
  // (which would count, and end the run on a value that is no number):
  // the GETs' earlier ids and a hundred no GET carries.
  int flooded = 0;
  host.on_pause = [&](int) {
    const int latest = 6 + gets_seen[1604];
    if (flooded < gets_seen[1604]) {
      ++flooded;
      Flood(
          1604, 4, 1500, [&](int i) { return i % (latest + 100) - 100; },
          20000);
    }
    if (Sets().size() == 1 && net.queued() == 0) {
      const auto one = [](int) { return 1; };
      Flood(kServerPort, 4, 1, one, 10);
    }
  };
  EXPECT_FALSE(RunToEnd());

  EXPECT_EQ(LinesWith("--> snmp_get\t"), 8);
  EXPECT_EQ(LinesWith("Test is down (all links are down)"), 1);
  EXPECT_EQ(LinesWith("Set Command Sent to 127.0.0.1:1625"), 1);
  EXPECT_EQ(LinesWith("Set Response from"), LogAllowance::kSetResponseLines);
  EXPECT_EQ(LinesWith("<-- snmp_resp\t"),
            7 * LogAllowance::kAnswerLinesPerRequest +
                LogAllowance::kStrayAnswerLines);
  EXPECT_EQ(UnnumberedLog().size(), 1u);
  EXPECT_EQ(LinesWith("pub"), 0);
  EXPECT_LE(LogBytes(), kMaxRunLogBytes);
  std::printf("worst run: %zu bytes of logs (bound %zu)\n", LogBytes(),
              kMaxRunLogBytes);
}

}  // namespace
