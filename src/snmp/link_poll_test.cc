// SPDX-License-Identifier: Apache-2.0
// The poll of the four links and the handling of answers, on a fake network.
#include "snmp/link_poll.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "testing/run_fixture.h"

namespace {

using LinkPoll = RunFixture;

std::vector<int32_t> RequestIds(const std::vector<SnmpMessage>& messages) {
  std::vector<int32_t> ids;
  for (const SnmpMessage& m : messages) ids.push_back(m.request_id);
  return ids;
}

// The log lines without their time stamps.
std::vector<std::string> Unstamped(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const std::string& line : lines) {
    out.push_back(line.size() >= 23 ? line.substr(23) : line);
  }
  return out;
}

TEST_F(LinkPoll, RequestNumbersRiseAcrossAttemptsAndLinks) {
  SetArgs(0);
  agents[1601].silent = true;
  agents[1603].silent_attempts = 1;
  RunToEnd();
  const std::vector<SnmpMessage> gets = Gets();
  EXPECT_EQ(RequestIds(gets), (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(gets[0].vars[0].oid, "1.3.6.1.2.1.2.2.1.8.1");
  EXPECT_EQ(gets[1].vars[0].oid, "1.3.6.1.2.1.2.2.1.8.1");
  EXPECT_EQ(gets[4].vars[0].oid, "1.3.6.1.2.1.2.2.1.8.3");
  EXPECT_EQ(gets[0].community, "pub");
  EXPECT_EQ(RequestIds(Sets()), (std::vector<int32_t>{1}));
  EXPECT_EQ(Sets()[0].vars[2].value, "2");
}

TEST_F(LinkPoll, UnansweredAttemptLastsMoreThanTwoAndAtMostThreeSeconds) {
  SetArgs(4);
  for (auto& [port, agent] : agents) agent.silent = true;
  std::vector<int> sent_at;
  net.SetResponder([&](FakeSocket&, const FakeSocket::Sent&) {
    sent_at.push_back(host.pauses);
  });
  RunToEnd();
  ASSERT_EQ(sent_at.size(), 8u);
  sent_at.push_back(host.pauses - 2);  // the final wait's single WaitMs 20
  for (size_t i = 0; i + 1 < sent_at.size(); ++i) {
    const int ms = (sent_at[i + 1] - sent_at[i]) * 10;
    EXPECT_GT(ms, 2000) << i;
    EXPECT_LE(ms, 3020) << i;
  }
  EXPECT_TRUE(Sets().empty());  // down, as reported before
}

TEST_F(LinkPoll, AnswerTwoEndsThePollWithTheLinkDown) {
  SetArgs(0);
  agents[1602].value = "2";
  RunToEnd();
  EXPECT_EQ(Gets().size(), 4u);
  EXPECT_EQ(run.state.links[1].status, 0);
  EXPECT_EQ(run.state.links[0].status, 1);
  EXPECT_EQ(run.state.currentLink, 5);
}

TEST_F(LinkPoll, LateAnswerToAnEarlierAttemptIsLoggedAndIgnored) {
  SetArgs(0);
  DebugOn();
  // Each answer comes 250 passes late: the first during attempt 2, the
  // second still within attempt 2's wait.
  agents[1601].delay_passes = 250;
  RunToEnd();
  EXPECT_EQ(RequestIds(Gets()), (std::vector<int32_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(run.state.links[0].status, 1);
  const std::vector<std::string> log = Unstamped(NumberedLog());
  const std::vector<std::string> expected = {
      " --> snmp_get\t1\t127.0.0.1\t****\t1.3.6.1.2.1.2.2.1.8.1",
      " --> snmp_get\t2\t127.0.0.1\t****\t1.3.6.1.2.1.2.2.1.8.1",
      " <-- snmp_resp\t1\t1.3.6.1.2.1.2.2.1.8.1\t1",
      " <-- snmp_resp\t2\t1.3.6.1.2.1.2.2.1.8.1\t1",
      " --> snmp_get\t3\t127.0.0.1\t****\t1.3.6.1.2.1.2.2.1.8.2",
  };
  ASSERT_GE(log.size(), 8u);
  EXPECT_EQ(std::vector<std::string>(log.begin() + 3, log.begin() + 8),
            expected);
}

TEST_F(LinkPoll, AnswersWithAnErrorOrAnotherNameAreIgnoredSilently) {
  SetArgs(0);
  DebugOn();
  agents[1601].error_status = 2;                 // noSuchName
  agents[1602].name = "1.3.6.1.2.1.2.2.1.8.20";  // another interface
  agents[1603].name = "1.3.6.1.2.1.2.2.1.7.3";   // another column
  RunToEnd();
  // Links 1 to 3 each get both attempts; link 4 answers at once.
  EXPECT_EQ(RequestIds(Gets()), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7}));
  for (const std::string& line : NumberedLog()) {
    EXPECT_EQ(line.find("snmp_resp\t1"), std::string::npos) << line;
    EXPECT_EQ(line.find("8.20"), std::string::npos) << line;
  }
  EXPECT_EQ(Sets()[0].vars[2].value, "2");
}

TEST_F(LinkPoll, NonNumberWithoutDebugIsDroppedAndTheLinkRetried) {
  SetArgs(0);
  agents[1602].type = kTagOctetString;
  agents[1602].value = "up";
  EXPECT_FALSE(RunToEnd());
  EXPECT_EQ(gets_seen[1602], 2);
  EXPECT_EQ(Sets()[0].vars[2].value, "2");
  EXPECT_TRUE(host.files.empty());
}

TEST_F(LinkPoll, NonNumberWithDebugEndsTheRunFromTheHandler) {
  SetArgs(0);
  DebugOn();
  agents[1602].type = kTagOctetString;
  agents[1602].value = "up\r\nforged";
  EXPECT_TRUE(RunToEnd());
  const std::vector<std::string> log = Unstamped(NumberedLog());
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2],
            " <-- snmp_resp\t2\t1.3.6.1.2.1.2.2.1.8.2\tup\\x0D\\x0Aforged");
  EXPECT_EQ(log.back(), " (snmpManager_Response) Type mismatch");
  EXPECT_TRUE(Sets().empty());
  EXPECT_EQ(gets_seen[1603], 0);
}

