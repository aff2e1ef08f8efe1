// SPDX-License-Identifier: Apache-2.0
// The real probe over SNMPv3 and SNMPv2c against real agents: net-snmp's
// snmpd (two instances with their own engine IDs, each on 127.0.0.1 and
// ::1) and, as a second implementation, the pysnmp agent. A test moves to
// SNMPv3 by one SnmpV3User line in Orvane.ini and the user's name where the
// community was; to SNMPv2c by SnmpGetVersion=2c.
#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "e2e/log_check.h"
#include "e2e/probe_fixture.h"
#include "testing/pysnmp_v3_agent.h"
#include "testing/snmpd.h"
#include "testing/test_agent.h"

namespace {

using std::chrono::seconds;

// The usmStats counters a refusing agent names in its Report.
constexpr char kWrongDigests[] = "1.3.6.1.6.3.15.1.1.5.0";
constexpr char kUnknownUserNames[] = "1.3.6.1.6.3.15.1.1.3.0";
constexpr char kUnsupportedSecLevels[] = "1.3.6.1.6.3.15.1.1.1.0";

// The Orvane.ini line that defines `user`.
std::string UserLine(const Snmpd::User& user) {
  std::string line = "SnmpV3User." + user.name + "=";
  if (!user.auth.empty()) line += user.auth + " \"" + user.auth_pass + "\"";
  if (!user.priv.empty())
    line += " " + user.priv + " \"" + user.priv_pass + "\"";
  return line + "\r\n";
}

std::string ConfigWithUsers(const TestAgent& manager,
                            const std::vector<Snmpd::User>& users) {
  std::string config = ConfigFor(manager);
  for (const Snmpd::User& user : users) config += UserLine(user);
  return config;
}

// The probe's arguments with `user` where the community goes.
std::vector<std::string> V3Args(const std::string& name, int32_t testId,
                                const std::string& user,
                                const std::vector<Link>& links) {
  std::vector<std::string> args = ProbeArgs(name, testId, 0, links);
  args[3] = user;
  return args;
}

// The status each test reported to `manager`, by test number.
std::map<int32_t, int> StatusesSet(const TestAgent& manager) {
  std::map<int32_t, int> statuses;
  for (const TestAgent::Request& set : manager.requests()) {
    EXPECT_EQ(set.message.version, 0) << "the report goes as SNMPv1";
    EXPECT_EQ(set.message.pdu, kTagSetRequest);
    EXPECT_EQ(set.message.community, kSetCommunity);
    if (set.message.vars.size() != 3) {
      ADD_FAILURE() << "a SET without the three variables";
      continue;
    }
    statuses[std::stoi(set.message.vars[1].value)] =
        std::stoi(set.message.vars[2].value);
  }
  return statuses;
}

// The lines of `log` that say an agent's Report refused a GET, naming
// `counter`.
int ReportLines(const std::string& log, const std::string& counter) {
  int count = 0;
  for (const std::string& line : SplitLog(log)) {
    if (line.find(" <-- snmp_resp\t") != std::string::npos &&
        line.find("\t" + counter + "\t") != std::string::npos) {
      ++count;
    }
  }
  return count;
}

bool HasLine(const std::string& log, const std::string& expected) {
  const std::vector<std::string> lines = SplitLog(log);
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
    return LineMatches(l, expected);
  });
}

// The passphrases of `users`, none of which may be in any log.
std::vector<std::string> Passphrases(const std::vector<Snmpd::User>& users) {
  std::vector<std::string> passes;
  for (const Snmpd::User& user : users) {
    if (!user.auth_pass.empty()) passes.push_back(user.auth_pass);
    if (!user.priv_pass.empty()) passes.push_back(user.priv_pass);
  }
  return passes;
}

