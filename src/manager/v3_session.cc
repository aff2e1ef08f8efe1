// SPDX-License-Identifier: Apache-2.0
// V3Session; see v3_session.h.
#include "manager/v3_session.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>

#include "base/failure.h"
#include "base/steady_clock.h"
#include "codec/usm_reports.h"
#include "usm/nettle_library.h"
#include "usm/user.h"

namespace {

// Draws before giving up on a fresh msgID: a run uses a few dozen of 2^31.
constexpr int kMsgIdDraws = 64;

AnswerTo AnswerOf(V3Verdict verdict) {
  switch (verdict) {
    case V3Verdict::kReport:
    case V3Verdict::kTakeClockAndResend:
      return AnswerTo::kReport;
    case V3Verdict::kEarlierAnswer:
      return AnswerTo::kEarlierRequest;
    case V3Verdict::kLatestAnswer:
      return AnswerTo::kLatestRequest;
    default:
      return AnswerTo::kNothingOfOurs;
  }
}

}  // namespace

int32_t RandomMsgId() {
  uint32_t bits = 0;
  ssize_t got;
  do {
    got = getrandom(&bits, sizeof bits, GRND_NONBLOCK);
  } while (got < 0 && errno == EINTR);
  // A msgID an off-path forger could foresee would let it answer: no
  // fallback to anything it could work out.
  if (got != static_cast<ssize_t>(sizeof bits)) {
    throw Failure("the system gives no random numbers for SNMPv3 msgIDs");
  }
  return static_cast<int32_t>(bits & 0x7FFFFFFFu);
}

V3Session::V3Session(DatagramSocket& socket, SteadyClock& clock,
                     MsgIdSource msg_ids, size_t max_attempts)
    : socket_(socket),
      clock_(clock),
      msg_ids_(std::move(msg_ids)),
      max_sent_(max_attempts * kMaxSendsPerAttempt) {}

int32_t V3Session::NextMsgId() {
  used_ = true;
  for (int draw = 0; draw < kMsgIdDraws; ++draw) {
    const int32_t id = msg_ids_();
    if (id >= 0 && used_msg_ids_.insert(id).second) return id;
  }
  throw Failure("no fresh SNMPv3 msgID could be drawn");
}

AgentEngine* V3Session::FindEngine(const Endpoint& agent) {
  for (auto& [endpoint, engine] : engines_) {
    if (SameAgent(endpoint, agent)) return &engine;
  }
  return nullptr;
}

void V3Session::Remember(Sent sent) {
  if (sent_.size() >= max_sent_ && !sent_.empty()) sent_.erase(sent_.begin());
  sent_.push_back(std::move(sent));
}

void V3Session::StartGet(const Endpoint& to, const SnmpMessage& pdu) {
  get_.reset();
  if (user_ == nullptr) throw Failure("no SNMPv3 user was set");
  // A user with authentication needs the crypto library: loaded before the
  // first message leaves, a missing one fails this send, not the handling
  // of an answer later.
  if (user_->level() != SecurityLevel::kNoAuthNoPriv) Nettle();
  get_ = Get{to, pdu, {}, false, false, ++attempts_};
  if (FindEngine(to) != nullptr) {
    SealAndSend();
  } else {
    SendDiscovery();
  }
}

void V3Session::SendDiscovery() {
  // Ask the agent for its engine ID, boots and time.
  Get& get = *get_;
  get.latest_msg_id.reset();
  const int32_t msg_id = NextMsgId();
  const std::optional<std::string> bytes =
      EncodeDiscoveryRequest(msg_id, get.pdu.request_id, kManagerMaxSize);
  if (!bytes) throw Failure("the request cannot be encoded");
  if (!socket_.Send(get.to, *bytes)) return;
  Remember(Sent{msg_id, get.attempt, get.to, true, get.pdu.request_id, "", "",
                SecurityLevel::kNoAuthNoPriv});
}

void V3Session::SealAndSend() {
  Get& get = *get_;
  const AgentEngine& engine = *FindEngine(get.to);
  get.latest_msg_id.reset();
  const int32_t msg_id = NextMsgId();
  if (!salts_) salts_ = SaltCounter::Random();
  const std::optional<std::string> bytes =
      SealV3Request(*user_, engine, EngineTimeNow(engine, clock_.SteadyMs()),
                    msg_id, get.pdu, salts_->Next());
  if (!bytes) throw Failure("the request cannot be encoded");
  if (!socket_.Send(get.to, *bytes)) return;
  Remember(Sent{msg_id, get.attempt, get.to, false, get.pdu.request_id,
                engine.id, user_->name(), user_->level()});
  get.latest_msg_id = msg_id;
}

