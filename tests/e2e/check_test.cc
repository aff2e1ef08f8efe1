// SPDX-License-Identifier: Apache-2.0
// zorveltest --check, the real probe against real agents: snmpd (SNMPv1 and
// SNMPv3) and a scripted agent. Each link's verdict and reason are printed;
// with the trigger file present no log is created; no SET reaches the
// report's port; no community or passphrase is printed.
#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "e2e/probe_fixture.h"
#include "testing/snmpd.h"
#include "testing/test_agent.h"

namespace {

using std::chrono::milliseconds;

// Secrets of the agents and Orvane.ini below.
constexpr char kMonAuth[] = "kumquat walrus";
constexpr char kMonPriv[] = "quokka zither";
constexpr char kOtherAuth[] = "marmot yodel";
constexpr char kStrangerAuth[] = "ibex tuba";

bool HasLine(const std::string& out, const std::string& start) {
  size_t from = 0;
  while (from < out.size()) {
    const size_t end = out.find('\n', from);
    if (out.compare(from, start.size(), start) == 0) return true;
    if (end == std::string::npos) break;
    from = end + 1;
  }
  return false;
}

class ProbeCheckTest : public ProbeTest {
 protected:
  ProbeCheckTest() {
    Snmpd::Options first;
    first.read_community = kReadCommunity;
    first.users = {{"mon", "SHA-256", kMonAuth, "AES", kMonPriv}};
    first.engine_id = "80001f8804aabbcc31";
    agent_ = std::make_unique<Snmpd>(first);
    Snmpd::Options second;  // another community; mon with another passphrase
    second.users = {{"mon", "SHA-256", kOtherAuth, "AES", kMonPriv},
                    {"stranger", "SHA", kStrangerAuth, "", ""}};
    second.engine_id = "80001f8804aabbcc32";
    other_ = std::make_unique<Snmpd>(second);
    down_.SetReplies({{TestAgent::Value("2")}});
    tree_ = &NewTree();
    tree_->WriteConfig(ConfigFor(manager_) + "SnmpV3User.mon=SHA-256 \"" +
                       kMonAuth + "\" AES \"" + kMonPriv +
                       "\"\r\nSnmpV3User.stranger=SHA \"" + kStrangerAuth +
                       "\"\r\n");
    tree_->WriteTrigger();
  }

  // Runs --check with the twelve arguments of these links, the read
  // community `community`, and checks what every check leaves: nothing on
  // stderr, no secret on stdout, no log, no report.
  ProbeResult Check(const std::string& community,
                    const std::vector<Link>& links) {
    std::vector<std::string> args = ProbeArgs("Checked", 42, 0, links);
    args[3] = community;
    args.insert(args.begin(), "--check");
    ProbeResult result = RunProbe(*tree_, args);
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.err, "");
    for (const char* secret :
         {kReadCommunity, kSetCommunity, "kumquat", "walrus", "quokka",
          "zither", "marmot", "yodel", "ibex", "tuba"}) {
      EXPECT_EQ(result.out.find(secret), std::string::npos)
          << secret << " in:\n"
          << result.out;
    }
    const std::map<std::string, std::string> logs = tree_->Logs();
    EXPECT_EQ(logs.size(), 1u) << "a log was created";
    EXPECT_EQ(logs.count("zorveldebug.txt") ? logs.at("zorveldebug.txt") : "?",
              "");
    return result;
  }

  void ExpectLines(const ProbeResult& result,
                   const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
      EXPECT_TRUE(HasLine(result.out, line)) << line << " in:\n" << result.out;
    }
  }

  void TearDown() override {
    // A SET would have arrived at once; give a stray one time to show.
    EXPECT_FALSE(manager_.WaitForRequests(1, milliseconds(300)))
        << "a SET reached the report's port";
    ProbeTest::TearDown();
  }

  std::unique_ptr<Snmpd> agent_, other_;
  TestAgent down_, manager_;
  ProbeTree* tree_ = nullptr;
};

