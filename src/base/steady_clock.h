// SPDX-License-Identifier: Apache-2.0
// SteadyClock: the one clock of a run that time bounds are measured on.
//
// The host owns it; the manager and the name lookups are handed the same
// instance, so a test's fake clock drives every time window, resend and wait.
#ifndef ZORVEL_BASE_STEADY_CLOCK_H_
#define ZORVEL_BASE_STEADY_CLOCK_H_

#include <cstdint>

class SteadyClock {
 public:
  virtual ~SteadyClock() = default;
  // Milliseconds of a steady clock (CLOCK_MONOTONIC in a real run): never
  // stepped by date or time changes. Safe to call from any thread.
  virtual int64_t SteadyMs() = 0;
};

#endif  // ZORVEL_BASE_STEADY_CLOCK_H_
