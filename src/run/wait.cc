// SPDX-License-Identifier: Apache-2.0
#include "run/wait.h"


void WaitMs(Run& run, int16_t ms) {
  const int passes = ms / 10;
  for (int pass = 0; pass < passes; ++pass) {
    run.host.Pause10ms();
    run.snmpManager.deliverPending(
        [&run](int32_t requestId, int16_t errorStatus) {
          run.onAnswer(run, requestId, errorStatus);
        });
  }
}

int64_t AnswerDeadline(Run& run) { return run.host.SteadySeconds() + 2; }

void WaitForAnswer(Run& run, const bool& answered, int64_t deadline) {
  do {
    WaitMs(run, 20);
  } while (!answered && run.host.SteadySeconds() <= deadline);
}
