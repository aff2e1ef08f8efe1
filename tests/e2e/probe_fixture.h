// SPDX-License-Identifier: Apache-2.0
// ProbeTest: the fixture of the end-to-end tests. It makes temporary trees
// holding a copy of the real probe, writes their configuration, composes the
// twelve arguments, and at the end of every test checks that no log file of
// any of its trees shows a community in clear.
#ifndef ZORVEL_E2E_PROBE_FIXTURE_H_
#define ZORVEL_E2E_PROBE_FIXTURE_H_

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "gtest/gtest.h"
#include "testing/probe_runner.h"
#include "testing/test_agent.h"

// Communities distinctive enough to be found anywhere in a log.
inline constexpr char kReadCommunity[] = "r3adC0mm";
inline constexpr char kSetCommunity[] = "s3tC0mm";

// The ifOperStatus name the probe asks for an interface.
std::string IfOperStatus(int32_t ifIndex);
// UpAnswer is the bytes of a GetResponse with community kReadCommunity and
// `request_id`, saying interface `ifIndex` is up (1).
std::string UpAnswer(int32_t request_id, int32_t ifIndex);

// A link as given on the command line: the agent and the interface index.
struct Link {
  std::string agent;  // "host:port"
  std::string ifIndex;
};

// FourTimes is the four links of a command line that asks `link` each time.
std::vector<Link> FourTimes(const Link& link);

// ProbeArgs is the twelve arguments: name, number, previous status, the read
// community kReadCommunity, then each link's agent and interface index.
std::vector<std::string> ProbeArgs(const std::string& name, int32_t testId,
                                   int prevStatus,
                                   const std::vector<Link>& links);

// MaskedCommandLine is the command-line text the probe logs for `args`:
// joined by spaces, an argument holding a blank in double quotes, and
// kReadCommunity as "****".
std::string MaskedCommandLine(const std::vector<std::string>& args);

// ConfigFor is an Orvane.ini that sends the status report to `manager` with
// the community kSetCommunity.
std::string ConfigFor(const TestAgent& manager);
// ConfigFor(port) does the same for the agent on 127.0.0.1 at `server_port`.
std::string ConfigFor(uint16_t server_port);

// Shows a variable readably in failed expectations.
inline void PrintTo(const VarBind& var, std::ostream* out) {
  *out << "{" << var.oid << ", tag " << static_cast<int>(var.type) << ", \""
       << var.value << "\"}";
}

// ExpectGets checks that `agent` received exactly GETs of ifOperStatus of
// `ifIndex` with the request-ids `ids`, each with the read community and all
// from the same UDP port, and returns that port (0 when there were none).
uint16_t ExpectGets(const TestAgent& agent, const std::vector<int32_t>& ids,
                    int32_t ifIndex);

// ExpectStatusSet checks that `request` is the status report: SetRequest,
// request-id 1, `community`, and the test's name, number and status.
void ExpectStatusSet(const TestAgent::Request& request,
                     const std::string& community, const std::string& name,
                     int32_t testId, int status);

// ExpectStderrLine checks the end of a run by a failure that no log could
// record: one line on stderr, exit status 1, nothing on stdout, no
// community anywhere in it.
void ExpectStderrLine(const ProbeResult& result);

// ProbeBinary is the probe the tests copy into their trees: the one named by
// the environment variable ZORVELTEST_BINARY when it is set and not empty
// (the installed package's, for the autopkgtest), else the one just built.
std::string ProbeBinary();

class ProbeTest : public ::testing::Test {
 protected:
  void TearDown() override;

  // NewTree makes one more tree with a fresh copy of the probe
  // (ProbeBinary).
  ProbeTree& NewTree();
  // Whether a tree's trigger file is there: the debug logs are written.
  enum class Debug { kOff, kOn };
  // NewTreeFor makes one more tree (NewTree) whose Orvane.ini sends the
  // status report to `manager` (ConfigFor) and then holds `more_ini`, with
  // the trigger file when `debug` is kOn.
  ProbeTree& NewTreeFor(const TestAgent& manager, Debug debug,
                        std::string_view more_ini = "");

 private:
  std::vector<std::unique_ptr<ProbeTree>> trees_;
};

#endif  // ZORVEL_E2E_PROBE_FIXTURE_H_
