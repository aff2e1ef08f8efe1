// SPDX-License-Identifier: Apache-2.0
#include "snmp/start_manager.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/failure.h"
#include "diag/log_lines.h"
#include "diag/time_stamp.h"
#include "manager/manager.h"
#include "snmp/response_handler.h"
#include "state/run.h"
#include "state/run_log.h"
#include "state/wait.h"

void StartSnmpManager(Run& run) {
  SnmpManager& manager = run.snmpManager;
  try {
    manager.setStartupSetting(0);
    manager.setLocalHost("");
    manager.setAcceptOtherAddress(run.state.acceptOtherAddress);
    manager.setLateAnswerMatters(
        [&run](int32_t requestId) { return LateAnswerLogged(run, requestId); });
    manager.activate();
    WaitMs(run, 100);
    if (run.state.debugOn) {
      const std::string address = manager.localHost();
      const int32_t port = manager.localPort();
      AppendLog(run, Log::kNumbered,
                {ManagerStartedLine(TimeStamp(run.host), address, port)});
    }
  } catch (const Failure& failure) {
    ReportAndEnd(run, Log::kNumbered,
                 {ManagerFailedLine(TimeStamp(run.host)),
                  ErrorDescriptionLine(failure.description())});
  }
}

void LookUpAgentNames(Run& run) {
  std::vector<std::string> asked;
  for (const LinkRecord& link : run.state.links) {
    if (std::find(asked.begin(), asked.end(), link.host) != asked.end()) {
      continue;
    }
    asked.push_back(link.host);
    run.snmpManager.lookUpEarly(link.host);
  }
}