// Every AUTH x PRIV pair and noAuthNoPriv reads all four links up: two
// snmpd instances with different engine IDs, each asked on 127.0.0.1 and on
// ::1, so each run discovers four engines' endpoints. The runs go in
// batches so the machine's load stays modest.
TEST_F(ProbeTest, V3EveryAuthAndPrivReadsLinksUp) {
  const std::vector<Snmpd::User> users = EveryNetSnmpUser();
  Snmpd::Options options;
  options.users = users;
  options.listen = Snmpd::Listen::kBoth;
  options.engine_id = "80001f8804aabbcc01";
  Snmpd first(options);
  options.engine_id = "80001f8804aabbcc02";
  Snmpd second(options);
  TestAgent manager;
  ProbeTree& tree = NewTree();
  tree.WriteConfig(ConfigWithUsers(manager, users));
  tree.WriteTrigger();
  const std::vector<Link> links = {{first.address(), "1"},
                                   {first.address6(), "1"},
                                   {second.address(), "1"},
                                   {second.address6(), "1"}};
  constexpr size_t kBatch = 8;
  for (size_t from = 0; from < users.size(); from += kBatch) {
    std::vector<std::vector<std::string>> runs;
    for (size_t i = from; i < std::min(users.size(), from + kBatch); ++i) {
      runs.push_back(V3Args("v3 " + users[i].name, static_cast<int32_t>(i + 1),
                            users[i].name, links));
    }
    for (const ProbeResult& result : RunProbes(tree, runs)) {
      ExpectQuietEnd(result);
    }
  }
  ASSERT_TRUE(manager.WaitForRequests(users.size(), seconds(5)));
  const std::map<int32_t, int> statuses = StatusesSet(manager);
  for (size_t i = 0; i < users.size(); ++i) {
    SCOPED_TRACE(users[i].name);
    const int32_t testId = static_cast<int32_t>(i + 1);
    const std::string log = tree.ReadLog(testId).value_or("");
    EXPECT_TRUE(HasLine(log, VerdictLine(4))) << log;
    EXPECT_EQ(statuses.count(testId) ? statuses.at(testId) : -1, 1);
    // A run that works logs as a v1 run does: a GET and its answer per
    // link, nothing of discovery.
    EXPECT_EQ(ReportLines(log, "1.3.6.1.6.3.15.1.1.4.0"), 0) << log;
    EXPECT_TRUE(HasLine(log, SnmpRespLine(4, IfOperStatus(1), "1"))) << log;
  }
  ExpectNoCommunities(tree.Logs(), Passphrases(users));
}

// What the agent refuses leaves its link not up; the other three links, at
// a second agent that knows the user as Orvane.ini defines it, are up. The
// run reports noResp within its bounds: two unanswered attempts of more than
// 2 s and at most about 3 s each. Where snmpd sends a Report, the log names
// the counter; for a wrong privacy passphrase it sends nothing.
TEST_F(ProbeTest, V3RefusedUserLeavesLinkNotUp) {
  const Snmpd::User alice{"alice", "SHA", "alice auth pass", "AES",
                          "alice priv pass"};
  const Snmpd::User bob{"bob", "MD5", "bob auth pass", "", ""};
  const Snmpd::User carol{"carol", "SHA-256", "carol auth pass", "AES-256",
                          "carol priv pass"};
  struct Case {
    const char* what;
    Snmpd::User as_configured;  // in Orvane.ini and at the second agent
    const char* counter;        // the Report snmpd sends, if any
  };
  Snmpd::User wrong_auth = alice;
  wrong_auth.auth_pass = "not alice's pass";
  Snmpd::User wrong_priv = carol;
  wrong_priv.priv_pass = "not carol's priv";
  Snmpd::User unknown = alice;
  unknown.name = "nobody";
  Snmpd::User more_than_granted = bob;
  more_than_granted.priv = "DES";
  more_than_granted.priv_pass = "bob priv pass";
  const std::vector<Case> cases = {
      {"wrong auth passphrase", wrong_auth, kWrongDigests},
      {"wrong priv passphrase", wrong_priv, nullptr},
      {"unknown user", unknown, kUnknownUserNames},
      {"priv asked of an auth-only user", more_than_granted,
       kUnsupportedSecLevels},
  };
  Snmpd::Options refusing;
  refusing.users = {alice, bob, carol};
  refusing.engine_id = "80001f8804aabbcc11";
  Snmpd agent(refusing);
  Snmpd::Options accepting;
  accepting.engine_id = "80001f8804aabbcc12";
  std::vector<Snmpd::User> configured;
  for (const Case& c : cases) configured.push_back(c.as_configured);
  accepting.users = configured;
  Snmpd other(accepting);

  TestAgent manager;
  ProbeTree& tree = NewTree();
  tree.WriteConfig(ConfigWithUsers(manager, configured));
  tree.WriteTrigger();
  const Link refused{agent.address(), "1"};
  const Link good{other.address(), "1"};
  std::vector<std::vector<std::string>> runs;
  for (size_t i = 0; i < cases.size(); ++i) {
    runs.push_back(V3Args("refused", static_cast<int32_t>(i + 1),
                          cases[i].as_configured.name,
                          {refused, good, good, good}));
  }
  const std::vector<ProbeResult> results = RunProbes(tree, runs);
  ASSERT_TRUE(manager.WaitForRequests(cases.size(), seconds(5)));
  const std::map<int32_t, int> statuses = StatusesSet(manager);
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    const int32_t testId = static_cast<int32_t>(i + 1);
    ExpectQuietEnd(results[i]);
    EXPECT_GT(results[i].elapsed(), seconds(4));
    EXPECT_LT(results[i].elapsed(), seconds(9));
    EXPECT_EQ(statuses.count(testId) ? statuses.at(testId) : -1, 2);
    const std::string log = tree.ReadLog(testId).value_or("");
    EXPECT_TRUE(HasLine(log, VerdictLine(3))) << log;
    for (const char* counter :
         {kWrongDigests, kUnknownUserNames, kUnsupportedSecLevels}) {
      const bool named = cases[i].counter != nullptr &&
                         std::string(counter) == cases[i].counter;
      // One Report per attempt: the link is asked twice.
      EXPECT_EQ(ReportLines(log, counter), named ? 2 : 0) << counter << "\n"
                                                          << log;
    }
  }
  ExpectNoCommunities(tree.Logs(), Passphrases(configured));
}

