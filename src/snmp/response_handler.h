// SPDX-License-Identifier: Apache-2.0
#ifndef ZORVEL_SNMP_RESPONSE_HANDLER_H_
#define ZORVEL_SNMP_RESPONSE_HANDLER_H_

#include <cstdint>

struct Run;

// snmpManager_Response handles one answer, inside WaitMs. Once the status
// report has been sent, only the report's own answer counts (setAnswered);
// any other is dropped. Before that, an answer counts for the current link
// only when its error-status is 0, its first name is the link's
// ifOperStatus, and the manager found it answers the latest request, the
// current GET (SnmpManager::answersLatestRequest); a value of 1 marks
// the link up, and any counted answer ends the link's attempt
// (getAnswered). An answer that passes the first two tests is logged even
// when it does not count, and so is an SNMPv3 Report (its first variable
// names the agent's counter that says why a GET was refused), which never
// counts.
//
// On failure (a value that is not a number, no current link, a log write)
// it logs, waits and ends the run with debug on; with debug off the answer
// is dropped and the run goes on.
void snmpManager_Response(Run& run, int32_t requestId, int16_t errorStatus);

// LateAnswerLogged is whether snmpManager_Response may still write a line
// for an answer carrying `requestId` to a GET whose attempt has ended (such
// an answer never counts): only with debug on, before the status report is
// sent, and while the log allowance has a line left for that id.
bool LateAnswerLogged(const Run& run, int32_t requestId);

#endif  // ZORVEL_SNMP_RESPONSE_HANDLER_H_
