// SPDX-License-Identifier: Apache-2.0
#include "inputs/read_cmd_line.h"

#include <string>
#include <vector>

#include "diag/debug_log.h"
#include "diag/error_report.h"
#include "diag/log_lines.h"
#include "diag/time_stamp.h"
#include "inputs/command_line.h"
#include "inputs/number.h"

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

[[noreturn]] void EndOnArgumentError(Run& run, const std::string& masked) {
  ReportAndEnd(
      run, Log::kUnnumbered,
      {ArgumentErrorLine(TimeStamp(run.host)), UntimedCommandLine(masked)});
}

void StoreArguments(Run& run, const ArgSlots& slots,
                    const std::string& masked) {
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
              {"", CommandLineLine(TimeStamp(run.host), masked)});
  }
  for (int link = 1; link <= 4; ++link) {
    const AgentAddress agent = SplitAgent(Slot(slots, AgentSlot(link)));
    if (!agent.hasColon) continue;  // polled with no address: it fails
    LinkRecord& record = *state.Link(link);
    record.host = agent.host;
    record.port = ToInt32(agent.portText);
    record.status = 0;
  }
}

// The command-line text with the read community masked in both its forms:
// as slot 4 holds it and as the fourth argument was given. They differ when
// it was written with double quotes (se""cret, or an unclosed my"pw), and
// neither may reach a log.
std::string MaskedText(const std::string& text, const ArgSlots& slots,
                       const std::vector<std::string>& args) {
  std::string masked = MaskCommunity(text, Slot(slots, 4));
  if (args.size() >= 4) masked = MaskCommunity(masked, args[3]);
  return masked;
}

}  // namespace

void ReadCmdLine(Run& run) {
  const std::vector<std::string> args = run.host.Arguments();
  const std::string text = FormCommandLine(args);
  // The read community is masked on every path, even when the text is too
  // long to be accepted.
  const ArgSlots slots = SplitSlots(text);
  const std::string masked = MaskedText(text, slots, args);
  try {
    CheckCommandLineLength(text);
    if (!Accepted(slots)) {
      EndOnArgumentError(run, masked);
    }
    StoreArguments(run, slots, masked);
  } catch (const Failure& failure) {
    ReportAndEnd(
        run, Log::kNumbered,
        {ReadCmdLineErrorLine(TimeStamp(run.host), failure.description()),
         UntimedCommandLine(masked)});
  }
}
