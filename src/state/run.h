// SPDX-License-Identifier: Apache-2.0
// Run: the one run of this process: its state and the platform it runs on.
//
// Every procedure of the run takes it by reference; the answer handler sees
// the very same instance. The run holds that handler too, so the waits that
// deliver answers need not know who handles them.
#ifndef ZORVEL_STATE_RUN_H_
#define ZORVEL_STATE_RUN_H_

#include <cstdint>
#include <string>
#include <vector>

#include "diag/log_allowance.h"
#include "diag/log_text.h"
#include "state/run_state.h"

class Host;
class SnmpManager;
class UserRegistry;
struct Run;
// Handles one answer the manager delivers: its request-id and error-status.
using AnswerHandler = void (*)(Run& run, int32_t requestId,
                               int16_t errorStatus);

struct Run {
  RunState state;
  Host& host;
  SnmpManager& snmpManager;
  AnswerHandler onAnswer;
  // The SNMPv3 users of Orvane.ini (Readini): owned by main, or a test.
  UserRegistry& v3Users;
  // An error report is ending the run. A failure met while its wait handles
  // answers is dropped: it opens no further report, so the run ends when
  // that wait ends, however many bad answers keep coming.
  bool endingRun = false;
  // The answer lines agents can still make the debug log write.
  LogAllowance logAllowance{};
  // How the debug log shows text from outside: made with the read
  // community's forms as RunTest starts, before any line is written.
  LogText logText{};
  // Where an error report that ends the run also puts the lines it logs
  // with debug on, as the log shows them, whether debug is on or not: so
  // zorveltest --check (run/check.h) can say in words why a run would end.
  // Null in a run.
  std::vector<std::string>* endLines = nullptr;
};

#endif  // ZORVEL_STATE_RUN_H_
