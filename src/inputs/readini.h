// SPDX-License-Identifier: Apache-2.0
#ifndef ZORVEL_INPUTS_READINI_H_
#define ZORVEL_INPUTS_READINI_H_

#include <cstddef>

#include "run/run.h"

// The configuration file is read whole; a larger one is refused.
constexpr size_t kMaxConfigBytes = 1 << 20;

// Readini sets serverPort and setCommunity: first the defaults (1625 and
// the built-in community), then "ServerPort" and "SnmpAgentSetComm" from
// the manager's configuration file "Orvane.ini" in the folder above the
// program's seven-character folder, when that is a regular file. It never
// ends the run: on failure (a bad ServerPort, an unreadable or non-text
// file) it logs (debug on) and returns with the values assigned so far.
void Readini(Run& run);

#endif  // ZORVEL_INPUTS_READINI_H_
