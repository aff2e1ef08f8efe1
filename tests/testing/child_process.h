// SPDX-License-Identifier: Apache-2.0
// The end of a child process a test helper started (an agent, a server).
#ifndef ZORVEL_TESTING_CHILD_PROCESS_H_
#define ZORVEL_TESTING_CHILD_PROCESS_H_

#include <sys/types.h>

#include <chrono>

// AwaitOrKill waits up to `patience` for the child `pid` to end, then kills
// it (SIGKILL); either way the child is reaped when this returns.
void AwaitOrKill(pid_t pid,
                 std::chrono::milliseconds patience = std::chrono::seconds(5));

#endif  // ZORVEL_TESTING_CHILD_PROCESS_H_
