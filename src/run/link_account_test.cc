// SPDX-License-Identifier: Apache-2.0
// DescribeLink from notes alone: the verdicts the fake network cannot
// easily script (SNMPv3 Reports, SNMPv2c and SNMPv3 silence, what dropped
// datagrams say) and the endpoints' text.
#include "run/link_account.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "diag/log_text.h"
#include "testing/fake_socket.h"

namespace {

constexpr const char* kAgent = "127.0.0.1:161";

// Baseline for the tests: a link that is not up, with two GETs sent to one endpoint and nothing
// back. Left unchanged, it reads as silence in two attempts; each test then sets only the fields
// it is about. The number 3 is tied to the "link 3: " prefix that Verdict and the whole-line
// comparisons expect.
LinkFacts Facts(AskedAs asked) {
  LinkFacts facts;
  facts.number = 3;
  facts.agent = kAgent;
  facts.ifIndex = 7;
  facts.askedAs = asked;
  // An answer's `get` must be one of these two ids to fall under a GET: Report uses 5, the
  // authorization test 6.
  facts.notes.gets = {5, 6};
  facts.notes.sentTo = {MakeEndpoint("127.0.0.1", 161)};
  facts.notes.sent = 2;
  return facts;
}

// A Report under GET 5, the first of Facts' two, so GET 6 stays unanswered. Fields not named here
// keep their defaults; `counts` therefore stays false.
AnswerNote Report(const std::string& oid) {
  return AnswerNote{
      .get = 5, .report = true, .varCount = 1, .name = oid, .value = "4"};
}

// The verdict line and the check line, if any.
std::vector<std::string> Verdict(const LinkFacts& facts) {
  std::vector<std::string> lines = DescribeLink(facts, LogText({"s3cret"}));
  std::vector<std::string> verdict;
  for (const std::string& line : lines) {
    EXPECT_TRUE(line.starts_with("link 3: ")) << line;
    // Lines keep their order, so the verdict comes first in the result and the check line, if
    // there is one, second.
    if (line.starts_with("link 3: not up: ") ||
        line.starts_with("link 3: up") || line.starts_with("link 3: check: ")) {
      // Drops "link 3: ", which is 8 characters long, so "link 3: not up: x" becomes "not up: x".
      // A link number of two digits would shift the cut.
      verdict.push_back(line.substr(8));
    }
  }
  return verdict;
}

// Each row gives the link one Report and compares reason and check by prefix, so the real lines
// may go on longer. A null check means that no check line may appear: the last row's OID is told
// by its number alone.
TEST(DescribeLink, SaysWhatEachReportMeans) {
  const struct {
    const char* oid;
    const char* reason;
    const char* check;
  } kCases[] = {
      {"1.3.6.1.6.3.15.1.1.1.0",
       "Report usmStatsUnsupportedSecLevels: the agent's user has not the "
       "security level asked",
       "check: the user's level on the agent"},
      {"1.3.6.1.6.3.15.1.1.2.0", "Report usmStatsNotInTimeWindows",
       "check: the agent's engine boots and time"},
      {"1.3.6.1.6.3.15.1.1.3.0",
       "Report usmStatsUnknownUserNames: the agent has no user of that name",
       "check: the user's name, in Orvane.ini and among the agent's users"},
      {"1.3.6.1.6.3.15.1.1.4.0", "Report usmStatsUnknownEngineIDs",
       "check: the user's authentication protocol"},
      {"1.3.6.1.6.3.15.1.1.5.0",
       "Report usmStatsWrongDigests: the authentication passphrase or "
       "protocol differs from the agent's",
       "check: the user's authentication protocol and passphrase or key"},
      {"1.3.6.1.6.3.15.1.1.6.0",
       "Report usmStatsDecryptionErrors: the privacy passphrase or protocol "
       "differs from the agent's",
       "check: the user's privacy protocol"},
      {"1.3.6.1.6.3.15.1.1.9.0",
       "the agent refused the GET with a Report naming 1.3.6.1.6.3.15.1.1.9.0",
       nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.oid);
    LinkFacts facts = Facts(AskedAs::kV3);
    facts.notes.answers = {Report(c.oid)};
    const std::vector<std::string> verdict = Verdict(facts);
    // ASSERT leaves the test here; with EXPECT, an empty result would go on to verdict[0] and read
    // past the end.
    ASSERT_FALSE(verdict.empty());
    EXPECT_TRUE(verdict[0].starts_with(std::string("not up: ") + c.reason))
        << verdict[0];
    if (c.check != nullptr) {
      ASSERT_EQ(verdict.size(), 2u);
      EXPECT_TRUE(verdict[1].starts_with(c.check)) << verdict[1];
    } else {
      EXPECT_EQ(verdict.size(), 1u);
    }
  }
  // A -l key serves one engine ID only: a wrong digest may mean another.
  LinkFacts facts = Facts(AskedAs::kV3);
  // The same wrong-digest Report as in the table, but the flag changes the advice from protocol
  // and passphrase to the user's line and its engine ID.
  facts.localizedKey = true;
  facts.notes.answers = {Report("1.3.6.1.6.3.15.1.1.5.0")};
  EXPECT_EQ(Verdict(facts).back(),
            "check: the user's line; a -l key serves only the engine ID it "
            "was made for");
  // Each answer of the poll has its line under its GET.
  const std::vector<std::string> lines = DescribeLink(facts, LogText());
  // std::find compares whole lines, so this pins the exact wording, where the table pins only
  // beginnings.
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "link 3: GET 5: a Report usmStatsWrongDigests "
                      "(1.3.6.1.6.3.15.1.1.5.0)"),
            lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "link 3: GET 6: no answer"),
            lines.end());
}