TEST_F(LinkPoll, FloodOfFailingAnswersEndsTheRunAfterOneReport) {
  SetArgs(0);
  DebugOn();
  agents[1601].type = kTagOctetString;
  agents[1601].value = "x";
  // The agent goes on answering "x" on every pass, for a long time.
  SnmpMessage failing;
  failing.pdu = kTagGetResponse;
  failing.request_id = 1;
  failing.vars = {{"1.3.6.1.2.1.2.2.1.8.1", kTagOctetString, "x"}};
  host.on_pause = [&](int pause) {
    if (pause < 3000) net.PushMessage(MakeEndpoint("127.0.0.1", 1601), failing);
  };
  EXPECT_TRUE(RunToEnd());
  int reports = 0;
  for (const std::string& line : NumberedLog()) {
    reports += line.find("(snmpManager_Response)") != std::string::npos;
  }
  EXPECT_EQ(reports, 1);
  // 100 ms start, the first answer on the next pass, then one 500 ms wait.
  EXPECT_EQ(host.pauses, 10 + 1 + 50);
}

TEST_F(LinkPoll, FailingAnswerDuringAnotherReportIsDropped) {
  SetArgs(0);
  DebugOn();
  host.arguments[6] = "nowhere.invalid:1602";  // SnmpSend's report ends it
  SnmpMessage failing;
  failing.pdu = kTagGetResponse;
  failing.request_id = 2;
  failing.vars = {{"1.3.6.1.2.1.2.2.1.8.2", kTagOctetString, "x"}};
  host.on_pause = [&](int) {
    net.PushMessage(MakeEndpoint("127.0.0.1", 1601), failing);
  };
  EXPECT_TRUE(RunToEnd());
  int send_reports = 0, answer_reports = 0;
  for (const std::string& line : Unstamped(NumberedLog())) {
    send_reports += line.rfind(" (SnmpSend) ", 0) == 0;
    answer_reports += line.rfind(" (snmpManager_Response) ", 0) == 0;
  }
  EXPECT_EQ(send_reports, 1);
  EXPECT_EQ(answer_reports, 0);  // the answers are still logged, not reported
  EXPECT_EQ(host.pauses, 10 + 2 + 50);
}

TEST_F(LinkPoll, AnswerWithoutVariablesIsDroppedSilently) {
  SetArgs(0);
  DebugOn();
  agents[1601].silent = true;
  SnmpMessage empty;  // no error, the latest request, but no variable
  empty.pdu = kTagGetResponse;
  empty.request_id = 2;
  host.on_pause = [&](int) {
    net.PushMessage(MakeEndpoint("127.0.0.1", 1601), empty);
  };
  EXPECT_FALSE(RunToEnd());
  EXPECT_EQ(gets_seen[1601], 2);  // both attempts ran their course
  for (const std::string& line : Unstamped(NumberedLog())) {
    EXPECT_EQ(line.find("snmpManager_Response"), std::string::npos) << line;
    EXPECT_EQ(line.find("snmp_resp\t2"), std::string::npos) << line;
  }
  EXPECT_EQ(Sets()[0].vars[2].value, "2");
}

