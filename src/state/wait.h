// SPDX-License-Identifier: Apache-2.0
// The paced waits: the only place where the SNMP manager's answers reach the
// run.
#ifndef ZORVEL_STATE_WAIT_H_
#define ZORVEL_STATE_WAIT_H_

#include <cstdint>

struct Run;

// WaitMs waits ms milliseconds, truncated to a multiple of 10 (no wait below
// 10 ms, negatives included), in passes: each pauses 10 ms, then hands the
// answers the manager has received to the run's answer handler, one at a
// time, until none is left or the wait's time is up. So it lasts about ms
// whatever arrives, and makes ms / 10 passes when handling takes no time.
// It may be entered again from inside a handler.
void WaitMs(Run& run, int16_t ms);

// The deadline of a wait for an answer: the steady clock's current whole
// second plus 2. A steady clock, so a date or time change neither stretches
// nor cuts the wait.
int64_t AnswerDeadline(Run& run);

// Repeats WaitMs 20 until `answered` is true or the steady whole second is
// later than `deadline`. The test follows each wait, so at least one runs:
// an unanswered wait lasts more than 2 and at most about 3 seconds.
void WaitForAnswer(Run& run, const bool& answered, int64_t deadline);

#endif  // ZORVEL_STATE_WAIT_H_