// The datagrams go into `dropped`, never into `answers`, so both GETs stay unanswered in each row
// and only the explanation of the silence varies.
TEST(DescribeLink, SilenceIsToldByVersionAndByWhatCameInstead) {
  // Differs from the address asked only in the host; the port is the same.
  const Endpoint other = MakeEndpoint("10.0.0.9", 161);
  const Endpoint agent = MakeEndpoint("127.0.0.1", 161);
  const struct {
    const char* what;
    AskedAs asked;
    std::vector<DroppedNote> dropped;
    bool acceptOther;
    const char* reason;
  } kCases[] = {
      {"v2c",
       AskedAs::kV2c,
       {},
       false,
       "no answer in two attempts from an SNMPv2c agent: a wrong community, "
       "an access rule or a firewall look alike"},
      {"v3",
       AskedAs::kV3,
       {},
       false,
       "no answer in two attempts over SNMPv3: an agent down or unreachable, "
       "a wrong port, a firewall, or a wrong privacy passphrase"},
      {"v3, the agent there",
       AskedAs::kV3,
       {{agent, 1}},
       false,
       "no answer in two attempts over SNMPv3, though the agent sent "
       "datagrams the probe could not take"},
      {"another address",
       AskedAs::kV1,
       {{other, 2}},
       false,
       "no answer from the address asked, but datagrams came from another: "
       "an agent that answers from another of its addresses counts only with "
       "SnmpAcceptOtherAddress=1"},
      {"another address, accepted",
       AskedAs::kV1,
       {{other, 2}},
       true,
       "no answer in two attempts from an SNMPv1 agent"},
      {"the agent, not an answer",
       AskedAs::kV1,
       {{agent, 2}},
       false,
       "the agent sent datagrams, but none answers this GET: another SNMP "
       "version than SNMPv1"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    LinkFacts facts = Facts(c.asked);
    facts.notes.dropped = c.dropped;
    facts.acceptOtherAddress = c.acceptOther;
    const std::vector<std::string> verdict = Verdict(facts);
    ASSERT_FALSE(verdict.empty());
    EXPECT_TRUE(verdict[0].starts_with(std::string("not up: ") + c.reason))
        << verdict[0];
  }
}

TEST(DescribeLink, ShowsTextsFromOutsideAsTheLogDoes) {
  LinkFacts facts = Facts(AskedAs::kV1);
  facts.agent = "s3cret:161";
  AnswerNote answer;
  answer.get = 5;
  answer.counts = true;
  answer.varCount = 1;
  answer.name = "1.3.6.1.2.1.2.2.1.8.7";
  // The hex escape ends at "[", which is no hex digit, so the value holds the ESC byte followed by
  // "[2J", a terminal's clear-screen sequence. Printed raw, it would act on the operator's
  // terminal.
  answer.value = "s3cret\x1b[2J";
  facts.notes.answers = {answer};
  // Joined into one text so that the two searches for what must not appear cover each line, not
  // just the verdict.
  std::string all;
  for (const std::string& line : DescribeLink(facts, LogText({"s3cret"}))) {
    all += line + "\n";
  }
  EXPECT_EQ(all.find("s3cret"), std::string::npos) << all;
  EXPECT_EQ(all.find('\x1b'), std::string::npos) << all;
  EXPECT_NE(all.find("link 3: agent ****:161, interface 7"), std::string::npos)
      << all;
  EXPECT_NE(all.find("link 3: GET 5: answered \"****\\x1B[2J\": no number"),
            std::string::npos)
      << all;
}

TEST(DescribeLink, AuthorizationErrorNamesTheAccessRules) {
  LinkFacts facts = Facts(AskedAs::kV2c);
  AnswerNote denied;
  denied.get = 6;
  // 16 is authorizationError among SNMPv2's error statuses; SNMPv1 has no such code, hence the
  // kV2c link.
  denied.errorStatus = 16;
  denied.varCount = 1;
  denied.name = "1.3.6.1.2.1.2.2.1.8.7";
  facts.notes.answers = {denied};
  const std::vector<std::string> verdict = Verdict(facts);
  // Two entries mean a verdict and a check line; the check's wording is left open here.
  ASSERT_EQ(verdict.size(), 2u);
  EXPECT_TRUE(
      verdict[0].starts_with("not up: authorizationError: the agent's "
                             "access rules"))
      << verdict[0];
}

TEST(EndpointText, WritesAddressesAsOperatorsDo) {
  EXPECT_EQ(EndpointText(MakeEndpoint("10.0.0.1", 161)), "10.0.0.1:161");
  EXPECT_EQ(EndpointText(MakeEndpoint("::1", 1161)), "[::1]:1161");
  // Two runs of two zero groups tie, and RFC 5952 shortens the first: 2001:db8:0:0:1:0:0:1 gives
  // 2001:db8::1:0:0:1. Shortening both would make the address ambiguous.
  EXPECT_EQ(EndpointText(MakeEndpoint("2001:db8:0:0:1:0:0:1", 161)),
            "[2001:db8::1:0:0:1]:161");
  EXPECT_EQ(EndpointText(MakeEndpoint("2001:db8:1:2:3:4:5:6", 161)),
            "[2001:db8:1:2:3:4:5:6]:161");
  EXPECT_EQ(EndpointText(MakeEndpoint("fe80::1%2", 161)), "[fe80::1%2]:161");
  EXPECT_EQ(EndpointText(MakeEndpoint("::", 9)), "[::]:9");
}

}  // namespace
