// SPDX-License-Identifier: Apache-2.0
// RunFixture: a whole run on a fake host and a fake network.
//
// Agents are scripted by port on 127.0.0.1; each answers the GETs sent to it
// as its script says. The manager's own agent (the status report) listens on
// kServerPort.
#ifndef ZORVEL_TESTING_RUN_FIXTURE_H_
#define ZORVEL_TESTING_RUN_FIXTURE_H_

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "codec/message.h"
#include "manager/manager.h"
#include "snmp/response_handler.h"
#include "state/run.h"
#include "testing/fake_host.h"
#include "testing/fake_socket.h"
#include "usm/user_registry.h"

struct AgentScript {
  std::string value = "1";     // ifOperStatus answered
  uint8_t type = kTagInteger;  // its type
  int32_t error_status = 0;
  std::string name;         // first name answered; empty: the one asked
  int delay_passes = 0;     // answer this many passes after the next
  int silent_attempts = 0;  // the first N GETs get no answer
  bool silent = false;      // no GET is ever answered
  int repeat_after = -1;    // when >= 0, the answer comes again later
};

class RunFixture : public ::testing::Test {
 protected:
  static constexpr uint16_t kServerPort = 1625;

  RunFixture();

  // Twelve arguments: name "T", test 7, `prev`, community "pub", links on
  // 127.0.0.1 ports 1601..1604 with interfaces 1..4.
  void SetArgs(int prev = 0);
  // Makes the trigger file exist.
  void DebugOn() { host.PutFile("zorveldebug.txt", ""); }

  // Runs RunTest to its end; true when the run ended early (EndRun).
  bool RunToEnd();

  // The numbered log of `testId`, and the unnumbered log, as lines without
  // their CR LF; a line missing its CR LF fails the test.
  std::vector<std::string> NumberedLog(int testId = 7) const;
  std::vector<std::string> UnnumberedLog() const;
  // The GETs sent, and the SET (at most one).
  std::vector<SnmpMessage> Gets() const;
  std::vector<SnmpMessage> Sets() const;

  FakeHost host;
  FakeSocket net;
  SnmpManager manager{net, host};
  UserRegistry users;
  ::Run run{{}, host, manager, snmpManager_Response, users};
  std::map<uint16_t, AgentScript> agents;  // by port; absent: silent
  bool set_answered_by_agent = true;       // the manager's agent answers
  int set_answer_again_after = -1;         // when >= 0, it answers again
  std::map<uint16_t, int> gets_seen;       // by port
};

// The lines of `content`, split at CR LF.
std::vector<std::string> LogLines(const std::string& content);

#endif  // ZORVEL_TESTING_RUN_FIXTURE_H_
