// SPDX-License-Identifier: Apache-2.0
#include "inputs/read_cmd_line.h"

#include <string>
#include <vector>

#include "base/failure.h"
#include "base/host.h"
#include "diag/debug_log.h"
#include "diag/log_lines.h"
#include "diag/time_stamp.h"
#include "inputs/command_line.h"
#include "inputs/number.h"
#include "state/run.h"
#include "state/run_log.h"

namespace {

// Slot n of the twelve, counted from 1.
const std::string& Slot(const ArgSlots& slots, int n) {
  return slots[static_cast<size_t>(n - 1)];
}

int AgentSlot(int link) { return 2 * link + 3; }
int IfIndexSlot(int link) { return 2 * link + 4; }

bool Accepted(const ArgSlots& slots) {
  for (const std::string& slot : slots) {
    if (slot.empty()) return false;
  }
  for (int link = 1; link <= 4; ++link) {
    if (!IsNumeric(Slot(slots, IfIndexSlot(link)))) return false;
  }
  return true;
}

// ToAgentPort converts the port text of a link's agent `slot`. Throws
// Failure as the conversion does ("Type mismatch", "Overflow"); where the
// port text cannot be a number because the slot is an IPv6 address without
// brackets, or a bracketed address without its port, the description says
// so.
int32_t ToAgentPort(const AgentAddress& agent, const std::string& slot) {
  if (slot.front() != '[' && agent.portText.find(':') != std::string::npos) {
    throw Failure("Type mismatch: the agent \"" + slot +
                  "\" holds more than one \":\"; write an IPv6 address in "
                  "brackets, then \":\" and the port: [2001:db8::1]:161");
  }
  if (slot.front() == '[' && agent.host.empty() && agent.portText == slot) {
    throw Failure("Type mismatch: the agent \"" + slot +
                  "\" has no \"]:\" and port after its address: "
                  "[2001:db8::1]:161");
  }
  return ToInt32(agent.portText);
}

[[noreturn]] void EndOnArgumentError(Run& run, const std::string& text) {
  ReportAndEnd(
      run, Log::kUnnumbered,
      {ArgumentErrorLine(TimeStamp(run.host)), UntimedCommandLine(text)});
}

void StoreArguments(Run& run, const ArgSlots& slots, const std::string& text) {
  RunState& state = run.state;
  state.testName = Slot(slots, 1);
  state.testId = ToInt32(Slot(slots, 2));
  state.prevStatus = ToInt16(Slot(slots, 3));
  state.getCommunity = Slot(slots, 4);
  for (int link = 1; link <= 4; ++link) {
    state.Link(link)->ifIndex = ToInt32(Slot(slots, IfIndexSlot(link)));
  }
  if (state.debugOn) {
    AppendLog(run, Log::kNumbered,
              {EmptyLine(), CommandLineLine(TimeStamp(run.host), text)});
  }
  for (int link = 1; link <= 4; ++link) {
    const std::string& slot = Slot(slots, AgentSlot(link));
    const AgentAddress agent = SplitAgent(slot);
    LinkRecord& record = *state.Link(link);
    if (!agent.hasColon) {  // polled with no address: SnmpSend refuses it
      record.agentWithoutPort = slot;
      continue;
    }
    record.host = agent.host;
    record.port = ToAgentPort(agent, slot);
    record.status = 0;
  }
}

}  // namespace

void HideReadCommunity(Run& run) {
  run.logText = LogText(ReadCommunityForms(run.host.Arguments()));
}

void ReadCmdLine(Run& run) {
  const std::vector<std::string> args = run.host.Arguments();
  // The log shows the text with the read community masked (AppendLog), on
  // every path, even when the text is too long to be accepted.
  const std::string text = FormCommandLine(args);
  try {
    const ArgSlots slots = SplitArgs(text);
    if (!Accepted(slots)) {
      EndOnArgumentError(run, text);
    }
    StoreArguments(run, slots, text);
  } catch (const Failure& failure) {
    ReportAndEnd(
        run, Log::kNumbered,
        {ReadCmdLineErrorLine(TimeStamp(run.host), failure.description()),
         UntimedCommandLine(text)});
  }
}
