// SPDX-License-Identifier: Apache-2.0
#include "run/check.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "base/failure.h"
#include "base/host.h"
#include "diag/log_text.h"
#include "inputs/command_line.h"
#include "inputs/number.h"
#include "inputs/read_cmd_line.h"
#include "inputs/readini.h"
#include "manager/manager.h"
#include "run/check_config.h"
#include "run/check_host.h"
#include "run/check_socket.h"
#include "run/link_account.h"
#include "run/test_run.h"
#include "snmp/link_poll.h"
#include "snmp/response_handler.h"
#include "snmp/start_manager.h"
#include "state/run.h"
#include "usm/user_registry.h"

namespace {

constexpr LogText::Kind kField = LogText::Kind::kField;

// A run whose answer handler takes notes before the run's own handles the
// answer.
struct CheckRun : Run {
  CheckNotes* notes = nullptr;
};

// The check's answer handler: notes the answer as the manager classified
// it, for the link being polled, then hands it to the run's own handler.
void NoteAnswer(Run& run, int32_t requestId, int16_t errorStatus) {
  CheckNotes& notes = *static_cast<CheckRun&>(run).notes;
  ++notes.handed;
  if (LinkNotes* link = notes.Current()) {
    if (link->answers.size() < LinkNotes::kKept) {
      const SnmpManager& manager = run.snmpManager;
      AnswerNote note;
      note.get = run.state.requestId;
      note.requestId = requestId;
      note.errorStatus = errorStatus;
      note.report = manager.answerIsReport();
      note.counts = manager.answersLatestRequest();
      note.varCount = manager.varCount();
      if (note.varCount > 0) {
        note.name = manager.varName(0);
        note.value = manager.varValue(0);
      }
      link->answers.push_back(std::move(note));
    } else {
      ++link->answersNotKept;
    }
  }
  snmpManager_Response(run, requestId, errorStatus);
}

void Print(Host& host, const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += '\n';
  }
  host.WriteStdout(text);
}

// A log line without the time stamp in front of it, if it has one
// ("2026-12-16 14:50:00.125").
std::string WithoutStamp(const std::string& line) {
  constexpr size_t kStamp = 23;
  const auto digit = [&line](size_t i) {
    return std::isdigit(static_cast<unsigned char>(line[i])) != 0;
  };
  if (line.size() < kStamp || !digit(0) || !digit(3) || line[4] != '-' ||
      line[19] != '.' || !digit(22)) {
    return line;
  }
  const size_t text = line.find_first_not_of(' ', kStamp);
  return text == std::string::npos ? "" : line.substr(text);
}

constexpr const char* kSlotNames[kArgSlots] = {
    "NAME",   "NUMBER", "PREVIOUS", "COMMUNITY", "AGENT1", "IF1",
    "AGENT2", "IF2",    "AGENT3",   "IF3",       "AGENT4", "IF4"};

std::string Argument(int slot) {
  return Cat(
      {"argument ", std::to_string(slot), " (", kSlotNames[slot - 1], ")"});
}

// Which arguments a refused command line holds wrong, found with the
// run's own splitting and number rules. Slot 4, the community, is never
// shown; other slots show through `text`, which masks it.
std::vector<std::string> WhatIsWrong(const std::vector<std::string>& arguments,
                                     const LogText& text) {
  std::vector<std::string> lines;
  if (arguments.size() != kArgSlots) {
    lines.push_back(Cat({"command line: ", std::to_string(arguments.size()),
                         " arguments after --check; a run takes twelve"}));
  }
  const ArgSlots slots = SplitSlots(FormCommandLine(arguments));
  for (int slot = 1; slot <= kArgSlots; ++slot) {
    const std::string& value = slots[static_cast<size_t>(slot - 1)];
    const bool index = slot >= 6 && slot % 2 == 0;
    const bool number = index || slot == 2 || slot == 3;
    std::string_view fault;
    int32_t converted = 0;
    if (value.empty()) {
      fault = "is empty";
    } else if (number) {
      const NumberError error =
          ConvertToInteger(value, slot == 3 ? 16 : 32, &converted);
      if (error == NumberError::kNotNumeric) fault = "is not a number";
      if (error == NumberError::kOverflow) {
        fault = slot == 3 ? "is beyond 16 bits" : "is beyond 32 bits";
      }
    } else if (slot >= 5) {
      const AgentAddress agent = SplitAgent(value);
      if (!agent.hasColon) {
        fault =
            "has no \":\" and port: a run ends when its link's turn "
            "comes";
      } else if (ConvertToInteger(agent.portText, 32, &converted) !=
                 NumberError::kNone) {
        fault = "has no port a run can read after its host";
      }
    }
    if (fault.empty()) continue;
    const bool shown = slot != 4 && !value.empty();
    lines.push_back(Cat({"command line: ", Argument(slot), shown ? ", " : "",
                         shown ? text.Show(value, kField) : "",
                         shown ? "," : "", " ", fault}));
  }
  return lines;
}

