// SPDX-License-Identifier: Apache-2.0
#include "run/test_run.h"

#include <gtest/gtest.h>

#include "testing/run_fixture.h"

namespace {

TEST(ReportDecision, EveryRowOfTheTable) {
  struct Row {
    int16_t prev;
    bool report_up, report_noresp, report_down;
  };
  const Row kRows[] = {
      {0, true, true, true},     {1, false, true, true},
      {2, true, false, true},    {4, true, true, false},
      {3, false, false, false},  {5, false, false, false},
      {-1, false, false, false}, {32767, false, false, false},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.prev);
    EXPECT_EQ(ShouldReport(row.prev, kStatusUp), row.report_up);
    EXPECT_EQ(ShouldReport(row.prev, kStatusNoResp), row.report_noresp);
    EXPECT_EQ(ShouldReport(row.prev, kStatusDown), row.report_down);
  }
}

TEST(ReportDecision, StatusFromUpCount) {
  EXPECT_EQ(StatusFromUpCount(0), kStatusDown);
  for (int up = 1; up <= 3; ++up)
    EXPECT_EQ(StatusFromUpCount(up), kStatusNoResp);
  EXPECT_EQ(StatusFromUpCount(4), kStatusUp);
}

using TestRun = RunFixture;

TEST_F(TestRun, FullDebugRunLogsEveryStepExactly) {
  SetArgs(0);
  DebugOn();
  EXPECT_FALSE(RunToEnd());
  const std::vector<std::string> expected = {
      "",
      "2026-12-16 10:04:09.250 CommandLine = T 7 0 **** 127.0.0.1:1601 1 "
      "127.0.0.1:1602 2 127.0.0.1:1603 3 127.0.0.1:1604 4",
      "2026-12-16 10:04:09.350 SNMP Manager Started, IP=0.0.0.0, Port=49152",
      "2026-12-16 10:04:09.350 --> snmp_get\t1\t127.0.0.1\t****\t"
      "1.3.6.1.2.1.2.2.1.8.1",
      "2026-12-16 10:04:09.360 <-- snmp_resp\t1\t1.3.6.1.2.1.2.2.1.8.1\t1",
      "2026-12-16 10:04:09.370 --> snmp_get\t2\t127.0.0.1\t****\t"
      "1.3.6.1.2.1.2.2.1.8.2",
      "2026-12-16 10:04:09.380 <-- snmp_resp\t2\t1.3.6.1.2.1.2.2.1.8.2\t1",
      "2026-12-16 10:04:09.390 --> snmp_get\t3\t127.0.0.1\t****\t"
      "1.3.6.1.2.1.2.2.1.8.3",
      "2026-12-16 10:04:09.400 <-- snmp_resp\t3\t1.3.6.1.2.1.2.2.1.8.3\t1",
      "2026-12-16 10:04:09.410 --> snmp_get\t4\t127.0.0.1\t****\t"
      "1.3.6.1.2.1.2.2.1.8.4",
      "2026-12-16 10:04:09.420 <-- snmp_resp\t4\t1.3.6.1.2.1.2.2.1.8.4\t1",
      "2026-12-16 10:04:09.430 Test is up (all links are up)",
      "2026-12-16 10:04:09.430 Set Command Sent to 127.0.0.1:1625\tStatus = 1",
      "2026-12-16 10:04:09.440 Set Response from 127.0.0.1:1625",
  };
  EXPECT_EQ(NumberedLog(), expected);
  EXPECT_EQ(host.File("zorveldebug.txt"), "");  // the trigger stays empty
  // 100 ms start, 20 ms per link, 20 ms final wait, 500 ms debug tail.
  EXPECT_EQ(host.pauses, 10 + 4 * 2 + 2 + 50);
}

// The configuration file's line comes before the command line is read, and
// hides the read community (here also a word of the product's folder) all
// the same.
TEST_F(TestRun, ConfigurationLineHidesTheCommunity) {
  SetArgs(0);
  DebugOn();
  host.arguments[3] = "orv ane";
  host.program_dir = "/opt/orv ane/zprobes";
  host.PutFile("zorveldebug.txt", "");
  host.failing_paths.insert("/opt/orv ane/Orvane.ini");
  EXPECT_FALSE(RunToEnd());
  EXPECT_EQ(UnnumberedLog(),
            std::vector<std::string>({"2026-12-16 10:04:09.250 (Readini) "
                                      "Cannot read /opt/****/Orvane.ini"}));
}

