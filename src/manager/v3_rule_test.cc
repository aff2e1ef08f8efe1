// SPDX-License-Identifier: Apache-2.0
#include "manager/v3_rule.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "codec/message.h"
#include "codec/usm_reports.h"

namespace {

// Engine IDs hold NUL bytes: the lengths are given.
const std::string kEngine(
    "\x80\x00\x1f\x88\x04"
    "engine",
    11);
const std::string kOtherEngine(
    "\x80\x00\x1f\x88\x04"
    "other",
    10);
const std::string kUser = "u";
const std::string kOtherUser = "v";
const std::string kOtherContext = "c";

// A GET of request-id 7, the latest of its attempt, as authPriv user "u".
V3Request Get(SecurityLevel level = SecurityLevel::kAuthPriv) {
  V3Request request;
  request.request_id = 7;
  request.engine_id = kEngine;
  request.context_engine_id = kEngine;
  request.context_name = "";
  request.user_name = kUser;
  request.level = level;
  request.latest = true;
  request.may_rediscover = true;
  request.may_resend = true;
  return request;
}

// The good answer to Get(level): from the agent's engine, as "u", in its
// context, authenticated and encrypted as the level says.
OpenedV3 Answer(SecurityLevel level = SecurityLevel::kAuthPriv) {
  OpenedV3 answer;
  answer.authenticated = level != SecurityLevel::kNoAuthNoPriv;
  answer.encrypted = level == SecurityLevel::kAuthPriv;
  answer.engine_id = kEngine;
  answer.user_name = kUser;
  answer.context_engine_id = kEngine;
  answer.pdu = kTagGetResponse;
  answer.request_id = 7;
  answer.vars.first = VarBind{"1.3.6.1.2.1.2.2.1.8.1", kTagInteger, "1"};
  answer.vars.count = 1;
  return answer;
}

void MakeReport(OpenedV3& m, UsmStat stat, bool authenticated) {
  m.pdu = kTagReport;
  m.authenticated = authenticated;
  m.encrypted = false;
  m.vars.first = VarBind{UsmStatOid(stat), kTagCounter32, "1"};
}

// What ClassifyV3 is given.
struct Input {
  OpenedV3 m;
  V3Request r;
  bool asked = true;
  EngineClock clock = EngineClock::kInside;
};

struct Row {
  const char* what;
  SecurityLevel level;
  std::function<void(Input&)> change;
  V3Verdict verdict;
};

using L = SecurityLevel;
using V = V3Verdict;
using C = EngineClock;

// One row per rule: a good answer (or Report) changed in one respect.
const Row kRows[] = {
    // Responses, authenticated.
    {"as sent", L::kAuthPriv, [](Input&) {}, V::kLatestAnswer},
    {"authNoPriv as sent", L::kAuthNoPriv, [](Input&) {}, V::kLatestAnswer},
    {"from another address", L::kAuthPriv, [](Input& i) { i.asked = false; },
     V::kLatestAnswer},
    {"newer clock", L::kAuthPriv, [](Input& i) { i.clock = C::kNewer; },
     V::kLatestAnswer},
    {"to an earlier GET", L::kAuthPriv, [](Input& i) { i.r.latest = false; },
     V::kEarlierAnswer},
    {"another request-id", L::kAuthPriv, [](Input& i) { i.m.request_id = 8; },
     V::kEarlierAnswer},
    {"another request-id, from another address", L::kAuthPriv,
     [](Input& i) { i.m.request_id = 8, i.asked = false; }, V::kDrop},
    {"not authenticated", L::kAuthPriv,
     [](Input& i) { i.m.authenticated = false; }, V::kDrop},
    {"clock outside the window", L::kAuthPriv,
     [](Input& i) { i.clock = C::kOutside; }, V::kDrop},
    {"in clear to an encrypted GET", L::kAuthPriv,
     [](Input& i) { i.m.encrypted = false; }, V::kDrop},
    {"encrypted to an authNoPriv GET", L::kAuthNoPriv,
     [](Input& i) { i.m.encrypted = true; }, V::kDrop},
    {"another msgAuthoritativeEngineID", L::kAuthPriv,
     [](Input& i) { i.m.engine_id = kOtherEngine; }, V::kDrop},
    {"another msgUserName", L::kAuthPriv,
     [](Input& i) { i.m.user_name = kOtherUser; }, V::kDrop},
    {"another contextEngineID", L::kAuthPriv,
     [](Input& i) { i.m.context_engine_id = kOtherEngine; }, V::kDrop},
    {"another contextName", L::kAuthPriv,
     [](Input& i) { i.m.context_name = kOtherContext; }, V::kDrop},
    {"a PDU other than Response or Report", L::kAuthPriv,
     [](Input& i) { i.m.pdu = kTagGetRequest; }, V::kDrop},
    // Responses, noAuthNoPriv.
    {"noAuthNoPriv as sent", L::kNoAuthNoPriv, [](Input&) {}, V::kLatestAnswer},
    {"noAuthNoPriv from another address", L::kNoAuthNoPriv,
     [](Input& i) { i.asked = false; }, V::kDrop},
    {"noAuthNoPriv naming another engine", L::kNoAuthNoPriv,
     [](Input& i) { i.m.engine_id = kOtherEngine; }, V::kDrop},
    {"noAuthNoPriv naming another user", L::kNoAuthNoPriv,
     [](Input& i) { i.m.user_name = kOtherUser; }, V::kDrop},
    {"noAuthNoPriv in another contextEngineID", L::kNoAuthNoPriv,
     [](Input& i) { i.m.context_engine_id = kOtherEngine; }, V::kDrop},
    {"noAuthNoPriv in another contextName", L::kNoAuthNoPriv,
     [](Input& i) { i.m.context_name = kOtherContext; }, V::kDrop},
    // Reports to a GET.
    {"unauthenticated Report", L::kAuthPriv,
     [](Input& i) { MakeReport(i.m, UsmStat::kUnknownUserNames, false); },
     V::kReport},
    {"unauthenticated Report from another address", L::kAuthPriv,
     [](Input& i) {
       MakeReport(i.m, UsmStat::kWrongDigests, false);
       i.asked = false;
     },
     V::kDrop},
    {"authenticated Report from another address", L::kAuthPriv,
     [](Input& i) {
       MakeReport(i.m, UsmStat::kDecryptionErrors, true);
       i.asked = false;
     },
     V::kReport},
    {"authenticated Report outside the window", L::kAuthPriv,
     [](Input& i) {
       MakeReport(i.m, UsmStat::kDecryptionErrors, true);
       i.clock = C::kOutside;
     },
     V::kDrop},
    {"unknownEngineID", L::kAuthPriv,
     [](Input& i) { MakeReport(i.m, UsmStat::kUnknownEngineIds, false); },
     V::kRediscover},
    {"unknownEngineID again in the attempt", L::kAuthPriv,
     [](Input& i) {
       MakeReport(i.m, UsmStat::kUnknownEngineIds, false);
       i.r.may_rediscover = false;
     },
     V::kReport},
    {"unknownEngineID to an earlier GET", L::kAuthPriv,
     [](Input& i) {
       MakeReport(i.m, UsmStat::kUnknownEngineIds, false);
       i.r.latest = false;
     },
     V::kReport},
    {"unknownEngineID from another address", L::kAuthPriv,
     [](Input& i) {
       MakeReport(i.m, UsmStat::kUnknownEngineIds, false);
       i.asked = false;
     },
     V::kDrop},
    {"notInTimeWindow with a newer clock", L::kAuthPriv,
     [](Input& i) {
       MakeReport(i.m, UsmStat::kNotInTimeWindows, true);
       i.clock = C::kNewer;
     },
     V::kTakeClockAndResend},
    {"notInTimeWindow with a clock no newer", L::kAuthPriv,
     [](Input& i) { MakeReport(i.m, UsmStat::kNotInTimeWindows, true); },
     V::kReport},
    {"notInTimeWindow with an older clock", L::kAuthPriv,
     [](Input& i) {
       MakeReport(i.m, UsmStat::kNotInTimeWindows, true);
       i.clock = C::kOutside;
     },
     V::kDrop},
    {"notInTimeWindow unauthenticated", L::kAuthPriv,
     [](Input& i) {
       MakeReport(i.m, UsmStat::kNotInTimeWindows, false);
       i.clock = C::kNewer;
     },
     V::kReport},
    {"notInTimeWindow once resent", L::kAuthPriv,
     [](Input& i) {
       MakeReport(i.m, UsmStat::kNotInTimeWindows, true);
       i.clock = C::kNewer;
       i.r.may_resend = false;
     },
     V::kReport},
    {"notInTimeWindow to an earlier GET", L::kAuthPriv,
     [](Input& i) {
       MakeReport(i.m, UsmStat::kNotInTimeWindows, true);
       i.clock = C::kNewer;
       i.r.latest = false;
     },
     V::kReport},
    // notInTimeWindow to a GET sealed with a discovery answer's clock.
    {"notInTimeWindow with an older clock, to a provisional one", L::kAuthPriv,
     [](Input& i) {
       MakeReport(i.m, UsmStat::kNotInTimeWindows, true);
       i.clock = C::kOutside;
       i.r.clock_provisional = true;
     },
     V::kTakeClockAndResend},
    {"the same once resent", L::kAuthPriv,
     [](Input& i) {
       MakeReport(i.m, UsmStat::kNotInTimeWindows, true);
       i.clock = C::kOutside;
       i.r.clock_provisional = true;
       i.r.may_resend = false;
     },
     V::kDrop},
    {"the same to an earlier GET", L::kAuthPriv,
     [](Input& i) {
       MakeReport(i.m, UsmStat::kNotInTimeWindows, true);
       i.clock = C::kOutside;
       i.r.clock_provisional = true;
       i.r.latest = false;
     },
     V::kDrop},
    {"the same with boots at their last value", L::kAuthPriv,
     [](Input& i) {
       MakeReport(i.m, UsmStat::kNotInTimeWindows, true);
       i.m.boots = 2147483647;
       i.clock = C::kOutside;
       i.r.clock_provisional = true;
     },
     V::kDrop},
    {"the same unauthenticated", L::kAuthPriv,
     [](Input& i) {
       MakeReport(i.m, UsmStat::kNotInTimeWindows, false);
       i.r.clock_provisional = true;
     },
     V::kReport},
    {"another authenticated Report outside the window, to a provisional "
     "clock",
     L::kAuthPriv,
     [](Input& i) {
       MakeReport(i.m, UsmStat::kDecryptionErrors, true);
       i.clock = C::kOutside;
       i.r.clock_provisional = true;
     },
     V::kDrop},
    {"a Response outside the window, to a provisional clock", L::kAuthPriv,
     [](Input& i) {
       i.clock = C::kOutside;
       i.r.clock_provisional = true;
     },
     V::kDrop},
};

TEST(V3Rule, EachRuleOnAGoodAnswerChangedInOneRespect) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.what);
    Input in{Answer(row.level), Get(row.level)};
    row.change(in);
    EXPECT_EQ(ClassifyV3(in.m, in.r, in.asked, in.clock), row.verdict);
  }
}

