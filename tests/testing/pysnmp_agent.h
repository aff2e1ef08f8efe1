// SPDX-License-Identifier: Apache-2.0
// PysnmpAgent: an agent script from tests/agents/ (pysnmp 4.4, Debian's
// python3-pysnmp4) run by Debian's own interpreter as a child process on
// 127.0.0.1, with what it printed. The script prints "PORT <port>" first;
// "SET <oid> <type> <value>" and "ANSWER <hex>" lines are kept too. The
// agent ends when this object goes away (its stdin closes; SIGKILL after
// 5 s).
#ifndef ZORVEL_TESTING_PYSNMP_AGENT_H_
#define ZORVEL_TESTING_PYSNMP_AGENT_H_

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Debian's own interpreter: python3-pysnmp4 installs for it alone.
inline constexpr char kPysnmpPython[] = "/usr/bin/python3";

// HavePysnmp says whether that interpreter runs the agent scripts
// (tests/agents/pysnmp_agent.py --check imports what they need).
bool HavePysnmp();

class PysnmpAgent {
 public:
  using Clock = std::chrono::steady_clock;
  struct Set {
    std::string oid, type, value;
    Clock::time_point arrived;
  };

  // Starts tests/agents/`script` with `args`; fails the test (ADD_FAILURE)
  // when it cannot start or tells no port within 10 s.
  PysnmpAgent(const std::string& script, const std::vector<std::string>& args);
  ~PysnmpAgent();
  PysnmpAgent(const PysnmpAgent&) = delete;
  PysnmpAgent& operator=(const PysnmpAgent&) = delete;

  uint16_t port() const;
  std::string address() const { return "127.0.0.1:" + std::to_string(port()); }
  std::vector<Set> sets() const;
  // Every answer the agent sent, in hex as pyasn1 wrote it.
  std::vector<std::string> answers() const;

 private:
  void Read(int fd);
  void Take(const std::string& line, Clock::time_point now);

  pid_t pid_ = -1;
  int stdin_ = -1;
  std::thread reader_;
  mutable std::mutex mutex_;
  uint16_t port_ = 0;
  std::vector<Set> sets_;
  std::vector<std::string> answers_;
};

#endif  // ZORVEL_TESTING_PYSNMP_AGENT_H_
