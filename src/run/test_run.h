// SPDX-License-Identifier: Apache-2.0
// RunTest: one whole test run, stage after stage.
#ifndef ZORVEL_RUN_TEST_RUN_H_
#define ZORVEL_RUN_TEST_RUN_H_

#include <cstdint>

struct Run;

// StatusFromUpCount: 4 links up is up (1), 1 to 3 is noResp (2), 0 is down
// (4).
int16_t StatusFromUpCount(int upCount);

// ShouldReport: a status is reported exactly when the previous one is 0, 1, 2
// or 4 and differs from it; 0 always reports, any other value never does.
bool ShouldReport(int16_t prevStatus, int16_t newStatus);

// RunTest: --version or --help alone answered and the run ended
// (run/version_and_help.h); else the process made non-dumpable
// (Host::ForbidDumps), trigger test, configuration, command line, the early
// lookup of the agent names, manager start, the four links one after the
// other, the verdict, the report when the status changed, the wait for its
// answer, and with debug on a last 500 ms.
// Failures end the run inside the stage that meets them.
void RunTest(Run& run);

#endif  // ZORVEL_RUN_TEST_RUN_H_
