// SPDX-License-Identifier: Apache-2.0
#ifndef ZORVEL_INPUTS_READ_CMD_LINE_H_
#define ZORVEL_INPUTS_READ_CMD_LINE_H_

#include "run/run.h"

// ReadCmdLine splits the twelve arguments, checks and converts them into the
// run state and, with debug on, logs the command line with the read
// community masked. It returns only when every argument was accepted;
// otherwise it logs (debug on), waits and ends the run before any traffic.
void ReadCmdLine(Run& run);

#endif  // ZORVEL_INPUTS_READ_CMD_LINE_H_
