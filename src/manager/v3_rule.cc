// SPDX-License-Identifier: Apache-2.0
#include "manager/v3_rule.h"

#include <limits>

#include "codec/message.h"
#include "codec/usm_reports.h"

namespace {

// Boots at their last value: such an engine is never timely (RFC 3414 2.2.2).
constexpr int32_t kLatestBoots = std::numeric_limits<int32_t>::max();

bool Names(const OpenedV3& message, UsmStat stat) {
  return message.vars.first && message.vars.first->oid == UsmStatOid(stat);
}

V3Verdict ClassifyDiscoveryAnswer(const OpenedV3& message, bool from_asked) {
  if (message.pdu != kTagReport || message.authenticated || !from_asked) {
    return V3Verdict::kDrop;
  }
  // No engine to speak to: the Report says why, as any other would.
  return message.engine_id.empty() ? V3Verdict::kReport
                                   : V3Verdict::kTakeEngine;
}

V3Verdict ClassifyReport(const OpenedV3& message, const V3Request& request,
                         bool from_asked, EngineClock clock) {
  if (!message.authenticated) {
    // Nothing vouches for it but where it comes from.
    if (!from_asked) return V3Verdict::kDrop;
    if (Names(message, UsmStat::kUnknownEngineIds) && request.latest &&
        request.may_rediscover) {
      return V3Verdict::kRediscover;
    }
    return V3Verdict::kReport;
  }
  const bool may_resend_for_clock =
      Names(message, UsmStat::kNotInTimeWindows) && request.latest &&
      request.may_resend;
  // The agent's own word on its clock, to the GET just sealed with one
  // nothing vouched for: taken even when older, though never boots at
  // their last value.
  if (may_resend_for_clock && request.clock_provisional &&
      message.boots != kLatestBoots) {
    return V3Verdict::kTakeClockAndResend;
  }
  if (clock == EngineClock::kOutside) return V3Verdict::kDrop;
  if (may_resend_for_clock && clock == EngineClock::kNewer) {
    return V3Verdict::kTakeClockAndResend;
  }
  return V3Verdict::kReport;
}

V3Verdict ClassifyResponse(const OpenedV3& message, const V3Request& request,
                           bool from_asked, EngineClock clock) {
  if (request.level == SecurityLevel::kNoAuthNoPriv) {
    if (!from_asked || message.authenticated) return V3Verdict::kDrop;
  } else if (!message.authenticated || clock == EngineClock::kOutside ||
             message.encrypted != (request.level == SecurityLevel::kAuthPriv)) {
    return V3Verdict::kDrop;
  }
  if (message.engine_id != request.engine_id ||
      message.user_name != request.user_name ||
      message.context_engine_id != request.context_engine_id ||
      message.context_name != request.context_name) {
    return V3Verdict::kDrop;
  }
  // Another request-id from the agent asked: an earlier attempt's answer
  // or a stray id, logged and never counted.
  if (message.request_id != request.request_id) {
    return from_asked ? V3Verdict::kEarlierAnswer : V3Verdict::kDrop;
  }
  return request.latest ? V3Verdict::kLatestAnswer : V3Verdict::kEarlierAnswer;
}

}  // namespace

EngineClock JudgeEngineClock(const AgentEngine& engine, int32_t boots,
                             int32_t time, int64_t now_ms) {
  if (boots == kLatestBoots || boots < engine.boots) {
    return EngineClock::kOutside;
  }
  const int32_t known = EngineTimeNow(engine, now_ms);
  if (boots > engine.boots || time > known) return EngineClock::kNewer;
  return time >= known - kTimeWindowSeconds ? EngineClock::kInside
                                            : EngineClock::kOutside;
}

V3Verdict ClassifyV3(const OpenedV3& message, const V3Request& request,
                     bool from_asked, EngineClock clock) {
  if (request.discovery) return ClassifyDiscoveryAnswer(message, from_asked);
  if (message.pdu == kTagReport) {
    return ClassifyReport(message, request, from_asked, clock);
  }
  if (message.pdu != kTagGetResponse) return V3Verdict::kDrop;
  return ClassifyResponse(message, request, from_asked, clock);
}
