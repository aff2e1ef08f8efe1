// SPDX-License-Identifier: Apache-2.0
// SnmpV3User lines as editors and operators spell them, with the real probe
// against snmpd: a user line indented with a TAB, opened by a byte-order
// mark, typed in other letters' case, below a line that stops the reading,
// or cut in two. Each either asks as the user over SNMPv3 or sends nothing
// at all; none sends the user's name as an SNMPv1 or SNMPv2c community.
#include <string>
#include <vector>

#include "e2e/log_check.h"
#include "e2e/probe_fixture.h"
#include "testing/child_process.h"
#include "testing/snmpd.h"
#include "testing/test_agent.h"

namespace {

using std::chrono::seconds;

const Snmpd::User kMonitor{"monitor", "SHA-256", "auth pass phrase", "AES",
                           "priv pass phrase"};
// Known to snmpd without privacy: a line whose privacy part wrapped onto the
// next line asks as this user can.
const Snmpd::User kWrapped{"wrapped", "SHA-256", "auth pass phrase", "", ""};

// snmpd's snmpInPkts.0 and snmpInBadCommunityNames.0: every datagram it
// took in, and the SNMPv1 and SNMPv2c ones whose community it does not
// know, such as a user's name sent as one.
constexpr char kInPkts[] = "1.3.6.1.2.1.11.1.0";
constexpr char kInBadCommunityNames[] = "1.3.6.1.2.1.11.4.0";

struct Counters {
  long in = 0;
  long bad_communities = 0;
};

// Reads both counters with one GET (itself one datagram in).
Counters Read(const Snmpd& agent) {
  const std::string out =
      CommandOutput("snmpget -v1 -c public -r0 -t2 -Oqv " + agent.address() +
                    " " + kInPkts + " " + kInBadCommunityNames);
  Counters counters;
  const size_t line_end = out.find('\n');
  if (line_end == std::string::npos) {
    ADD_FAILURE() << "snmpget read no counters: " << out;
    return counters;
  }
  counters.in = std::stol(out.substr(0, line_end));
  counters.bad_communities = std::stol(out.substr(line_end + 1));
  return counters;
}

struct Spelling {
  const char* why;
  std::string community;  // the user's name as the read community
  std::string opening;    // Orvane.ini before the report's two keys
  std::string closing;    // Orvane.ini after them, from line 4
  int status;             // reported: 1 all links up, 4 none
  bool sent;              // SNMPv3 datagrams reached the agent
  // The trigger file's lines, after the stamp.
  std::vector<std::string> shared_log;
  // The numbered log's line that says why nothing was sent, after the stamp.
  std::string unsent_line;
};

const std::string kMonitorLine =
    "SnmpV3User.monitor=SHA-256 \"auth pass phrase\" AES \"priv pass "
    "phrase\"\r\n";
const char kRefusedLine[] =
    " (SnmpSend) the read community names an SNMPv3 user that Orvane.ini "
    "refused: no GET sent, links not up";

const Spelling kSpellings[] = {
    {"indented with a TAB",
     "monitor",
     "",
     "\t" + kMonitorLine,
     1,
     true,
     {},
     ""},
    {"a byte-order mark opens the file",
     "monitor",
     "\xEF\xBB\xBF" + kMonitorLine,
     "",
     1,
     true,
     {},
     ""},
    {"the key in lower case",
     "monitor",
     "",
     "snmpv3user.monitor=SHA-256 \"auth pass phrase\" AES \"priv pass "
     "phrase\"\r\n",
     1,
     true,
     {},
     ""},
    {"the whole key in capitals: the user MONITOR is not monitor",
     "monitor",
     "",
     "SNMPV3USER.MONITOR=SHA-256 \"auth pass phrase\" AES \"priv pass "
     "phrase\"\r\n",
     4,
     false,
     {},
     " (SnmpSend) the read community names an SNMPv3 user of Orvane.ini in "
     "another letter case: no GET sent, links not up"},
    {"below a bad ServerPort",
     "monitor",
     "",
     "ServerPort=16x5\r\n" + kMonitorLine,
     4,
     false,
     {" (Readini) Type mismatch",
      " (Readini) line 5: SNMPv3 user refused: not read, as the reading "
      "stopped at line 4"},
     kRefusedLine},
    {"below a NUL byte",
     "monitor",
     "",
     std::string("; a\0b\r\n", 7) + kMonitorLine,
     4,
     false,
     {" (Readini) Not a text file: a line holds a NUL byte",
      " (Readini) line 5: SNMPv3 user refused: not read, as the reading "
      "stopped at line 4"},
     kRefusedLine},
    {"the privacy part wrapped onto the next line",
     "wrapped",
     "",
     "SnmpV3User.wrapped=SHA-256 \"auth pass phrase\"\r\n  AES \"priv pass "
     "phrase\"\r\n",
     1,
     true,
     {" (Readini) line 5: stray line without \"=\" below an SNMPv3 user line "
      "(the end of that line?): line skipped"},
     ""},
};

TEST_F(ProbeTest, V3UserLineSpellingsNeverSendTheNameAsACommunity) {
  Snmpd::Options options;
  options.users = {kMonitor, kWrapped};
  Snmpd agent(options);
  TestAgent manager;
  int32_t testId = 0;
  for (const Spelling& row : kSpellings) {
    SCOPED_TRACE(row.why);
    ++testId;
    ProbeTree& tree = NewTree();
    tree.WriteConfig(row.opening + ConfigFor(manager) + row.closing);
    tree.WriteTrigger();
    std::vector<std::string> args =
        ProbeArgs("spelt", testId, 0, FourTimes({agent.address(), "1"}));
    args[3] = row.community;

    const Counters before = Read(agent);
    const ProbeResult result = RunProbe(tree, args);
    const Counters after = Read(agent);

    ExpectQuietEnd(result);
    EXPECT_EQ(after.bad_communities, before.bad_communities)
        << "a GET with the user's name as community";
    const long probe_datagrams = after.in - before.in - 1;
    if (row.sent) {
      EXPECT_GT(probe_datagrams, 0);
    } else {
      EXPECT_EQ(probe_datagrams, 0);
    }
    ASSERT_TRUE(
        manager.WaitForRequests(static_cast<size_t>(testId), seconds(5)));
    ExpectStatusSet(manager.requests().back(), kSetCommunity, "spelt", testId,
                    row.status);

    std::vector<std::string> shared;
    for (const std::string& line :
         SplitLog(tree.ReadUnnumberedLog().value_or(""))) {
      shared.push_back(line.substr(std::min<size_t>(23, line.size())));
    }
    EXPECT_EQ(shared, row.shared_log);
    const std::vector<std::string> log =
        SplitLog(tree.ReadLog(testId).value_or(""));
    int unsent = 0, gets = 0;
    for (const std::string& line : log) {
      EXPECT_TRUE(IsCatalogueLine(line)) << line;
      if (!row.unsent_line.empty() &&
          LineMatches(line, kStamp + row.unsent_line)) {
        ++unsent;
      }
      if (line.find(" --> snmp_get\t") != std::string::npos) ++gets;
    }
    EXPECT_EQ(unsent, row.unsent_line.empty() ? 0 : 1);
    EXPECT_EQ(gets, row.sent ? 4 : 0);
    ExpectNoCommunities(tree.Logs(), {"auth pass phrase", "priv pass phrase"});
    EXPECT_EQ(result.err, "");
  }
}

}  // namespace
