// SPDX-License-Identifier: Apache-2.0
#ifndef ZORVEL_INPUTS_READINI_H_
#define ZORVEL_INPUTS_READINI_H_

#include <cstddef>

struct Run;


// The configuration file is read whole; a larger one is refused.
constexpr size_t kMaxConfigBytes = 1 << 20;

// Readini sets serverPort, setCommunity, getVersion and v3Users: first the
// defaults (1625, the built-in community, SNMPv1, no users), then what the
// manager's configuration file "Orvane.ini" says (ApplyIni, ini_config.h)
// in the folder above the program's seven-character folder, when that is a
// regular file. The file's bytes are wiped once read: passphrases live on
// only in the users. It never ends the run: on failure (a bad ServerPort,
// SnmpGetVersion or user line, an unreadable or non-text file) it logs
// (debug on) and returns with the values assigned so far.
void Readini(Run& run);

#endif  // ZORVEL_INPUTS_READINI_H_
