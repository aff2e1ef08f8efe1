// SPDX-License-Identifier: Apache-2.0
#ifndef ZORVEL_INPUTS_READ_CMD_LINE_H_
#define ZORVEL_INPUTS_READ_CMD_LINE_H_

struct Run;

// HideReadCommunity works out the read community's forms (ReadCommunityForms:
// as the command line holds it and as given) from the arguments, and makes
// run.logText hide them. RunTest calls it first, so every line of the run,
// a configuration file problem's included, hides them. Never fails.
void HideReadCommunity(Run& run);

// ReadCmdLine splits the twelve arguments, checks and converts them into the
// run state and, with debug on, logs the command line with the read
// community masked. It returns only when every argument was accepted;
// otherwise it logs (debug on), waits and ends the run before any traffic.
void ReadCmdLine(Run& run);

#endif  // ZORVEL_INPUTS_READ_CMD_LINE_H_
