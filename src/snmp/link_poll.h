// SPDX-License-Identifier: Apache-2.0
// The link poll: one link's ifOperStatus, asked at most twice.
#ifndef ZORVEL_SNMP_LINK_POLL_H_
#define ZORVEL_SNMP_LINK_POLL_H_

#include <cstdint>
#include <string>

struct Run;

// ExpectedOid is ifOperStatus of interface `ifIndex`:
// "1.3.6.1.2.1.2.2.1.8." followed by the index in decimal.
std::string ExpectedOid(int32_t ifIndex);

// CheckLinkStatus polls the current link: up to two attempts, each a GET and
// a wait of more than 2 and at most about 3 seconds for an acceptable
// answer. Afterwards the link's status is 1 when an answer said "up". A GET
// no answer can come to (SnmpSend returns false) ends the poll at once. On
// failure it logs (debug on), waits and ends the run.
void CheckLinkStatus(Run& run);

// How much of an attempt a name lookup leaves for the agent's answer at
// least: the send waits for the link's address until this long before the
// attempt ends, never longer.
inline constexpr int64_t kAnswerRoomMs = 500;

// LookupGiveUpMs is when an attempt whose wait ends after the steady whole
// second `deadline` (AnswerDeadline) stops waiting for its link's address:
// kAnswerRoomMs before the end of that second, in steady milliseconds.
int64_t LookupGiveUpMs(int64_t deadline);

// SnmpSend composes and sends one GET of the current link's ifOperStatus
// with the next request number, for the attempt whose wait ends after the
// steady whole second `deadline`: a link named by a name not yet looked up
// waits for its address until LookupGiveUpMs(deadline) at the latest. On
// failure (no current link, an address the manager refuses) it logs (debug
// on), waits and ends the run. Returns false when no answer can come, so
// the link is not up and its poll ends: when the read community names an
// SNMPv3 user whose Orvane.ini line was refused (no GET composed; the log
// says so once per run), when that user has authentication and the crypto
// library cannot be loaded (no GET composed; stderr, and the log with debug
// on, say which library and why, once per run), or when the lookup of the
// link's name could not run (SnmpManager::lookupCannotRun; the log says so
// right after the GET's snmp_get line). A GET the network loses returns
// true: its wait runs.
bool SnmpSend(Run& run, int64_t deadline);

#endif  // ZORVEL_SNMP_LINK_POLL_H_
