// SPDX-License-Identifier: Apache-2.0
// The link poll: one link's ifOperStatus, asked at most twice.
#ifndef ZORVEL_SNMP_LINK_POLL_H_
#define ZORVEL_SNMP_LINK_POLL_H_

#include <cstdint>
#include <string>

#include "run/run.h"

// ExpectedOid is ifOperStatus of interface `ifIndex`:
// "1.3.6.1.2.1.2.2.1.8." followed by the index in decimal.
std::string ExpectedOid(int32_t ifIndex);

// CheckLinkStatus polls the current link: up to two attempts, each a GET and
// a wait of more than 2 and at most about 3 seconds for an acceptable
// answer. Afterwards the link's status is 1 when an answer said "up". On
// failure it logs (debug on), waits and ends the run.
void CheckLinkStatus(Run& run);

// SnmpSend composes and sends one GET of the current link's ifOperStatus
// with the next request number. On failure (no current link, an address
// the manager refuses) it logs (debug on), waits and ends the run.
void SnmpSend(Run& run);

#endif  // ZORVEL_SNMP_LINK_POLL_H_
