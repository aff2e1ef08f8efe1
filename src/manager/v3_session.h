// SPDX-License-Identifier: Apache-2.0
// V3Session: the SNMPv3 side of the manager, for one run. It knows the
// agents' engines, asks an agent for its engine (discovery) before the
// first GET to it, seals each GET as the user, and reads the agents'
// messages back through ClassifyV3 (v3_rule.h), acting on its verdict.
//
// An attempt is one GET of the run's procedures (StartGet), ended by the
// next request of any kind (EndGet). Within an attempt the session sends,
// each at most once: a discovery when the agent's engine is not known; the
// GET; a discovery again when the agent reports the engine unknown, then
// the GET again; the GET again when the agent reports it out of its time
// window with a newer clock, or with any clock when the one the GET was
// sealed with is the provisional clock of a discovery answer (v3_rule.h).
// So an attempt sends at most kMaxSendsPerAttempt messages. Each carries a
// msgID drawn at random (MsgIdSource), never one used before in the run.
//
// A message naming a request whose attempt has ended can never count; it
// can only be logged. Unless LateAnswerMatters says it still may be, it is
// dropped as soon as its msgID is read, before its digest is computed, so a
// flood naming such a request costs little.
#ifndef ZORVEL_MANAGER_V3_SESSION_H_
#define ZORVEL_MANAGER_V3_SESSION_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "codec/message.h"
#include "manager/answer_rule.h"
#include "manager/v3_rule.h"
#include "manager/v3_wire.h"
#include "transport/datagram_socket.h"
#include "usm/privacy.h"

class SteadyClock;
class UsmUser;

// RandomMsgId is a msgID, 0 to 2^31-1, drawn from getrandom(2). Throws
// Failure when the system gives no random bytes.
int32_t RandomMsgId();

class V3Session {
 public:
  // Draws a msgID from 0 to 2^31-1; tests script it.
  using MsgIdSource = std::function<int32_t()>;
  // Whether an answer to a request with `request_id` whose attempt has
  // ended can still change anything (a line of the log).
  using LateAnswerMatters = std::function<bool(int32_t request_id)>;

  // The most messages one attempt sends: discovery, GET, discovery again,
  // GET again, and the GET once more for the agent's clock.
  static constexpr size_t kMaxSendsPerAttempt = 5;

  // `socket` and `clock` must outlive the session. `max_attempts` bounds the
  // requests remembered for their answers: kMaxSendsPerAttempt for each, so
  // in a run of at most that many attempts none drops out.
  V3Session(DatagramSocket& socket, SteadyClock& clock, MsgIdSource msg_ids,
            size_t max_attempts);

  // The user the next GET is sent as; it must outlive the session.
  void setUser(UsmUser* user) { user_ = user; }
  UsmUser* user() const { return user_; }
  // Until set, every late answer matters (is opened and handed on).
  void setLateAnswerMatters(LateAnswerMatters matters) {
    late_answer_matters_ = std::move(matters);
  }
  // Whether a msgID has been drawn in this run, which happens as the first
  // SNMPv3 message is made, before it is sent: until then no datagram is
  // read as SNMPv3.
  bool used() const { return used_; }

  // StartGet starts an attempt: the GET of `pdu` (its PDU fields) to `to`,
  // sealed for the agent's engine, or a discovery first when the engine is
  // not known yet. A message the network cannot carry is lost without a
  // failure. Throws Failure when no user is set, when the crypto library a
  // user with authentication needs cannot be loaded (usm/nettle_library.h),
  // or when a message cannot be encoded or no msgID drawn.
  void StartGet(const Endpoint& to, const SnmpMessage& pdu);
  // EndGet ends the attempt: another request is the latest now.
  void EndGet() { get_.reset(); }

  // What a message is to the run, for the handler.
  struct Delivery {
    AnswerTo answer_to = AnswerTo::kNothingOfOurs;
    PduHeader pdu;
    FirstVarBind vars;
  };
  // Take reads `bytes` from `from`. False when they hold no SNMPv3 message
  // (then they may be SNMPv1's). Otherwise it acts on what ClassifyV3 says
  // (learning an engine, sending again) and sets `*out` to what the handler
  // is to see, or leaves it empty when nothing. Throws Failure as StartGet.
  bool Take(const Endpoint& from, std::string_view bytes,
            std::optional<Delivery>* out);

 private:
  // A message that left, remembered for its answers.
  struct Sent {
    int32_t msg_id = 0;
    uint64_t attempt = 0;  // the attempt it left in
    Endpoint to;
    bool discovery = false;
    int32_t request_id = 0;
    std::string engine_id;  // a GET's; its contextEngineID too
    std::string user_name;
    SecurityLevel level = SecurityLevel::kNoAuthNoPriv;
  };
  // The GET of the current attempt.
  struct Get {
    Endpoint to;
    SnmpMessage pdu;
    std::optional<int32_t>
        latest_msg_id;  // of the newest sealed send that left
    bool rediscovered = false;
    bool resent = false;
    uint64_t attempt = 0;  // 1 for the run's first, then on
  };

  int32_t NextMsgId();
  AgentEngine* FindEngine(const Endpoint& agent);
  void Remember(Sent sent);
  void SendDiscovery();
  void SealAndSend();
  V3Request RequestOf(const Sent& sent) const;
  bool AttemptEnded(const Sent& sent) const {
    return !get_ || get_->attempt != sent.attempt;
  }

  DatagramSocket& socket_;
  SteadyClock& clock_;
  MsgIdSource msg_ids_;
  size_t max_sent_;
  UsmUser* user_ = nullptr;
  LateAnswerMatters late_answer_matters_ = [](int32_t) { return true; };
  bool used_ = false;
  uint64_t attempts_ = 0;  // started in the run
  std::optional<Get> get_;
  std::vector<Sent> sent_;                                 // newest last
  std::vector<std::pair<Endpoint, AgentEngine>> engines_;  // known this run
  std::set<int32_t> used_msg_ids_;
  std::optional<SaltCounter> salts_;
};

#endif  // ZORVEL_MANAGER_V3_SESSION_H_
