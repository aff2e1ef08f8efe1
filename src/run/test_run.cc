// SPDX-License-Identifier: Apache-2.0
#include "run/test_run.h"

#include "base/host.h"
#include "diag/debug_log.h"
#include "diag/log_lines.h"
#include "diag/time_stamp.h"
#include "inputs/read_cmd_line.h"
#include "inputs/readini.h"
#include "run/version_and_help.h"
#include "snmp/link_poll.h"
#include "snmp/start_manager.h"
#include "snmp/status_report.h"
#include "state/run.h"
#include "state/run_log.h"
#include "state/wait.h"

int16_t StatusFromUpCount(int upCount) {
  if (upCount == 4) return kStatusUp;
  if (upCount == 0) return kStatusDown;
  return kStatusNoResp;
}

bool ShouldReport(int16_t prevStatus, int16_t newStatus) {
  switch (prevStatus) {
    case 0:
      return true;
    case kStatusUp:
    case kStatusNoResp:
    case kStatusDown:
      return prevStatus != newStatus;
    default:
      return false;
  }
}

void RunTest(Run& run) {
  if (AnswerVersionOrHelp(run.host)) run.host.EndRun();
  RunState& state = run.state;
  run.host.ForbidDumps();  // before any secret is read
  HideReadCommunity(run);
  state.debugOn = TriggerFileExists(run.host);
  Readini(run);
  ReadCmdLine(run);
  LookUpAgentNames(run);
  StartSnmpManager(run);

  int upCount = 0;
  for (state.currentLink = 1; state.currentLink <= 4; ++state.currentLink) {
    CheckLinkStatus(run);
    upCount += state.Link(state.currentLink)->status;
  }
  if (state.debugOn) {
    AppendLog(run, Log::kNumbered, {VerdictLine(TimeStamp(run.host), upCount)});
  }

  // setAnswered is what the last wait below waits for: true while no
  // report is out. SnmpSetCmd clears it when the report leaves, and the
  // report's answer sets it again.
  state.setAnswered = true;
  const int16_t newStatus = StatusFromUpCount(upCount);
  if (ShouldReport(state.prevStatus, newStatus)) SnmpSetCmd(run, newStatus);
  WaitForAnswer(run, state.setAnswered, AnswerDeadline(run));
  if (state.debugOn) WaitMs(run, 500);
}
