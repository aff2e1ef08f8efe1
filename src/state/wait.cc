// SPDX-License-Identifier: Apache-2.0
#include "state/wait.h"

#include "base/host.h"
#include "manager/manager.h"
#include "state/run.h"

void WaitMs(Run& run, int16_t ms) {
  const int passes = ms / 10;
  if (passes <= 0) return;
  // The wait keeps its own clock too: however long answers take to handle
  // (a flood of costly datagrams, say), it ends when its time is up, and a
  // pass hands on no further datagram after that. It never makes more
  // passes than that: a pause ends on the host's 10 ms beat, so the first
  // one is cut short by the work done since the last beat, and the clock
  // alone would then ask for one pass more, 10 ms late.
  const int64_t end = run.host.SteadyMs() + int64_t{passes} * 10;
  const auto time_up = [&run, end] { return run.host.SteadyMs() >= end; };
  int made = 0;
  do {
    run.host.Pause10ms();
    run.snmpManager.deliverPending(
        [&run](int32_t requestId, int16_t errorStatus) {
          run.onAnswer(run, requestId, errorStatus);
        },
        time_up);
  } while (++made < passes && !time_up());
}

int64_t AnswerDeadline(Run& run) { return run.host.SteadySeconds() + 2; }

void WaitForAnswer(Run& run, const bool& answered, int64_t deadline) {
  do {
    WaitMs(run, 20);
  } while (!answered && run.host.SteadySeconds() <= deadline);
}
