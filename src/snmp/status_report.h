// SPDX-License-Identifier: Apache-2.0
#ifndef ZORVEL_SNMP_STATUS_REPORT_H_
#define ZORVEL_SNMP_STATUS_REPORT_H_

#include <cstdint>

struct Run;

// SnmpSetCmd reports `status` with one SET, request number 1, to the
// manager's agent on 127.0.0.1:serverPort: test name (OCTET STRING), test
// number and status (INTEGER) under 1.3.6.1.4.1.2156.1.19.1.2. It returns
// at once with setAnswered false; from then on every answer counts as the
// SET's. On failure it logs (debug on), waits and ends the run.
void SnmpSetCmd(Run& run, int16_t status);

#endif  // ZORVEL_SNMP_STATUS_REPORT_H_