// An agent the network cannot reach now, and a name the resolver cannot
// answer now: each attempt is sent (and logged) and goes unanswered, and the
// run goes on to report.
TEST_F(LinkPoll, UnreachableAgentsAreUnansweredAttempts) {
  SetArgs(0);
  DebugOn();
  host.arguments[6] = "127.0.0.2:1602";
  host.arguments[8] = "later.example:1603";
  net.Unreachable(0x7F000002);
  net.FailNameForNow("later.example");
  EXPECT_FALSE(RunToEnd());
  EXPECT_EQ(RequestIds(Gets()), (std::vector<int32_t>{1, 6}));
  ASSERT_EQ(net.lost().size(), 2u);
  EXPECT_EQ(net.lost()[1].to, MakeEndpoint("127.0.0.2", 1602));
  int gets_logged = 0;
  for (const std::string& line : Unstamped(NumberedLog())) {
    gets_logged += line.rfind(" --> snmp_get", 0) == 0;
    EXPECT_EQ(line.find(") "), std::string::npos) << line;  // no error line
  }
  EXPECT_EQ(gets_logged, 6);
  ASSERT_EQ(Sets().size(), 1u);
  EXPECT_EQ(Sets()[0].vars[2].value, "2");
}

// A link whose name's lookup cannot run: its GET line is followed at once
// by the line that says why, nothing leaves for it, no attempt waits for an
// answer that cannot come, and it counts not up; the other links read.
TEST_F(LinkPoll, LookupThatCannotRunEndsThePollAndSaysSo) {
  SetArgs(0);
  DebugOn();
  host.arguments[6] = "sw\x1B.test:1602";  // a host from outside: escaped
  net.FailNameCannotRun("sw\x1B.test",
                        "no thread could be made for it: Resource "
                        "temporarily unavailable");
  RunToEnd();
  EXPECT_EQ(RequestIds(Gets()), (std::vector<int32_t>{1, 3, 4}));
  EXPECT_EQ(run.state.links[1].status, 0);
  ASSERT_EQ(Sets().size(), 1u);
  EXPECT_EQ(Sets()[0].vars[2].value, "2");  // noResp: three of four up
  const std::vector<std::string> log = Unstamped(NumberedLog());
  const auto get2 =
      std::find(log.begin(), log.end(),
                " --> snmp_get\t2\tsw\\x1B.test\t****\t1.3.6.1.2.1.2.2.1.8.2");
  ASSERT_NE(get2, log.end());
  ASSERT_LT(get2 + 2, log.end());
  EXPECT_EQ(get2[1],
            " (SnmpSend) the lookup of \"sw\\x1B.test\" could not run (no "
            "thread could be made for it: Resource temporarily unavailable): "
            "GET not sent, link not up");
  EXPECT_EQ(get2[2].rfind(" --> snmp_get\t3\t", 0), 0u) << get2[2];
  EXPECT_LT(host.pauses, 100);  // no attempt waited for an answer
}

// With and without the debug trigger.
class LinkPollDebug : public RunFixture,
                      public testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    if (GetParam()) DebugOn();
  }
};

INSTANTIATE_TEST_SUITE_P(LinkPoll, LinkPollDebug, testing::Bool());

TEST_P(LinkPollDebug, AnswerAfterThePollFailsTheLinkLookup) {
  SetArgs(1);                     // all up, as before: nothing to report
  agents[1604].repeat_after = 5;  // arrives during the final waits
  const bool ended = RunToEnd();
  EXPECT_TRUE(Sets().empty());
  if (GetParam()) {
    EXPECT_TRUE(ended);
    EXPECT_EQ(NumberedLog().back().substr(23),
              " (snmpManager_Response) Subscript out of range");
  } else {
    EXPECT_FALSE(ended);  // dropped; the run ends normally
  }
}

TEST_P(LinkPollDebug, SnmpSendFailureEndsTheRun) {
  SetArgs(0);
  host.arguments[6] = "nowhere.invalid:1602";
  const int log_files_before = static_cast<int>(host.files.size());
  EXPECT_TRUE(RunToEnd());
  EXPECT_EQ(Gets().size(), 1u);
  if (GetParam()) {
    const std::vector<std::string> log = Unstamped(NumberedLog());
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2],
              " --> snmp_get\t2\tnowhere.invalid\t****\t1.3.6.1.2.1.2.2.1.8.2");
    EXPECT_EQ(log.back().rfind(" (SnmpSend) ", 0), 0u) << log.back();
  } else {
    EXPECT_EQ(static_cast<int>(host.files.size()), log_files_before);
  }
}

