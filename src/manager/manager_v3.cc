// SPDX-License-Identifier: Apache-2.0
// SnmpManager's SNMPv3 GETs: engine discovery, sealed requests, and the
// answers opened, checked and classified; see manager.h.
#include <algorithm>
#include <chrono>
#include <limits>

#include "manager/manager.h"
#include "codec/scoped_pdu.h"
#include "codec/usm_reports.h"
#include "codec/v3_message.h"
#include "base/failure.h"
#include "usm/nettle_library.h"
#include "usm/salt.h"
#include "usm/user.h"

namespace {

int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// How far an authenticated answer's engine time may lag behind what the
// manager knows of it (RFC 3414 3.2.7).
constexpr int32_t kTimeWindowSeconds = 150;

// RFC 3414 3.2.7 for the side that is not authoritative: whether an
// authenticated message with `boots` and `time` is timely for `engine`, and
// the newer notion of the agent's clock it brings.
bool TakeEngineClock(AgentEngine& engine, int32_t boots, int32_t time,
                     int64_t now_ms) {
  constexpr int32_t kLatestBoots = std::numeric_limits<int32_t>::max();
  if (boots == kLatestBoots || boots < engine.boots) return false;
  if (boots > engine.boots || time > EngineTimeNow(engine, now_ms)) {
    engine.boots = boots;
    engine.time = time;
    engine.read_at_ms = now_ms;
    return true;
  }
  return time >= EngineTimeNow(engine, now_ms) - kTimeWindowSeconds;
}

}  // namespace

// SNMPv3.

int32_t SnmpManager::NextMsgId() {
  if (!v3_used_) {
    // msgIDs start at random, so that an off-path forger cannot know them
    // as it knows the request-ids; salts likewise.
    v3_used_ = true;
    SaltCounter random = SaltCounter::Random();
    next_salt_ = random.Next();
    next_msg_id_ = static_cast<int32_t>(next_salt_ >> 34);  // 30 bits
  }
  const int32_t id = next_msg_id_;
  next_msg_id_ = next_msg_id_ == std::numeric_limits<int32_t>::max()
                     ? 0
                     : next_msg_id_ + 1;
  return id;
}

AgentEngine* SnmpManager::FindEngine(const Endpoint& agent) {
  for (auto& [endpoint, engine] : engines_) {
    if (SameAgent(endpoint, agent)) return &engine;
  }
  return nullptr;
}

void SnmpManager::SendV3Get(const Endpoint& to, const SnmpMessage& pdu) {
  // A user with authentication needs the crypto library: loaded before the
  // first request leaves, a missing one fails this send, not the handling
  // of an answer later.
  if (user_->level() != SecurityLevel::kNoAuthNoPriv) Nettle();
  v3_get_ = V3Get{to, pdu, false};
  if (const AgentEngine* engine = FindEngine(to)) {
    SealAndSendV3Get(*engine);
    return;
  }
  // Once per agent and run: ask for its engine ID, boots and time.
  const int32_t msg_id = NextMsgId();
  const std::optional<std::string> bytes =
      EncodeDiscoveryRequest(msg_id, pdu.request_id, kManagerMaxSize);
  if (!bytes) throw Failure("the request cannot be encoded");
  if (!socket_.Send(to, *bytes)) return;
  if (discoveries_.size() == kMaxSent) discoveries_.erase(discoveries_.begin());
  discoveries_.push_back(Discovery{to, msg_id, pdu.request_id});
}

void SnmpManager::SealAndSendV3Get(const AgentEngine& engine) {
  const V3Get& get = *v3_get_;
  const int32_t msg_id = NextMsgId();
  const std::optional<std::string> bytes =
      SealV3Request(*user_, engine, EngineTimeNow(engine, SteadyMs()), msg_id,
                    get.pdu, next_salt_++);
  if (!bytes) throw Failure("the request cannot be encoded");
  latest_left_ = false;
  if (!socket_.Send(get.to, *bytes)) return;
  Remember(SentRequest{get.to, kTagGetRequest, "", get.pdu.request_id,
                       kVersion3, msg_id,
                       user_->level() != SecurityLevel::kNoAuthNoPriv});
}