TEST_F(TestRun, WithoutTriggerNothingIsWritten) {
  SetArgs(0);
  EXPECT_FALSE(RunToEnd());
  EXPECT_EQ(host.files.size(), 0u);
  EXPECT_EQ(host.pauses, 10 + 4 * 2 + 2);
  ASSERT_EQ(Sets().size(), 1u);
}

TEST_F(TestRun, SetCarriesNameNumberAndStatus) {
  host.arguments = {"Core links",
                    "-42",
                    "0",
                    "pub",
                    "127.0.0.1:1601",
                    "1",
                    "127.0.0.1:1602",
                    "2",
                    "127.0.0.1:1603",
                    "3",
                    "127.0.0.1:1604",
                    "4"};
  agents[1602].value = "2";
  RunToEnd();
  const std::vector<SnmpMessage> sets = Sets();
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0].request_id, 1);
  EXPECT_EQ(sets[0].community, "qovirt");
  const std::vector<VarBind> expected = {
      {"1.3.6.1.4.1.2156.1.19.1.2.6.0", kTagOctetString, "Core links"},
      {"1.3.6.1.4.1.2156.1.19.1.2.7.0", kTagInteger, "-42"},
      {"1.3.6.1.4.1.2156.1.19.1.2.8.0", kTagInteger, "2"},
  };
  EXPECT_EQ(sets[0].vars, expected);
  EXPECT_EQ(net.sent().back().to, MakeEndpoint("127.0.0.1", kServerPort));
}

// Links up, the previous status, and whether (and what) is reported.
struct ReportCase {
  int links_up;
  int prev;
  int reported;  // 0: no SET
  const char* verdict;
};

class ReportCases : public RunFixture,
                    public testing::WithParamInterface<ReportCase> {};

TEST_P(ReportCases, CountsLinksUpAndReportsOnlyAChange) {
  const ReportCase& c = GetParam();
  SetArgs(c.prev);
  DebugOn();
  for (int link = 1; link <= 4; ++link) {
    agents[static_cast<uint16_t>(1600 + link)].value =
        link <= c.links_up ? "1" : "2";
  }
  EXPECT_FALSE(RunToEnd());
  const std::vector<SnmpMessage> sets = Sets();
  if (c.reported == 0) {
    EXPECT_TRUE(sets.empty());
  } else {
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].vars[2].value, std::to_string(c.reported));
  }
  EXPECT_EQ(Gets().size(), 4u);  // every answer ends its link's poll
  bool has_verdict = false;
  for (const std::string& line : NumberedLog()) {
    has_verdict |= line.size() > 24 && line.substr(24) == c.verdict;
  }
  EXPECT_TRUE(has_verdict);
}

INSTANTIATE_TEST_SUITE_P(
    TestRun, ReportCases,
    testing::Values(
        ReportCase{4, 1, 0, "Test is up (all links are up)"},
        ReportCase{4, 2, 1, "Test is up (all links are up)"},
        ReportCase{2, 4, 2, "Test is noResp (one or more links is down)"},
        ReportCase{1, 2, 0, "Test is noResp (one or more links is down)"},
        ReportCase{3, 0, 2, "Test is noResp (one or more links is down)"},
        ReportCase{0, 0, 4, "Test is down (all links are down)"},
        ReportCase{0, 4, 0, "Test is down (all links are down)"},
        ReportCase{3, -1, 0, "Test is noResp (one or more links is down)"},
        ReportCase{4, 3, 0, "Test is up (all links are up)"}));

TEST_F(TestRun, NoReportMeansASingleFinalWait) {
  SetArgs(1);  // all four up, as before
  RunToEnd();
  EXPECT_TRUE(Sets().empty());
  EXPECT_EQ(host.pauses, 10 + 4 * 2 + 2);
}

