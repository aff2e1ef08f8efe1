// SPDX-License-Identifier: Apache-2.0
// The start of the run's SNMP manager: the early lookup of the agents'
// names, then the manager's socket.
#ifndef ZORVEL_SNMP_START_MANAGER_H_
#define ZORVEL_SNMP_START_MANAGER_H_

struct Run;

// LookUpAgentNames asks the SNMP manager to start looking up every distinct
// link host now, in link order, so that the lookups run during the start
// wait and the links before theirs. Addresses need no lookup and are
// skipped by the manager. Never fails: a lookup that cannot start now is
// asked again when its link sends.
void LookUpAgentNames(Run& run);

// StartSnmpManager activates the SNMP manager on an ephemeral UDP port and
// waits 100 ms; with debug on it then logs the address and port it is bound
// to. On failure it logs (debug on), waits and ends the run.
void StartSnmpManager(Run& run);

#endif  // ZORVEL_SNMP_START_MANAGER_H_