// The pysnmp agent, an SNMPv3 implementation independent of net-snmp's, on
// IPv4 and IPv6: a few users read their links; a wrong passphrase leaves a
// link not up.
TEST_F(ProbeTest, V3PysnmpAgentReadsLinksUp) {
  if (!PysnmpV3Agent::Available()) {
    GTEST_SKIP() << "no pysnmp for /usr/bin/python3: install python3-pysnmp4";
  }
  const std::vector<Snmpd::User> users = {
      {"md5", "MD5", "md5 auth pass", "", ""},
      {"sha_des", "SHA", "sha auth pass", "DES", "sha priv pass"},
      {"sha224_aes", "SHA-224", "sha224 auth pass", "AES", "sha224 priv"},
      {"sha512_aes256", "SHA-512", "sha512 auth pass", "AES-256",
       "sha512 priv"},
      {"plain", "", "", "", ""},
  };
  PysnmpV3Agent::Options options;
  options.users = users;
  options.statuses = {{1, 1}, {2, 1}};
  options.engine_id = "80001f8804aabbcc21";
  PysnmpV3Agent v4(options);
  options.ipv6 = true;
  options.engine_id = "80001f8804aabbcc22";
  PysnmpV3Agent v6(options);
  TestAgent manager;
  ProbeTree& tree = NewTree();
  std::vector<Snmpd::User> configured = users;
  Snmpd::User wrong = users[3];
  wrong.name = "wrong";
  configured.push_back(wrong);
  tree.WriteConfig(ConfigWithUsers(manager, configured));
  tree.WriteTrigger();
  const std::vector<Link> links = {{v4.address(), "1"},
                                   {v4.address(), "2"},
                                   {v6.address(), "1"},
                                   {v6.address(), "2"}};
  std::vector<std::vector<std::string>> runs;
  for (size_t i = 0; i < users.size(); ++i) {
    runs.push_back(
        V3Args("pysnmp", static_cast<int32_t>(i + 1), users[i].name, links));
  }
  for (const ProbeResult& result : RunProbes(tree, runs)) {
    ExpectQuietEnd(result);
  }
  ASSERT_TRUE(manager.WaitForRequests(users.size(), seconds(5)));
  const std::map<int32_t, int> statuses = StatusesSet(manager);
  for (size_t i = 0; i < users.size(); ++i) {
    SCOPED_TRACE(users[i].name);
    const int32_t testId = static_cast<int32_t>(i + 1);
    EXPECT_EQ(statuses.count(testId) ? statuses.at(testId) : -1, 1);
    const std::string log = tree.ReadLog(testId).value_or("");
    EXPECT_TRUE(HasLine(log, VerdictLine(4))) << log;
  }
  ExpectNoCommunities(tree.Logs(), Passphrases(configured));
}

// SNMPv2c: snmpd takes the read community over SNMPv2c only (an SNMPv1
// GET with it goes unanswered), so an answer proves the GETs went as v2c. An
// unknown ifIndex (noSuchInstance) is not up; the status report still goes as
// SNMPv1.
TEST_F(ProbeTest, V2cLinksAgainstSnmpd) {
  Snmpd::Options options;
  options.read_community = "unused-v1";
  options.extra_config = std::string("com2sec v2only default ") +
                         kReadCommunity +
                         "\n"
                         "group v2group v2c v2only\n"
                         "view v2view included .1\n"
                         "access v2group \"\" v2c noauth exact v2view none "
                         "none\n";
  Snmpd agent(options);
  TestAgent manager;
  ProbeTree& tree = NewTreeFor(manager, Debug::kOn, "SnmpGetVersion=2c\r\n");
  const Link up{agent.address(), "1"};
  const Link unknown{agent.address(), "99"};
  const std::vector<std::string> args =
      ProbeArgs("v2c", 5, 0, {up, up, up, unknown});
  const ProbeResult result = RunProbe(tree, args);
  ExpectQuietEnd(result);
  ASSERT_TRUE(manager.WaitForRequests(1, seconds(5)));
  ExpectStatusSet(manager.requests()[0], kSetCommunity, "v2c", 5, 2);
  const std::string log = tree.ReadLog(5).value_or("");
  EXPECT_TRUE(HasLine(log, VerdictLine(3))) << log << agent.Log();
  EXPECT_TRUE(HasLine(log, SnmpRespLine(3, IfOperStatus(1), "1"))) << log;
}

}  // namespace