V3Request V3Session::RequestOf(const Sent& sent) const {
  V3Request request;
  request.discovery = sent.discovery;
  request.request_id = sent.request_id;
  request.engine_id = sent.engine_id;
  // A GET goes to the agent's default context: its engine, no name.
  request.context_engine_id = sent.engine_id;
  request.context_name = "";
  request.user_name = sent.user_name;
  request.level = sent.level;
  request.latest = get_ && get_->latest_msg_id == sent.msg_id;
  request.may_rediscover = get_ && !get_->rediscovered;
  request.may_resend = get_ && !get_->resent;
  return request;
}

bool V3Session::Take(const Endpoint& from, std::string_view bytes,
                     std::optional<Delivery>* out) {
  const std::optional<int32_t> msg_id = PeekV3MsgId(bytes);
  if (!msg_id) return false;
  const auto named =
      std::find_if(sent_.begin(), sent_.end(),
                   [&](const Sent& s) { return s.msg_id == *msg_id; });
  if (named == sent_.end() || user_ == nullptr) return true;
  const Sent sent = *named;  // acting on the verdict may change sent_
  // A GET's attempt that has ended: its answers can no longer count, and
  // when they can no longer be logged either, its digest is not worth
  // computing. (A discovery's answer still teaches the agent's engine.)
  if (!sent.discovery && AttemptEnded(sent) &&
      !late_answer_matters_(sent.request_id)) {
    return true;
  }
  std::optional<OpenedV3> opened = OpenV3Answer(bytes, *user_, sent.engine_id);
  if (!opened) return true;
  const int64_t now_ms = clock_.SteadyMs();
  AgentEngine* engine = sent.discovery ? nullptr : FindEngine(sent.to);
  // The clock of an engine discovered again since the GET left is not
  // known: its message cannot be judged timely.
  if (engine != nullptr && engine->id != sent.engine_id) engine = nullptr;
  EngineClock clock = EngineClock::kOutside;
  V3Request request = RequestOf(sent);
  if (engine != nullptr) {
    if (opened->authenticated) {
      clock = JudgeEngineClock(*engine, opened->boots, opened->time, now_ms);
    }
    request.clock_provisional = engine->clock_provisional;
  }
  const V3Verdict verdict =
      ClassifyV3(*opened, request, SameAgent(from, sent.to), clock);
  if (verdict == V3Verdict::kDrop) return true;
  if (engine != nullptr && opened->authenticated) {
    // Vouched for by the agent's digest: a newer clock (RFC 3414 3.2.7b), or
    // the agent's own correction of a provisional one, is taken; and the
    // clock known, timely for the agent, is no longer provisional.
    if (clock == EngineClock::kNewer ||
        verdict == V3Verdict::kTakeClockAndResend) {
      engine->boots = opened->boots;
      engine->time = opened->time;
      engine->read_at_ms = now_ms;
    }
    engine->clock_provisional = false;
  }
  if (sent.discovery) {
    // A discovery is answered once.
    sent_.erase(std::find_if(sent_.begin(), sent_.end(), [&](const Sent& s) {
      return s.msg_id == sent.msg_id;
    }));
  }
  switch (verdict) {
    case V3Verdict::kTakeEngine:
      if (FindEngine(sent.to) == nullptr) {
        engines_.emplace_back(
            sent.to, AgentEngine{opened->engine_id, opened->boots, opened->time,
                                 now_ms, true});
      }
      // The GET waiting for this agent's engine follows, unless it has
      // left.
      if (get_ && SameAgent(get_->to, sent.to) && !get_->latest_msg_id) {
        SealAndSend();
      }
      return true;
    case V3Verdict::kRediscover:
      get_->rediscovered = true;
      engines_.erase(std::remove_if(engines_.begin(), engines_.end(),
                                    [&](const auto& known) {
                                      return SameAgent(known.first, sent.to);
                                    }),
                     engines_.end());
      SendDiscovery();
      return true;
    case V3Verdict::kTakeClockAndResend:
      get_->resent = true;
      SealAndSend();
      break;  // and the Report is handed on, to be logged
    default:
      break;
  }
  *out = Delivery{
      AnswerOf(verdict),
      PduHeader{opened->pdu, opened->request_id, opened->error_status, 0, {}},
      std::move(opened->vars)};
  return true;
}