bool SnmpManager::TakeV3(const Endpoint& from, std::string_view bytes,
                         const ResponseHandler& handler) {
  const std::optional<int32_t> msg_id = PeekV3MsgId(bytes);
  if (!msg_id) return false;
  for (size_t i = 0; i < discoveries_.size(); ++i) {
    if (discoveries_[i].msg_id == *msg_id &&
        SameAgent(from, discoveries_[i].to)) {
      TakeDiscovery(i, bytes, handler);
      return true;
    }
  }
  const auto request =
      std::find_if(sent_.begin(), sent_.end(), [&](const SentRequest& r) {
        return r.version == kVersion3 && r.msg_id == *msg_id &&
               (r.any_address || SameAgent(from, r.to));
      });
  if (request == sent_.end() || user_ == nullptr) return true;
  AgentEngine* engine = FindEngine(request->to);
  if (engine == nullptr) return true;
  std::optional<OpenedV3> opened = OpenV3Answer(bytes, *user_, engine->id);
  if (!opened) return true;
  const bool report = opened->pdu == kTagReport;
  if (opened->authenticated) {
    const bool latest = latest_left_ && &*request == &sent_.back();
    const bool out_of_window =
        report && opened->vars.first &&
        opened->vars.first->oid == UsmStatOid(UsmStat::kNotInTimeWindows);
    if (out_of_window) {
      // The agent's clock, vouched for by its digest: take it and ask
      // again, once per GET.
      engine->boots = opened->boots;
      engine->time = opened->time;
      engine->read_at_ms = SteadyMs();
      if (latest && v3_get_ && !v3_get_->resent) {
        v3_get_->resent = true;
        SealAndSendV3Get(*engine);
        return true;
      }
    } else if (!TakeEngineClock(*engine, opened->boots, opened->time,
                                SteadyMs())) {
      return true;  // not timely: a replay, or an agent that rebooted
    }
  } else if (!report && user_->level() != SecurityLevel::kNoAuthNoPriv) {
    return true;  // an answer the user's key does not vouch for
  }
  // A Response comes at the level its request went (RFC 3412 7.2.12): one
  // in clear to an encrypted GET is not the agent's answer to it.
  if (!report &&
      opened->encrypted != (user_->level() == SecurityLevel::kAuthPriv)) {
    return true;
  }
  AnswerHead head;
  head.version = kVersion3;
  head.request_id = opened->request_id;
  head.msg_id = opened->msg_id;
  head.authenticated = opened->authenticated;
  head.report = report;
  const AnswerTo answer_to = ClassifyAnswer(
      from, head, sent_, latest_left_ ? &sent_.back() : nullptr, rule_);
  if (answer_to == AnswerTo::kNothingOfOurs) return true;
  const PduHeader pdu{opened->pdu, opened->request_id, opened->error_status, 0,
                      {}};
  Deliver(pdu, std::move(opened->vars), answer_to, report, handler);
  return true;
}

void SnmpManager::TakeDiscovery(size_t index, std::string_view bytes,
                                const ResponseHandler& handler) {
  const Discovery discovery = discoveries_[index];
  const std::optional<DecodedV3> decoded = DecodeV3Message(bytes);
  if (!decoded || (decoded->message.flags & kFlagAuth)) return;
  const V3Message& message = decoded->message;
  const std::optional<ScopedPduHeader> scoped =
      DecodeScopedPduHeader(message.data);
  if (!scoped || scoped->pdu.pdu != kTagReport) return;
  discoveries_.erase(discoveries_.begin() + static_cast<ptrdiff_t>(index));
  if (message.engine_id.empty()) {
    // No engine to speak to: the Report says why, as any other would.
    std::optional<FirstVarBind> vars =
        DecodeFirstVarBind(scoped->pdu.var_binds);
    if (!vars) return;
    const PduHeader pdu{kTagReport, scoped->pdu.request_id, 0, 0, {}};
    Deliver(pdu, std::move(*vars), AnswerTo::kEarlierRequest, true, handler);
    return;
  }
  if (FindEngine(discovery.to) == nullptr) {
    engines_.emplace_back(
        discovery.to, AgentEngine{std::string(message.engine_id),
                                  message.engine_boots, message.engine_time,
                                  SteadyMs()});
  }
  // The GET waiting for this agent's engine follows, unless it has left.
  if (v3_get_ && SameAgent(v3_get_->to, discovery.to) && !latest_left_) {
    SealAndSendV3Get(*FindEngine(discovery.to));
  }
}