// The answers to discovery: an unauthenticated Report from the address
// asked, whatever it names; its engine ID is taken.
TEST(V3Rule, DiscoveryAnswers) {
  V3Request discovery;
  discovery.discovery = true;
  const auto report = [] {
    OpenedV3 m;
    m.engine_id = kEngine;
    MakeReport(m, UsmStat::kUnknownEngineIds, false);
    return m;
  };
  OpenedV3 m = report();
  EXPECT_EQ(ClassifyV3(m, discovery, true, C::kInside), V::kTakeEngine);
  EXPECT_EQ(ClassifyV3(m, discovery, false, C::kInside), V::kDrop);
  m.engine_id.clear();  // no engine: a Report that says why
  EXPECT_EQ(ClassifyV3(m, discovery, true, C::kInside), V::kReport);
  m = report();
  m.pdu = kTagGetResponse;
  EXPECT_EQ(ClassifyV3(m, discovery, true, C::kInside), V::kDrop);
  m = report();
  m.authenticated = true;
  EXPECT_EQ(ClassifyV3(m, discovery, true, C::kNewer), V::kDrop);
}

// RFC 3414 3.2 step 7b, for boots 7 and time 1000 read at 50 000 ms; judged
// at 60 000 ms, when the agent's time is 1010.
TEST(V3Rule, EngineClockTimeliness) {
  const AgentEngine engine{kEngine, 7, 1000, 50000};
  const struct {
    int32_t boots;
    int32_t time;
    EngineClock clock;
  } kCases[] = {
      {7, 1010, C::kInside},
      {7, 1011, C::kNewer},
      {8, 0, C::kNewer},
      {7, 860, C::kInside},
      {7, 859, C::kOutside},
      {6, 5000, C::kOutside},
      {2147483647, 0, C::kOutside},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(JudgeEngineClock(engine, c.boots, c.time, 60000), c.clock)
        << c.boots << " " << c.time;
  }
}

}  // namespace
