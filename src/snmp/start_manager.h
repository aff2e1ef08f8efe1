// SPDX-License-Identifier: Apache-2.0
#ifndef ZORVEL_SNMP_START_MANAGER_H_
#define ZORVEL_SNMP_START_MANAGER_H_

struct Run;

// StartSnmpManager activates the SNMP manager on an ephemeral UDP port and
// waits 100 ms; with debug on it then logs the address and port it is bound
// to. On failure it logs (debug on), waits and ends the run.
void StartSnmpManager(Run& run);

#endif  // ZORVEL_SNMP_START_MANAGER_H_
