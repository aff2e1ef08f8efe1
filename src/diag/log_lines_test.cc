// SPDX-License-Identifier: Apache-2.0
#include "diag/log_lines.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each line whole, with the community "core" in every text from outside:
// the fields an agent or an argument could forge keep to their field.
TEST(LogLines, OutsideTextKeepsToItsField) {
  const LogText text({"core"});
  struct Case {
    LogLine line;
    const char* shown;
  };
  const Case kCases[] = {
      {SnmpRespLine("S", 3, "1.3.6.1.2.1.2.2.1.8.3", "up\tcore\r\nS Test"),
       "S <-- snmp_resp\t3\t1.3.6.1.2.1.2.2.1.8.3\tup\\x09****\\x0D\\x0AS "
       "Test"},
      {SnmpGetLine("S", 1, "core-sw1\t9", "1.3.6.1.2.1.2.2.1.8.7"),
       "S --> snmp_get\t1\t****-sw1\\x099\t****\t1.3.6.1.2.1.2.2.1.8.7"},
      {CommandLineLine("S", "\"a\tcore\r\n\" 7 0 core core-sw1:161 1"),
       "S CommandLine = \"a\t****\\x0D\\x0A\" 7 0 **** ****-sw1:161 1"},
      {UntimedCommandLine("T 7 0 core"), "CommandLine = T 7 0 ****"},
      {TaggedErrorLine("S", "SnmpSend",
                       "cannot resolve \"core-sw1\t\": Name unknown"),
       "S (SnmpSend) cannot resolve \"****-sw1\\x09\": Name unknown"},
      {LookupCannotRunLine("S", "core-sw1\r\n", "no thread: x\tcore"),
       "S (SnmpSend) the lookup of \"****-sw1\\x0D\\x0A\" could not run (no "
       "thread: x\\x09****): GET not sent, link not up"},
      {ReadCmdLineErrorLine("S", "Overflow\x1B[2J"), "SOverflow\\x1B[2J"},
      {ErrorDescriptionLine("bind core\n"), "bind ****\\x0A"},
      {ManagerStartedLine("S", "0.0.0.0", 49152),
       "S SNMP Manager Started, IP=0.0.0.0, Port=49152"},
      {EmptyLine(), ""},
      {VerdictLine("S", 2), "S Test is noResp (one or more links is down)"},
      {SetSentLine("S", 1625, 4),
       "S Set Command Sent to 127.0.0.1:1625\tStatus = 4"},
      {SetResponseLine("S", 1625), "S Set Response from 127.0.0.1:1625"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.line.Show(text), c.shown);
  }
}

// An agent's value is cut to its room, the cut marked in the same line.
TEST(LogLines, LongValueIsCutInItsLine) {
  const std::string value(60000, 'v');
  const std::string shown =
      SnmpRespLine("S", 3, "1.3.6", value).Show(LogText({"pub"}));
  EXPECT_EQ(shown, "S <-- snmp_resp\t3\t1.3.6\t" + value.substr(0, 1024) +
                       "[cut: 60000 bytes]");
}

}  // namespace
