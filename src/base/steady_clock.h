// SPDX-License-Identifier: Apache-2.0
// SteadyClock: the one clock of a run that time bounds are measured on.
//
// The host owns it; the manager and the name lookups are handed the same
// instance, so a test's fake clock drives every time window, resend and wait.
#ifndef ZORVEL_BASE_STEADY_CLOCK_H_
#define ZORVEL_BASE_STEADY_CLOCK_H_

#include <condition_variable>
#include <cstdint>
#include <mutex>

class SteadyClock {
 public:
  virtual ~SteadyClock() = default;
  // Milliseconds of a steady clock (CLOCK_MONOTONIC in a real run): never
  // stepped by date or time changes. Safe to call from any thread.
  virtual int64_t SteadyMs() = 0;
  // WaitUntil waits on `changed`, releasing `lock` meanwhile as
  // std::condition_variable::wait_until does, until `changed` is notified
  // or this clock reads `deadline_ms`. It may also return sooner: callers
  // check what they wait for and read the clock again. REQUIRES: `lock`
  // holds the mutex that guards what `changed` is notified for. Safe to
  // call from any thread.
  virtual void WaitUntil(std::condition_variable& changed,
                         std::unique_lock<std::mutex>& lock,
                         int64_t deadline_ms) = 0;
};

#endif  // ZORVEL_BASE_STEADY_CLOCK_H_
