// SPDX-License-Identifier: Apache-2.0
#include "snmp/status_report.h"

#include <string>

#include "base/failure.h"
#include "diag/log_lines.h"
#include "diag/time_stamp.h"
#include "manager/manager.h"
#include "state/run.h"
#include "state/run_log.h"

namespace {

constexpr const char* kTestNameOid = "1.3.6.1.4.1.2156.1.19.1.2.6.0";
constexpr const char* kTestIdOid = "1.3.6.1.4.1.2156.1.19.1.2.7.0";
constexpr const char* kStatusOid = "1.3.6.1.4.1.2156.1.19.1.2.8.0";

void PutVariable(SnmpManager& manager, int32_t index, const char* oid,
                 const std::string& value, int32_t type) {
  manager.setVarName(index, oid);
  manager.setVarValue(index, value);
  manager.setVarType(index, type);
}

}  // namespace

void SnmpSetCmd(Run& run, int16_t status) {
  RunState& state = run.state;
  SnmpManager& manager = run.snmpManager;
  try {
    manager.reset();
    manager.setRemoteHost("127.0.0.1");
    manager.setRemotePort(state.serverPort);
    manager.setProtocolVersion(1);
    manager.setCommunity(state.setCommunity);
    manager.setRequestId(1);
    manager.setVarCount(3);
    PutVariable(manager, 0, kTestNameOid, state.testName,
                SnmpManager::kTypeOctetString);
    PutVariable(manager, 1, kTestIdOid, std::to_string(state.testId),
                SnmpManager::kTypeInteger);
    PutVariable(manager, 2, kStatusOid, std::to_string(status),
                SnmpManager::kTypeInteger);
    state.setAnswered = false;
    state.lastCommand = kSetCommandName;
    manager.sendSetRequest();
    if (state.debugOn) {
      AppendLog(run, Log::kNumbered,
                {SetSentLine(TimeStamp(run.host), state.serverPort, status)});
    }
  } catch (const Failure& failure) {
    ReportTaggedAndEnd(run, "SnmpSetCmd", failure);
  }
}
