// SPDX-License-Identifier: Apache-2.0
// floor PASSES: the least a process with the probe's fixed waits can cost
// here. It is started like the probe, pauses PASSES times 10 ms on the same
// 10 ms beat (absolute CLOCK_MONOTONIC targets, 1 ns timer slack) and ends;
// nothing else. "floor 0" is the cost of starting and ending a process.
// bench/run builds it statically and measures it beside the probe.
#include <sys/prctl.h>
#include <time.h>

#include <cerrno>
#include <cstdlib>

int main(int argc, char** argv) {
  const int passes = argc > 1 ? std::atoi(argv[1]) : 20;
  prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
  timespec end;
  clock_gettime(CLOCK_MONOTONIC, &end);
  for (int pass = 0; pass < passes; ++pass) {
    end.tv_nsec += 10 * 1000 * 1000;
    if (end.tv_nsec >= 1000 * 1000 * 1000) {
      end.tv_nsec -= 1000 * 1000 * 1000;
      ++end.tv_sec;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &end, nullptr) ==
           EINTR) {
    }
  }
  return 0;
}