TEST_P(LinkPollDebug, AgentWithoutAPortIsRefusedAtSendAndSaysSo) {
  SetArgs(0);
  host.arguments[4] = "127.0.0.1";  // no ":"
  EXPECT_TRUE(RunToEnd());
  EXPECT_TRUE(Gets().empty());
  if (GetParam()) {
    const std::vector<std::string> log = Unstamped(NumberedLog());
    EXPECT_EQ(log.back(),
              " (SnmpSend) the agent \"127.0.0.1\" has no port: write the "
              "host, \":\" and the UDP port, as 127.0.0.1:161");
    EXPECT_EQ(log[log.size() - 2].find("snmp_get"), std::string::npos);
  }
}

// A negative interface index passes the command line's check, but no OID
// names it: the run ends at its link's turn, after the links before it,
// with no GET line for it and no report. -0.6 rounds to -1.
TEST_P(LinkPollDebug, NegativeInterfaceIndexEndsTheRunAtItsLink) {
  SetArgs(0);
  host.arguments[7] = "-0.6";  // link 2's
  EXPECT_TRUE(RunToEnd());
  ASSERT_EQ(Gets().size(), 1u);  // link 1's
  EXPECT_TRUE(Sets().empty());
  if (GetParam()) {
    const std::vector<std::string> log = Unstamped(NumberedLog());
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log.back(),
              " (SnmpSend) the interface index -1 is negative: interfaces "
              "are numbered from 1");
    EXPECT_EQ(log[log.size() - 2],
              " <-- snmp_resp\t1\t1.3.6.1.2.1.2.2.1.8.1\t1");
  }
}

// Index 0 is asked like any other; so is the lowest and the highest index
// the command line takes, each on its own link.
TEST_F(LinkPoll, ZeroAndExtremeInterfaceIndexesAreAsked) {
  SetArgs(0);
  host.arguments[5] = "0";
  host.arguments[7] = "2147483647";
  host.arguments[9] = "-0.4";  // rounds to 0
  EXPECT_FALSE(RunToEnd());
  const std::vector<SnmpMessage> gets = Gets();
  ASSERT_EQ(gets.size(), 4u);
  EXPECT_EQ(gets[0].vars[0].oid, "1.3.6.1.2.1.2.2.1.8.0");
  EXPECT_EQ(gets[1].vars[0].oid, "1.3.6.1.2.1.2.2.1.8.2147483647");
  EXPECT_EQ(gets[2].vars[0].oid, "1.3.6.1.2.1.2.2.1.8.0");
  EXPECT_EQ(Sets().size(), 1u);
}

TEST_P(LinkPollDebug, SetFailureEndsTheRunWithoutTheSentLine) {
  SetArgs(0);
  host.files["/opt/orvane/Orvane.ini"] = "ServerPort=0\r\n";
  const int pauses_before_set_fails = 10 + 4 * 2;
  EXPECT_TRUE(RunToEnd());
  EXPECT_TRUE(Sets().empty());
  if (GetParam()) {
    const std::vector<std::string> log = Unstamped(NumberedLog());
    EXPECT_EQ(log[log.size() - 2], " Test is up (all links are up)");
    EXPECT_EQ(log.back().rfind(" (SnmpSetCmd) ", 0), 0u) << log.back();
    EXPECT_EQ(host.pauses, pauses_before_set_fails + 50);
  } else {
    EXPECT_EQ(host.pauses, pauses_before_set_fails);
  }
}

TEST_P(LinkPollDebug, ManagerStartFailureEndsTheRunBeforeAnyRequest) {
  SetArgs(0);
  net.FailOpen("Address already in use");
  EXPECT_TRUE(RunToEnd());
  EXPECT_TRUE(net.sent().empty());
  if (GetParam()) {
    const std::vector<std::string> log = NumberedLog();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[2].substr(23), " SNMP Manager Failed to Start");
    EXPECT_EQ(log[3], "Address already in use");
    EXPECT_EQ(host.pauses, 50);
  } else {
    EXPECT_EQ(host.pauses, 0);
  }
}