// The lines of a command line a run refuses: the reason as the run logs
// it, which argument is wrong, and the command line as the run reads it.
std::vector<std::string> RefusedCommandLine(
    const std::vector<std::string>& endLines,
    const std::vector<std::string>& arguments, const LogText& text) {
  std::vector<std::string> lines;
  for (const std::string& line : endLines) {
    const std::string shown = WithoutStamp(line);
    if (shown.starts_with("CommandLine = ")) {
      lines.push_back(
          Cat({"command line: a run reads it as: ",
               std::string_view(shown).substr(sizeof "CommandLine = " - 1)}));
    } else {
      lines.push_back(Cat({"command line: refused: ", shown}));
    }
  }
  for (std::string& line : WhatIsWrong(arguments, text)) {
    lines.push_back(std::move(line));
  }
  lines.push_back("a run ends here: no link is asked, nothing is reported");
  return lines;
}

std::string StatusWords(int16_t status) {
  switch (status) {
    case 0:
      return "0 (none: always report)";
    case kStatusUp:
      return "1 (up)";
    case kStatusNoResp:
      return "2 (noResp)";
    case kStatusDown:
      return "4 (down)";
    default:
      return Cat({std::to_string(status), " (no status: never report)"});
  }
}

AskedAs HowAsked(Run& run) {
  const std::string& community = run.state.getCommunity;
  if (run.v3Users.Find(community) != nullptr) return AskedAs::kV3;
  switch (run.v3Users.Knows(community)) {
    case UserRegistry::Known::kRefused:
      return AskedAs::kRefusedUser;
    case UserRegistry::Known::kOtherCase:
      return AskedAs::kOtherCaseUser;
    default:
      break;
  }
  return run.state.getVersion == GetVersion::kV2c ? AskedAs::kV2c
                                                  : AskedAs::kV1;
}

std::vector<std::string> AcceptedCommandLine(Run& run) {
  const RunState& state = run.state;
  std::vector<std::string> lines = {
      "command line: accepted",
      Cat({"test: ", run.logText.Show(state.testName, kField), ", number ",
           std::to_string(state.testId), ", previous status ",
           StatusWords(state.prevStatus)})};
  switch (HowAsked(run)) {
    case AskedAs::kV1:
    case AskedAs::kV2c:
      lines.push_back(
          "read community: set (not shown), no SNMPv3 user's "
          "name");
      break;
    case AskedAs::kV3:
      lines.push_back(
          "read community: the name of an SNMPv3 user of "
          "Orvane.ini (not shown)");
      break;
    case AskedAs::kRefusedUser:
      lines.push_back(
          "read community: the name of an SNMPv3 user that "
          "Orvane.ini refused (not shown)");
      break;
    case AskedAs::kOtherCaseUser:
      lines.push_back(
          "read community: the name of an SNMPv3 user of Orvane.ini in "
          "another letter case (not shown)");
      break;
  }
  // As LookUpAgentNames asks them: each name once, in link order.
  std::string names;
  std::vector<std::string> seen;
  for (const LinkRecord& link : state.links) {
    if (!IsHostName(link.host)) continue;
    if (std::find(seen.begin(), seen.end(), link.host) != seen.end()) continue;
    seen.push_back(link.host);
    if (!names.empty()) names += ", ";
    names += run.logText.Show(link.host, kField);
  }
  lines.push_back(names.empty()
                      ? "names: none to look up"
                      : Cat({"names: looked up as the run starts: ", names}));
  return lines;
}

// The facts of link `number` after its poll.
LinkFacts FactsOf(Run& run, int number, const ArgSlots& slots,
                  LinkNotes notes) {
  LinkFacts facts;
  LinkRecord& link = *run.state.Link(number);
  facts.number = number;
  facts.agent = slots[static_cast<size_t>(2 * number + 2)];
  facts.ifIndex = link.ifIndex;
  facts.askedAs = HowAsked(run);
  if (const UsmUser* user = run.v3Users.Find(run.state.getCommunity)) {
    facts.userWords = UserWords(*user);
    facts.localizedKey = user->auth_key_given() == KeyForm::kLocalized ||
                         user->priv_key_given() == KeyForm::kLocalized;
  }
  facts.acceptOtherAddress = run.state.acceptOtherAddress;
  facts.up = link.status == 1;
  facts.notes = std::move(notes);
  return facts;
}

