// SPDX-License-Identifier: Apache-2.0
#include "state/wait.h"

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
  // It ends once its time is up, with the answer that took it there: the
  // clock reads a pause of 10 ms and 3 ms an answer, from the first pause on.
  const struct {
    int16_t ms;
    int pauses, handled;
    int64_t took;
  } kCases[] = {
      {20, 1, 4, 10 + 4 * 3},
      {100, 1, 30, 10 + 30 * 3},
      // Answers left from the waits before, and each pause's 40, run out
      // twice.
      {500, 3, 157, 3 * 10 + 157 * 3},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.ms);
    const int64_t start = host.steady_ms;
    const int handled_before = handled, pauses_before = host.pauses;
    WaitMs(run, c.ms);
    EXPECT_EQ(host.steady_ms - start, c.took);
    EXPECT_EQ(host.pauses - pauses_before, c.pauses);
    EXPECT_EQ(handled - handled_before, c.handled);
  }
}

TEST_F(RunFixture, AWaitMakesOnePassPerTenMillisecondsWhenAnswersCostNothing) {
  const std::pair<int16_t, int> kCases[] = {{-10, 0}, {0, 0},  {9, 0},
                                            {10, 1},  {25, 2}, {500, 50}};
  for (const auto& [ms, passes] : kCases) {
    SCOPED_TRACE(ms);
    const int before = host.pauses;
    WaitMs(run, ms);
    EXPECT_EQ(host.pauses - before, passes);
  }
}

// A pause ends on the host's beat: after work since the last beat, the
// first pause of a wait is that much shorter than 10 ms.
TEST_F(RunFixture, AWaitMakesNoPassMoreWhenItsFirstPauseEndsOnTheBeat) {
  host.on_pause = [this](int) {
    if (host.pauses == 1) host.steady_ms -= 1;
  };
  WaitMs(run, 20);
  EXPECT_EQ(host.pauses, 2);
}

}  // namespace
