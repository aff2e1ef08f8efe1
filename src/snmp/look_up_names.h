// SPDX-License-Identifier: Apache-2.0
// The early lookup of the run's agent names.
#ifndef ZORVEL_SNMP_LOOK_UP_NAMES_H_
#define ZORVEL_SNMP_LOOK_UP_NAMES_H_

struct Run;

// LookUpAgentNames asks the SNMP manager to start looking up every distinct
// link host now, in link order, so that the lookups run during the start
// wait and the links before theirs. Addresses need no lookup and are
// skipped by the manager. Never fails: a lookup that cannot start now is
// asked again when its link sends.
void LookUpAgentNames(Run& run);

#endif  // ZORVEL_SNMP_LOOK_UP_NAMES_H_
