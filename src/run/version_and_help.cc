// SPDX-License-Identifier: Apache-2.0
#include "run/version_and_help.h"

#include <string>
#include <vector>

#include "base/host.h"

namespace {

constexpr char kVersion[] = "zorveltest " ZORVEL_VERSION "\n";

constexpr char kUsage[] =
    "Usage: zorveltest TEST-NAME TEST-NUMBER PREVIOUS-STATUS COMMUNITY\n"
    "         AGENT1 IFINDEX1 AGENT2 IFINDEX2 AGENT3 IFINDEX3 AGENT4 IFINDEX4\n"
    "       zorveltest --check [TEST-NAME ... IFINDEX4]\n"
    "       zorveltest --version | --help\n"
    "\n"
    "Asks each AGENT (HOST:PORT, or [IPV6-ADDRESS]:PORT) for the ifOperStatus\n"
    "of interface IFINDEX, with the read COMMUNITY or as the SNMPv3 user of\n"
    "that name in Orvane.ini, and reports the test's status (1 up, 2 noResp,\n"
    "4 down) to the management product when it differs from PREVIOUS-STATUS\n"
    "(0: always). It prints nothing; with the trigger file zorveldebug.txt\n"
    "beside the probe it writes debug logs there.\n"
    "\n"
    "--check prints what a run would read in Orvane.ini (its refused lines\n"
    "by number) and whether it would log; with the twelve arguments, it then\n"
    "asks each link as a run would and says why each is up or not, and what\n"
    "a run would report. It reports nothing and writes no log. Exit status:\n"
    "0 all well, 1 a problem found, 2 the check could not run.\n"
    "See man zorveltest.\n";

}  // namespace

bool AnswerVersionOrHelp(Host& host) {
  const std::vector<std::string> arguments = host.Arguments();
  if (arguments.size() != 1) return false;
  if (arguments[0] == "--version") {
    host.WriteStdout(kVersion);
  } else if (arguments[0] == "--help") {
    host.WriteStdout(kUsage);
  } else {
    return false;
  }
  return true;
}
