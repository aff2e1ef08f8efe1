// SPDX-License-Identifier: Apache-2.0
#include "snmp/link_poll.h"

#include "diag/error_report.h"
#include "diag/log_lines.h"
#include "diag/time_stamp.h"
#include "run/wait.h"

namespace {

constexpr int kAttempts = 2;

}  // namespace

std::string ExpectedOid(int32_t ifIndex) {
  return "1.3.6.1.2.1.2.2.1.8." + std::to_string(ifIndex);
}

void CheckLinkStatus(Run& run) {
  RunState& state = run.state;
  try {
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
      const int64_t deadline = AnswerDeadline(run);
      state.getAnswered = false;
      SnmpSend(run, deadline);
      WaitForAnswer(run, state.getAnswered, deadline);
      if (state.getAnswered) return;
    }
  } catch (const Failure& failure) {
    ReportTaggedAndEnd(run, "CheckLinkStatus", failure);
  }
}

int64_t LookupGiveUpMs(int64_t deadline) {
  return (deadline + 1) * 1000 - kAnswerRoomMs;
}

void SnmpSend(Run& run, int64_t deadline) {
  RunState& state = run.state;
  SnmpManager& manager = run.snmpManager;
  try {
    const LinkRecord* link = state.Link(state.currentLink);
    if (link == nullptr) throw Failure("Subscript out of range");
    manager.reset();
    manager.setRemoteHost(link->host);
    manager.setRemotePort(link->port);
    manager.setLookupDeadline(LookupGiveUpMs(deadline));
    manager.setProtocolVersion(1);
    manager.setCommunity(state.getCommunity);
    state.requestId += 1;
    manager.setRequestId(state.requestId);
    manager.setVarCount(1);
    manager.setVarName(0, ExpectedOid(link->ifIndex));
    if (state.debugOn) {
      AppendLog(run, Log::kNumbered,
                {SnmpGetLine(TimeStamp(run.host), state.requestId, link->host,
                             manager.varName(0))});
    }
    manager.sendGetRequest();
  } catch (const Failure& failure) {
    ReportTaggedAndEnd(run, "SnmpSend", failure);
  }
}