TEST_F(ProbeCheckTest, SaysWhyEachSnmpV1LinkIsUpOrNot) {
  const ProbeResult result = Check(kReadCommunity, {{agent_->address(), "1"},
                                                    {down_.address(), "1"},
                                                    {agent_->address(), "999"},
                                                    {other_->address(), "1"}});
  EXPECT_EQ(result.exit_status, 1);
  ExpectLines(
      result,
      {"check: reads and asks as a run would",
       "trigger file " + tree_->program_dir() +
           "/zorveldebug.txt: present: runs write debug logs (this "
           "check writes none)",
       "Orvane.ini: ", "ServerPort: " + std::to_string(manager_.port()),
       "SnmpAgentSetComm: set (not shown)",
       "SNMPv3 user mon: authPriv: SHA-256 by a passphrase, AES by a "
       "passphrase",
       "SNMPv3 user stranger: authNoPriv: SHA by a passphrase",
       "command line: accepted", "link 1: up: the agent answered 1 (up)",
       "link 2: GET 2: answered 2 (down)",
       "link 2: not up: the agent says the interface is down (2)",
       "link 3: not up: noSuchName: the agent has no interface 999",
       "link 4: GET 5: no answer", "link 4: GET 6: no answer",
       "link 4: not up: no answer in two attempts from an SNMPv1 agent: "
       "a wrong community, an access rule or a firewall look alike",
       "test status: 2 (noResp), 1 of 4 links up",
       "report: a run would report 2 (noResp) to 127.0.0.1:" +
           std::to_string(manager_.port())});
  EXPECT_EQ(down_.requests().size(), 1u);
}

TEST_F(ProbeCheckTest, SaysWhyEachSnmpV3LinkIsUpOrNot) {
  const std::string silent = "127.0.0.1:" + std::to_string(FreeUdpPort());
  const ProbeResult result = Check("mon", {{agent_->address(), "1"},
                                           {other_->address(), "1"},
                                           {silent, "1"},
                                           {agent_->address(), "1"}});
  EXPECT_EQ(result.exit_status, 1);
  ExpectLines(
      result,
      {"read community: the name of an SNMPv3 user of Orvane.ini (not shown)",
       "link 1: asked over SNMPv3 as the user the read community names: "
       "authPriv: SHA-256 by a passphrase, AES by a passphrase",
       "link 1: up: the agent answered 1 (up)",
       "link 2: GET 2: a Report usmStatsWrongDigests (1.3.6.1.6.3.15.1.1.5.0)",
       "link 2: not up: Report usmStatsWrongDigests: the authentication "
       "passphrase or protocol differs from the agent's",
       "link 3: not up: no answer in two attempts over SNMPv3", "link 4: up",
       "test status: 2 (noResp), 2 of 4 links up"});
}

TEST_F(ProbeCheckTest, SaysWhenTheAgentHasNoSuchUser) {
  const ProbeResult result = Check("stranger", {{agent_->address(), "1"},
                                                {other_->address(), "1"},
                                                {other_->address(), "1"},
                                                {other_->address(), "1"}});
  EXPECT_EQ(result.exit_status, 1);
  ExpectLines(
      result,
      {"link 1: not up: Report usmStatsUnknownUserNames: the agent has "
       "no user of that name",
       "link 1: check: the user's name, in Orvane.ini and among the "
       "agent's users",
       "link 2: up", "link 4: up", "test status: 2 (noResp), 3 of 4 links up"});
}

// Alone, it says what Orvane.ini gives, and exits 0 when all is read.
TEST_F(ProbeCheckTest, AloneSaysWhatOrvaneIniGives) {
  ProbeResult result = RunProbe(*tree_, {"--check"});
  EXPECT_EQ(result.exit_status, 0) << result.out;
  EXPECT_TRUE(HasLine(result.out, "Orvane.ini: " +
                                      tree_->program_dir().substr(
                                          0, tree_->program_dir().size() - 8) +
                                      "/Orvane.ini: found"))
      << result.out;
  tree_->WriteConfig("ServerPort=1700\r\nSnmpV3User.mon=SHA yak7\r\n");
  result = RunProbe(*tree_, {"--check"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_TRUE(HasLine(result.out,
                      "line 2 refused: SNMPv3 user refused: "
                      "authentication passphrase shorter than 8 "
                      "characters"))
      << result.out;
  EXPECT_EQ(result.out.find("yak7"), std::string::npos) << result.out;
}

}  // namespace
