// SPDX-License-Identifier: Apache-2.0
#include "snmp/start_manager.h"

#include "base/failure.h"
#include "diag/error_report.h"
#include "diag/log_lines.h"
#include "diag/time_stamp.h"
#include "manager/manager.h"
#include "run/run.h"
#include "run/wait.h"

void StartSnmpManager(Run& run) {
  SnmpManager& manager = run.snmpManager;
  try {
    manager.setStartupSetting(0);
    manager.setLocalHost("");
    manager.setAcceptOtherAddress(run.state.acceptOtherAddress);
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
