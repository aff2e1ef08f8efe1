// SPDX-License-Identifier: Apache-2.0
// The SNMPv3 answer rule: what an agent's SNMPv3 message is to the run.
//
// Every SNMPv3 request leaves with a msgID drawn at random and never used
// again in the run, so a message's msgID names the one request it can
// answer. Once the message is opened (v3_wire.h: its digest checked and its
// scoped PDU decrypted when it says so), ClassifyV3 decides, from it, that
// request, where it came from and what the agent's clock says, what happens:
// the session (v3_session.h) acts on the verdict and the run's handler reads
// it, and nothing else decides. Pure functions: no socket, no clock.
//
// A discovery request (RFC 3414 4) is answered by an unauthenticated Report
// from the address asked, carrying the agent's engine ID. A sealed GET is
// answered, at every security level, only by a Response that names the
// engine the GET was sealed for (msgAuthoritativeEngineID), the user
// (msgUserName) and the GET's context (contextEngineID, contextName; RFC 3412
// 7.2.10, 7.2.11); with authentication, only by one whose digest checks out
// and whose clock is timely (RFC 3414 3.2 step 7), from any address, as only
// the agent that holds the user's key can make it, and at the GET's level of
// privacy (RFC 3412 7.2.12); without, only from the address asked. A Report
// never counts: it explains an attempt, and may ask for something the
// session does once per attempt (discover the engine again, or send the GET
// again with the agent's clock).
//
// The clock a discovery answer brings is provisional: that answer is not
// authenticated, so anyone who sees the discovery can answer it first with
// the agent's engine ID and a false clock, and a GET sealed with a clock
// ahead of the agent's draws an authenticated notInTimeWindow Report with
// an older one, which the timeliness rule would drop for good. So the
// agent's own notInTimeWindow Report to the latest GET replaces a
// provisional clock even when older; every other authenticated message's
// clock goes through the timeliness rule.
#ifndef ZORVEL_MANAGER_V3_RULE_H_
#define ZORVEL_MANAGER_V3_RULE_H_

#include <cstdint>
#include <string_view>

#include "manager/v3_wire.h"
#include "usm/user.h"

// How far an authenticated message's engine time may lag behind what the
// manager knows of the agent's clock (RFC 3414 3.2 step 7b).
inline constexpr int32_t kTimeWindowSeconds = 150;

// What an authenticated message's boots and time are to what the manager
// knows of the agent's clock.
enum class EngineClock {
  // Outside the time window: older boots, boots at their last value, or the
  // same boots with a time more than kTimeWindowSeconds behind. A replay, or
  // a forgery; never taken.
  kOutside,
  // Within the window, and no newer than what is known.
  kInside,
  // Newer boots, or the same boots with a later time: timely, and the
  // manager's notion of the agent's clock moves to it.
  kNewer,
};

// JudgeEngineClock applies RFC 3414 3.2 step 7b (the side that is not
// authoritative) to `boots` and `time` read at `now_ms` of the steady clock,
// against `engine` as known.
EngineClock JudgeEngineClock(const AgentEngine& engine, int32_t boots,
                             int32_t time, int64_t now_ms);

// The request a message's msgID names, as it left.
struct V3Request {
  bool discovery = false;
  int32_t request_id = 0;
  // A GET's: the engine it was sealed for and its context, the user's name
  // and level it went with.
  std::string_view engine_id;
  std::string_view context_engine_id;
  std::string_view context_name;
  std::string_view user_name;
  SecurityLevel level = SecurityLevel::kNoAuthNoPriv;
  // The newest GET of the current attempt, and no request left since.
  bool latest = false;
  // The engine's clock the GET was sealed with is provisional
  // (AgentEngine::clock_provisional).
  bool clock_provisional = false;
  // The attempt has not yet discovered the engine again, or sent its GET
  // again for the agent's clock.
  bool may_rediscover = false;
  bool may_resend = false;
};

enum class V3Verdict {
  // Nothing of ours, or nothing the run can use: dropped unseen.
  kDrop,
  // The agent's answer to discovery: its engine ID, boots and time are
  // taken (an engine already known is kept), and the GET waiting for it
  // leaves.
  kTakeEngine,
  // The agent asked does not know the engine the GET was sealed for: it is
  // forgotten and discovered again, and the GET leaves once more.
  kRediscover,
  // The agent reports the GET out of its time window, with a clock vouched
  // for by its digest that is newer, or replaces a provisional one: the
  // clock is taken, the GET leaves again, and the Report is logged.
  kTakeClockAndResend,
  // A Report to log: it says why an attempt goes unanswered, never counts.
  kReport,
  // An answer to an earlier request of the run: may be logged, never counts.
  kEarlierAnswer,
  // The answer to the latest GET: it counts.
  kLatestAnswer,
};

// ClassifyV3 is what `message`, named by its msgID as answering `request`,
// is to the run. `from_asked` says it comes from the address the request
// went to; `clock` is JudgeEngineClock's verdict on its boots and time (read
// only when it is authenticated).
V3Verdict ClassifyV3(const OpenedV3& message, const V3Request& request,
                     bool from_asked, EngineClock clock);

#endif  // ZORVEL_MANAGER_V3_RULE_H_