// An agent asked first keeps answering with a request-id no GET carried and
// the names of the other links, which never answer: they stay down.
TEST_F(LinkPoll, StrayAnswersCountForNoLink) {
  SetArgs(0);
  DebugOn();
  for (uint16_t port = 1602; port <= 1604; ++port) agents[port].silent = true;
  for (int pass = 20; pass < 2000; pass += 5) {
    for (int link = 2; link <= 4; ++link) {
      SnmpMessage stray;
      stray.pdu = kTagGetResponse;
      stray.community = "pub";
      stray.request_id = 1000;
      stray.vars = {{ExpectedOid(link), kTagInteger, "1"}};
      net.PushMessage({0x7F000001, 1601}, stray, pass);
    }
  }
  RunToEnd();
  EXPECT_EQ(RequestIds(Gets()), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(run.state.links[0].status, 1);
  for (int link = 2; link <= 4; ++link) {
    EXPECT_EQ(run.state.links[link - 1].status, 0) << link;
  }
  const std::vector<std::string> log = Unstamped(NumberedLog());
  EXPECT_NE(std::find(log.begin(), log.end(),
                      " <-- snmp_resp\t1000\t1.3.6.1.2.1.2.2.1.8.2\t1"),
            log.end());  // logged, then ignored
  EXPECT_EQ(Sets()[0].vars[2].value, "2");
}

// After the SET has left, a late GET answer and answers with the wrong
// request-id or from the wrong place are not its answer: the final wait runs
// to its deadline with no set response line.
TEST_F(LinkPoll, OnlyTheSetsOwnAnswerEndsTheFinalWait) {
  SetArgs(0);
  DebugOn();
  set_answered_by_agent = false;
  agents[1604].repeat_after = 3;  // a late GET answer, after the SET left
  net.SetResponder([responder = net.responder()](FakeSocket& socket,
                                                 const FakeSocket::Sent& sent) {
    responder(socket, sent);
    if (DecodeRequest(sent.bytes)->pdu != kTagSetRequest) return;
    SnmpMessage answer = ResponseTo(*DecodeRequest(sent.bytes));
    socket.PushMessage({0x7F000001, 1601}, answer, socket.passes() + 2);
    answer.request_id = 2;
    socket.PushMessage(sent.to, answer, socket.passes() + 3);
  });
  EXPECT_FALSE(RunToEnd());
  const std::vector<std::string> log = Unstamped(NumberedLog());
  EXPECT_EQ(log.back(), " Set Command Sent to 127.0.0.1:1625\tStatus = 1");
  EXPECT_GT(host.pauses, 10 + 4 * 2 + 200 + 50);  // ran to its deadline
}

TEST_F(LinkPoll, UnwritableSendLinePassesToTheLinkReport) {
  SetArgs(0);
  DebugOn();
  host.append_fails = [](const std::string&, std::string_view bytes) {
    return bytes.find("snmp_get\t2") != std::string_view::npos ||
           bytes.find("(SnmpSend)") != std::string_view::npos;
  };
  EXPECT_TRUE(RunToEnd());
  const std::vector<std::string> log = Unstamped(NumberedLog());
  EXPECT_EQ(log.back().rfind(" (CheckLinkStatus) Cannot open ", 0), 0u)
      << log.back();
}

TEST_F(LinkPoll, UnwritableHandlerReportAbortsTheRun) {
  SetArgs(0);
  DebugOn();
  agents[1601].value = "x";
  agents[1601].type = kTagOctetString;
  host.append_fails = [](const std::string&, std::string_view bytes) {
    return bytes.find("(snmpManager_Response)") != std::string_view::npos;
  };
  EXPECT_THROW(RunToEnd(), RunAborted);
}

}  // namespace

namespace {

// A read community that names a user whose line was refused never goes out
// as a community: no GET is sent, every link counts not up at once, the run
// reports, and the numbered log says why once.
TEST_F(LinkPoll, RefusedUserSendsNoGetAndTheLinksAreNotUp) {
  SetArgs(1);
  DebugOn();
  host.files["/opt/orvane/Orvane.ini"] = "SnmpV3User.pub=SHA short\r\n";
  RunToEnd();
  EXPECT_TRUE(Gets().empty());
  ASSERT_EQ(Sets().size(), 1u);
  EXPECT_EQ(Sets()[0].vars[2].value, "4");  // down
  const std::vector<std::string> log = Unstamped(NumberedLog());
  EXPECT_EQ(std::count(log.begin(), log.end(),
                       " (SnmpSend) the read community names an SNMPv3 user "
                       "that Orvane.ini refused: no GET sent, links not up"),
            1);
  EXPECT_EQ(std::count_if(log.begin(), log.end(),
                          [](const std::string& line) {
                            return line.find("snmp_get") != line.npos;
                          }),
            0);
  EXPECT_LT(host.pauses, 300);  // no attempt waits for an answer
}

}  // namespace
