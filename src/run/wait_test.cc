// SPDX-License-Identifier: Apache-2.0
#include "run/wait.h"

#include <gtest/gtest.h>

#include "testing/run_fixture.h"

namespace {

// Answers that each take 3 ms to handle (a costly datagram, say), 40 of
// them arriving before every pass: far more than a wait has time for.
class CostlyAnswers : public RunFixture {
 protected:
  static FakeHost* clock;
  static int handled;
  static void SlowHandler(::Run&, int32_t, int16_t) {
    clock->steady_ms += 3;
    ++handled;
  }

  void SetUp() override {
    clock = &host;
    handled = 0;
    run.onAnswer = SlowHandler;
    manager.activate();
    manager.reset();
    manager.setRemoteHost("127.0.0.1");
    manager.setRemotePort(1601);
    manager.setProtocolVersion(1);
    manager.setRequestId(1);
    manager.setVarCount(1);
    manager.setVarName(0, "1.3.6.1.2.1.2.2.1.8.1");
    manager.sendGetRequest();
    agents.clear();
    net.SetResponder({});
    SnmpMessage answer;
    answer.pdu = kTagGetResponse;
    answer.request_id = 1;
    host.on_pause = [this, answer](int) {
      for (int i = 0; i < 40; ++i) net.PushMessage({0x7F000001, 1601}, answer);
    };
  }
};
FakeHost* CostlyAnswers::clock = nullptr;
int CostlyAnswers::handled = 0;

TEST_F(CostlyAnswers, AWaitKeepsItsOwnClock) {
  for (const int16_t ms : {20, 100, 500}) {
    SCOPED_TRACE(ms);
    const int64_t start = host.steady_ms;
    const int before = handled;
    WaitMs(run, ms);
    // It ends once its time is up: at most one pause and one answer late.
    EXPECT_GE(host.steady_ms - start, ms);
    EXPECT_LE(host.steady_ms - start, ms + 10 + 3);
    EXPECT_GT(handled, before);
  }
}

TEST_F(RunFixture, AWaitMakesOnePassPerTenMillisecondsWhenAnswersCostNothing) {
  const std::pair<int16_t, int> kCases[] = {
      {-10, 0}, {0, 0}, {9, 0}, {10, 1}, {25, 2}, {500, 50}};
  for (const auto& [ms, passes] : kCases) {
    SCOPED_TRACE(ms);
    const int before = host.pauses;
    WaitMs(run, ms);
    EXPECT_EQ(host.pauses - before, passes);
  }
}

}  // namespace
