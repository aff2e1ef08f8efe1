// SPDX-License-Identifier: Apache-2.0
// The real probe against a real net-snmp agent: it polls the loopback
// interface four times and reports to the same agent, whose handler for the
// report's subtree records what it was given.
#include <string>
#include <vector>

#include "e2e/log_check.h"
#include "e2e/probe_fixture.h"
#include "testing/snmpd.h"

namespace {

const std::string kReport = std::string(Snmpd::kSubtree) + ".";

TEST_F(ProbeTest, RealAgentIsPolledAndGetsTheReport) {
  // Whether the agent accepts the SET or refuses it, its answer ends the
  // wait for the report.
  for (const char* set_error : {"", "not-writable"}) {
    SCOPED_TRACE(std::string("set_error: ") + set_error);
    Snmpd::Options options;
    options.read_community = kReadCommunity;
    options.write_community = kSetCommunity;
    options.set_error = set_error;
    Snmpd agent(options);
    ProbeTree& tree = NewTree();
    tree.WriteConfig(ConfigFor(agent.port()));
    tree.WriteTrigger();
    // ifIndex 1 is the loopback interface, which is up.
    const Link lo{agent.address(), "1"};
    const std::vector<std::string> args =
        ProbeArgs("Loop back", -3, 0, FourTimes(lo));

    ExpectQuietEnd(RunProbe(tree, args));

    if (*set_error == '\0') {
      EXPECT_EQ(
          agent.WaitForSets(3, std::chrono::seconds(5)),
          (std::vector<Snmpd::Set>{{kReport + "6.0", "string", "Loop back"},
                                   {kReport + "7.0", "integer", "-3"},
                                   {kReport + "8.0", "integer", "1"}}));
    }
    const std::string log = tree.ReadLog(-3).value_or("");
    const std::vector<std::string> lines = SplitLog(log);
    ASSERT_EQ(lines.size(), 14u) << log << agent.Log();
    const std::vector<std::string> expected = {
        "",
        CommandLineLine(MaskedCommandLine(args)),
        lines[2],  // the probe's own port, seen by no scripted agent here
        SnmpGetLine(1, "127.0.0.1", IfOperStatus(1)),
        SnmpRespLine(1, IfOperStatus(1), "1"),
        SnmpGetLine(2, "127.0.0.1", IfOperStatus(1)),
        SnmpRespLine(2, IfOperStatus(1), "1"),
        SnmpGetLine(3, "127.0.0.1", IfOperStatus(1)),
        SnmpRespLine(3, IfOperStatus(1), "1"),
        SnmpGetLine(4, "127.0.0.1", IfOperStatus(1)),
        SnmpRespLine(4, IfOperStatus(1), "1"),
        VerdictLine(4),
        SetSentLine(agent.port(), 1),
        SetResponseLine(agent.port()),
    };
    ExpectLogLines(log, expected);
    EXPECT_TRUE(IsCatalogueLine(lines[2])) << lines[2];
  }
}

}  // namespace
