// SPDX-License-Identifier: Apache-2.0
// Child processes of the tests: the end of one a helper started (an agent,
// a server), and what a shell command writes.
#ifndef ZORVEL_TESTING_CHILD_PROCESS_H_
#define ZORVEL_TESTING_CHILD_PROCESS_H_

#include <sys/types.h>

#include <chrono>
#include <string>

// AwaitOrKill waits up to `patience` for the child `pid` to end, then kills
// it (SIGKILL); either way the child is reaped when this returns.
void AwaitOrKill(pid_t pid,
                 std::chrono::milliseconds patience = std::chrono::seconds(5));

// CommandOutput runs `command` with /bin/sh and returns all it wrote on
// stdout ("" when it could not be started).
std::string CommandOutput(const std::string& command);

#endif  // ZORVEL_TESTING_CHILD_PROCESS_H_
