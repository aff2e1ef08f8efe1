// SPDX-License-Identifier: Apache-2.0
#include "snmp/response_handler.h"

#include "base/failure.h"
#include "base/host.h"
#include "diag/debug_log.h"
#include "diag/log_lines.h"
#include "diag/time_stamp.h"
#include "inputs/number.h"
#include "manager/manager.h"
#include "snmp/link_poll.h"
#include "state/run.h"
#include "state/run_log.h"
#include "state/wait.h"

namespace {

void HandleSetAnswer(Run& run) {
  RunState& state = run.state;
  // Only the SET's own answer counts (from 127.0.0.1 at serverPort, with
  // request-id 1; none when the SET never left): a late GET answer, or a
  // stray one, would end the wait for a report that may never have arrived.
  // Others are dropped without a line.
  if (!run.snmpManager.answersLatestRequest()) return;
  if (state.debugOn && run.logAllowance.TakeSetResponseLine()) {
    AppendLog(run, Log::kNumbered,
              {SetResponseLine(TimeStamp(run.host), state.serverPort)});
  }
  state.setAnswered = true;
}

// Writes the answer's snmp_resp line (debug on), within what the log
// allowance still gives; `own` is true for the current GET's own answer.
void LogAnswer(Run& run, int32_t requestId, bool own) {
  RunState& state = run.state;
  SnmpManager& manager = run.snmpManager;
  if (state.debugOn &&
      run.logAllowance.TakeAnswerLine(requestId, state.requestId, own)) {
    AppendLog(run, Log::kNumbered,
              {SnmpRespLine(TimeStamp(run.host), requestId, manager.varName(0),
                            manager.varValue(0))});
  }
}

void HandleGetAnswer(Run& run, int32_t requestId, int16_t errorStatus) {
  RunState& state = run.state;
  SnmpManager& manager = run.snmpManager;
  // Without a variable it cannot answer a GET of one: dropped like any
  // malformed datagram.
  if (manager.varCount() == 0) return;
  // An agent's Report says why an attempt went unanswered (an unknown user,
  // a wrong digest ...): its counter is logged, and it never counts.
  if (manager.answerIsReport()) {
    LogAnswer(run, requestId, false);
    return;
  }
  if (errorStatus != 0) return;
  LinkRecord* link = state.Link(state.currentLink);
  if (link == nullptr) throw Failure("Subscript out of range");
  if (manager.varName(0) != ExpectedOid(link->ifIndex)) return;
  // Only the current GET's own answer counts (the manager's answer rule).
  // An earlier attempt's answer, or one with a request-id no GET carried,
  // stops after its line.
  const bool own = manager.answersLatestRequest();
  LogAnswer(run, requestId, own);
  if (!own) return;
  const std::optional<bool> up = NumericEqualsOne(manager.varValue(0));
  if (!up) throw Failure("Type mismatch");
  if (*up) link->status = 1;
  state.getAnswered = true;
}

}  // namespace

bool LateAnswerLogged(const Run& run, int32_t requestId) {
  const RunState& state = run.state;
  return state.debugOn && state.lastCommand != kSetCommandName &&
         run.logAllowance.AnswerLineLeft(requestId, state.requestId);
}

void snmpManager_Response(Run& run, int32_t requestId, int16_t errorStatus) {
  RunState& state = run.state;
  try {
    if (state.lastCommand == kSetCommandName) {
      HandleSetAnswer(run);
    } else {
      HandleGetAnswer(run, requestId, errorStatus);
    }
  } catch (const Failure& failure) {
    // Dropped with debug off, and while a report is already ending the run.
    if (!state.debugOn || run.endingRun) return;
    try {
      AppendLog(run, Log::kNumbered,
                {TaggedErrorLine(TimeStamp(run.host), "snmpManager_Response",
                                 failure.description())});
    } catch (const Failure& unlogged) {
      // Must not reach the procedure that is waiting for answers.
      run.host.AbortRun(unlogged.description());
    }
    run.endingRun = true;
    WaitMs(run, 500);
    run.host.EndRun();
  }
}