TEST_F(TestRun, UnansweredSetEndsTheRunAfterItsDeadline) {
  SetArgs(0);
  set_answered_by_agent = false;
  int set_sent_at = -1;
  host.on_pause = [&](int) {
    if (set_sent_at < 0 && !Sets().empty()) set_sent_at = host.pauses - 1;
  };
  EXPECT_FALSE(RunToEnd());
  ASSERT_GE(set_sent_at, 0);
  const int waited_ms = (host.pauses - set_sent_at) * 10;
  EXPECT_GT(waited_ms, 2000);
  EXPECT_LE(waited_ms, 3020);
}

TEST_F(TestRun, AnswerDuringTheDebugTailIsLogged) {
  SetArgs(0);
  DebugOn();
  set_answer_again_after = 10;  // once the final wait has ended
  EXPECT_FALSE(RunToEnd());
  const std::vector<std::string> log = NumberedLog();
  ASSERT_GE(log.size(), 2u);
  // The SET's answer, then its repeat, handled in the tail.
  EXPECT_EQ(log[log.size() - 2].substr(23),
            " Set Response from 127.0.0.1:1625");
  EXPECT_EQ(log.back().substr(23), " Set Response from 127.0.0.1:1625");
}

// Every distinct agent is handed to the manager for an early lookup once,
// in link order, right after the command line and before the manager
// starts; each attempt's send may then wait for its address until half a
// second before the attempt ends, and the status report (to an address)
// not at all.
TEST_F(TestRun, AgentNamesAreLookedUpEarlyAndWaitedForWithinTheAttempt) {
  SetArgs(0);
  host.arguments[4] = "sw2.test:1601";
  host.arguments[8] = "sw1.test:1603";
  host.arguments[10] = "sw2.test:1604";
  net.AddName("sw1.test", MakeEndpoint("127.0.0.1", 0));
  net.AddName("sw2.test", MakeEndpoint("127.0.0.1", 0));
  agents[1601].silent_attempts = 1;
  std::vector<std::string> early_at_open;
  net.SetResponder([&, answer = net.responder()](FakeSocket& socket,
                                                 const FakeSocket::Sent& sent) {
    if (early_at_open.empty()) early_at_open = socket.early_lookups();
    answer(socket, sent);
  });
  EXPECT_FALSE(RunToEnd());
  EXPECT_EQ(early_at_open,
            (std::vector<std::string>{"sw2.test", "127.0.0.1", "sw1.test"}));
  EXPECT_EQ(net.early_lookups(), early_at_open);  // none later
  // The clock starts at 1000.500 s; the first send at 1000.600 s waits for
  // an answer until the whole second passes 1002, so until 1003.000 s.
  using Resolved = FakeSocket::Resolved;
  EXPECT_EQ(net.resolves(), (std::vector<Resolved>{
                                {"sw2.test", 1002500},
                                {"sw2.test", 1005500},  // sent at 1003.000
                                {"127.0.0.1", 1005500},
                                {"sw1.test", 1005500},
                                {"sw2.test", 1005500},
                                {"127.0.0.1", 0},  // the status report
                            }));
  EXPECT_EQ(Sets().size(), 1u);
}

}  // namespace

namespace {

// A SET refused before it leaves (a port beyond 65535) has no answer: a
// late copy of the last GET's answer, arriving in the report's 500 ms wait,
// is no "Set Response".
TEST_F(TestRun, ARefusedReportIsNeverAnswered) {
  SetArgs(0);
  DebugOn();
  host.files["/opt/orvane/Orvane.ini"] = "ServerPort=70000\r\n";
  agents[1604].repeat_after = 5;
  EXPECT_TRUE(RunToEnd());
  const std::vector<std::string> log = NumberedLog();
  ASSERT_FALSE(log.empty());
  EXPECT_NE(log.back().find("agent port 70000 is outside 1 to 65535"),
            std::string::npos)
      << log.back();
  for (const std::string& line : log) {
    EXPECT_EQ(line.find("Set Response"), std::string::npos) << line;
  }
  EXPECT_TRUE(Sets().empty());
}

}  // namespace
