// SPDX-License-Identifier: Apache-2.0
// PysnmpV3Agent: the pysnmp agent (tests/agents/pysnmp_agent.py --v3) as a
// child process, an SNMPv3 agent independent of net-snmp's, for end-to-end
// tests beside Snmpd (testing/snmpd.h). It serves ifOperStatus.IFINDEX for
// the interfaces given to the users given, each at the level its protocols
// set; any other variable is noSuchInstance:
//
//   PysnmpV3Agent::Options options;
//   options.users = {{"alice", "SHA-512", "alicepass", "AES-256", "privpass"}};
//   options.statuses = {{1, 1}, {2, 2}};
//   options.engine_id = "80001f8804aabbccee";
//   PysnmpV3Agent agent(options);
//   SnmpgetV3(options.users[0], agent.address(), "1.3.6.1.2.1.2.2.1.8.2")
//       -> "1.3.6.1.2.1.2.2.1.8.2 = INTEGER: 2"
//
// Unlike snmpd, it sends no Report for a level the user does not have or a
// wrong privacy passphrase: such a GET goes unanswered. It needs Debian's
// /usr/bin/python3 with python3-pysnmp4; Available() says whether it is
// there. The constructor throws std::runtime_error when the agent does not
// start or tell its port within 10 s; the destructor closes its stdin, which
// ends it, and kills it by its process id after 5 s.
#ifndef ZORVEL_TESTING_PYSNMP_V3_AGENT_H_
#define ZORVEL_TESTING_PYSNMP_V3_AGENT_H_

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "testing/snmpd.h"

class PysnmpV3Agent {
 public:
  struct Options {
    std::vector<Snmpd::User> users;
    std::map<int, int> statuses;  // ifIndex -> ifOperStatus
    std::string engine_id;        // hex; empty: pysnmp's own
    bool ipv6 = false;            // on ::1 instead of 127.0.0.1
  };

  // True when /usr/bin/python3 can import pysnmp.
  static bool Available();

  explicit PysnmpV3Agent(Options options);
  ~PysnmpV3Agent();
  PysnmpV3Agent(const PysnmpV3Agent&) = delete;
  PysnmpV3Agent& operator=(const PysnmpV3Agent&) = delete;

  uint16_t port() const { return port_; }
  // "127.0.0.1:<port>" or "[::1]:<port>", as link arguments of the probe.
  std::string address() const;
  // "udp6:[::1]:<port>" or "127.0.0.1:<port>", as snmpget takes it.
  std::string snmpget_address() const;
  // Its engine ID in lower-case hex, as it told.
  const std::string& engine_id() const { return engine_id_; }

 private:
  // Closes its stdin and waits for it to end (5 s, then SIGKILL).
  void Stop();

  Options options_;
  pid_t pid_ = -1;
  int stdin_ = -1;
  uint16_t port_ = 0;
  std::string engine_id_;
};

#endif  // ZORVEL_TESTING_PYSNMP_V3_AGENT_H_