std::vector<std::string> EndedLines(const std::vector<std::string>& endLines,
                                    std::string_view after) {
  std::vector<std::string> lines;
  for (const std::string& line : endLines) {
    lines.push_back(Cat({"a run ends here: ", WithoutStamp(line)}));
  }
  lines.push_back(Cat({"a run ends here: ", after}));
  return lines;
}

std::vector<std::string> VerdictLines(const RunState& state, int upCount) {
  const int16_t status = StatusFromUpCount(upCount);
  std::vector<std::string> lines = {
      Cat({"test status: ", StatusWords(status), ", ", std::to_string(upCount),
           " of 4 links up"})};
  if (ShouldReport(state.prevStatus, status)) {
    lines.push_back(Cat(
        {"report: a run would report ", StatusWords(status), " to 127.0.0.1:",
         std::to_string(state.serverPort), ", the previous status being ",
         StatusWords(state.prevStatus), "; this check sends nothing"}));
  } else if (state.prevStatus == status) {
    lines.push_back(
        "report: a run would not report: the previous status is "
        "the same");
  } else {
    lines.push_back(
        "report: a run would not report: only a previous status "
        "of 0, 1, 2 or 4 is ever reported over");
  }
  return lines;
}

// The run on the arguments after --check, up to its verdict; true when all
// four links read up.
bool CheckTestRun(CheckHost& host, DatagramSocket& socket) {
  CheckNotes notes;
  WatchingSocket watching(socket, notes);
  SnmpManager manager(watching, host);
  UserRegistry users;
  std::vector<std::string> endLines;
  CheckRun run{{{}, host, manager, NoteAnswer, users}, &notes};
  run.endLines = &endLines;
  RunState& state = run.state;
  const std::vector<std::string> arguments = host.Arguments();
  const ArgSlots slots = SplitSlots(FormCommandLine(arguments));

  HideReadCommunity(run);
  state.debugOn = false;  // whatever the trigger file says
  Readini(run);
  try {
    ReadCmdLine(run);
  } catch (const RunWouldEnd&) {
    Print(host, RefusedCommandLine(endLines, arguments, run.logText));
    return false;
  }
  Print(host, AcceptedCommandLine(run));
  LookUpAgentNames(run);
  try {
    StartSnmpManager(run);
  } catch (const RunWouldEnd&) {
    Print(host, EndedLines(endLines, "no link is asked, nothing is reported"));
    return false;
  }
  int upCount = 0;
  for (state.currentLink = 1; state.currentLink <= 4; ++state.currentLink) {
    const int number = state.currentLink;
    const int32_t before = state.requestId;
    notes.current = number;
    bool ended = false;
    try {
      CheckLinkStatus(run);
    } catch (const RunWouldEnd&) {
      ended = true;
    }
    notes.current = 0;
    LinkNotes& link = notes.links[static_cast<size_t>(number - 1)];
    for (int32_t id = before + 1; id <= state.requestId; ++id) {
      link.gets.push_back(id);
    }
    LinkFacts facts = FactsOf(run, number, slots, link);
    if (ended) {
      for (const std::string& line : endLines) {
        facts.endedBy.push_back(WithoutStamp(line));
      }
    }
    Print(host, DescribeLink(facts, run.logText));
    if (ended) {
      Print(host, {number < 4 ? "a run ends here: the links after it are not "
                                "asked, nothing is reported"
                              : "a run ends here: nothing is reported"});
      return false;
    }
    upCount += state.Link(number)->status;
  }
  Print(host, VerdictLines(state, upCount));
  return upCount == 4;
}

}  // namespace

int RunCheck(Host& host, DatagramSocket& socket) {
  CheckHost check_host(host);
  try {
    host.ForbidDumps();  // before any secret is read
    const std::vector<std::string> arguments = check_host.Arguments();
    // The read community's forms are hidden from every line, as in the log.
    const LogText text(arguments.empty() ? std::vector<std::string>()
                                         : ReadCommunityForms(arguments));
    Print(host, {"check: reads and asks as a run would; reports nothing and "
                 "writes no file"});
    Print(host, CheckDebugLog(check_host, text));
    const ConfigCheck config = CheckConfig(check_host, text);
    Print(host, config.lines);
    if (arguments.empty()) return config.faulty ? kCheckFound : kCheckPassed;
    try {
      return CheckTestRun(check_host, socket) ? kCheckPassed : kCheckFound;
    } catch (const RunWouldAbort& abort) {
      Print(host, {Cat({"a run ends here, with exit status 1: ",
                        text.Show(abort.description, kField)})});
      return kCheckFound;
    }
  } catch (const Failure& failure) {
    try {
      host.WriteStdout(
          Cat({"check: cannot check: ", failure.description(), "\n"}));
    } catch (const Failure&) {
    }
    return kCheckFailed;
  }
}
