// SPDX-License-Identifier: Apache-2.0
// SnmpManager: the SNMP manager the run talks through (SNMPv1 and SNMPv2c
// with a community, SNMPv3 GETs through its V3Session).
//
// It is driven like a small device: settings are put one by one, then a send
// builds one message from what was put since reset() and returns without
// waiting. Answers are read from the socket only inside deliverPending(),
// which WaitMs calls: each acceptable answer is handed to the handler on the
// calling thread, with its variables readable through varName()/varValue()
// while the handler runs.
//
// Each datagram is classified once against the requests that left: an
// SNMPv1 or SNMPv2c one by ClassifyAnswer (answer_rule.h), an SNMPv3 one by
// ClassifyV3 (v3_rule.h). It is an answer to the latest request, one to an
// earlier request of this run, an SNMPv3 Report, or nothing of ours, which
// is dropped without effect. Its header is read before any variable is
// decoded.
//
// Every refused put, get or send throws Failure with a text that says why.
#ifndef ZORVEL_MANAGER_MANAGER_H_
#define ZORVEL_MANAGER_MANAGER_H_

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "codec/message.h"
#include "manager/answer_rule.h"
#include "manager/v3_session.h"
#include "transport/datagram_socket.h"

class SteadyClock;
class UsmUser;

class SnmpManager {
 public:
  // Handler of one answer: its request-id and error-status.
  using ResponseHandler =
      std::function<void(int32_t requestId, int16_t errorStatus)>;

  // ASN.1 tags of the variable types a SET may carry.
  static constexpr int32_t kTypeInteger = 2;
  static constexpr int32_t kTypeOctetString = 4;

  // The most datagrams one deliverPending() pass takes from the socket, so a
  // flood cannot hold a wait. The socket asks for a 1 MiB receive buffer
  // (about 1300 small datagrams; the kernel grants at most net.core.rmem_max,
  // 208 KiB on a stock system, about 256). With a pass every 10 ms, 1024 a
  // pass keep real answers getting in under a flood of up to about 100 000
  // datagrams a second where the buffer allows it (64 a pass only up to
  // 6 400). A pass of 1024 answers that are each logged takes about 10 ms.
  static constexpr size_t kMaxDatagramsPerPass = 1024;

  // What a run sends, from which the requests remembered for their answers
  // follow: CheckLinkStatus makes at most kAttemptsPerLink attempts (one GET
  // each) for each of the kMaxLinks links, and the status report is one
  // SET. Over SNMPv3 each attempt sends at most
  // V3Session::kMaxSendsPerAttempt messages.
  static constexpr size_t kMaxLinks = 4;
  static constexpr size_t kAttemptsPerLink = 2;
  static constexpr size_t kMaxGetAttempts = kMaxLinks * kAttemptsPerLink;

  // `socket` and `clock` (the host's steady clock, which times the SNMPv3
  // engines' clocks) must outlive the manager; `msg_ids` draws SNMPv3
  // msgIDs (tests script it).
  SnmpManager(DatagramSocket& socket, SteadyClock& clock,
              V3Session::MsgIdSource msg_ids = RandomMsgId);

  // Whether an answer from another address of an agent counts
  // (answer_rule.h). Off unless set.
  void setAcceptOtherAddress(bool accept) {
    rule_.accept_other_address = accept;
  }

  // Start-up: put before activate(). The start-up setting is taken and has
  // no effect.
  void setStartupSetting(int16_t) {}
  void setLocalHost(const std::string& host);
  // Opens the socket. Throws Failure; a second call is refused.
  void activate();
  // Where the socket is bound ("0.0.0.0" for every address). Throw Failure
  // before activate().
  std::string localHost() const;
  int32_t localPort() const;

  // Clears the request being composed: destination, community, request-id,
  // variables and lookup deadline.
  void reset();
  void setRemoteHost(const std::string& host);
  void setRemotePort(int32_t port);
  // The latest moment, in milliseconds of the steady clock (Host::SteadyMs),
  // up to which a send may wait for the remote host's name to be looked up
  // (DatagramSocket::Resolve). 0 after reset(): a name not found by then
  // costs the request, never a wait.
  void setLookupDeadline(int64_t steadyMs);
  // Starts looking up `host` now, for the sends to it later
  // (DatagramSocket::LookUpEarly). Works before activate(); never throws.
  void lookUpEarly(const std::string& host);
  // 1 is SNMPv1 (version field 0 on the wire), 2 SNMPv2c (version field
  // 1), 3 SNMPv3 as the user setV3User names (GETs only); any other is
  // refused.
  void setProtocolVersion(int32_t version);
  // The user SNMPv3 requests are sent as; it must outlive the manager.
  void setV3User(UsmUser* user) { v3_.setUser(user); }
  // Whether an SNMPv3 answer to a GET whose attempt has ended, which never
  // counts, can still be logged (V3Session::LateAnswerMatters): when it
  // says no, such a datagram is dropped before its digest is computed.
  // Until set, every such answer is handed on.
  void setLateAnswerMatters(V3Session::LateAnswerMatters matters) {
    v3_.setLateAnswerMatters(std::move(matters));
  }
  void setCommunity(const std::string& community);
  void setRequestId(int32_t id);
  // Number of variables of the request being composed, 0 to kMaxVariables;
  // new ones start empty.
  void setVarCount(int16_t count);
  // The number of variables: of the request being composed, or of the answer
  // while the handler runs (not bound by kMaxVariables: its first is kept,
  // the others counted).
  int16_t varCount() const { return static_cast<int16_t>(VarsInList()); }
  static constexpr int16_t kMaxVariables = 64;

  // Variable i (0-based). An index outside the list throws Failure.
  void setVarName(int32_t i, const std::string& oid);
  void setVarValue(int32_t i, const std::string& value);
  void setVarType(int32_t i, int32_t asn1_tag);
  std::string varName(int32_t i) const;
  std::string varValue(int32_t i) const;
  // While the handler runs, what the answer is to the run, as the one
  // classification made it (ClassifyAnswer or ClassifyV3); false outside a
  // handler. answersLatestRequest: it answers the latest request, and
  // counts. answerIsReport: an SNMPv3 Report (an agent refusing a request:
  // its first variable names the usmStats counter), which explains an
  // attempt and never counts.
  bool answersLatestRequest() const {
    return answer_to_ == AnswerTo::kLatestRequest;
  }
  bool answerIsReport() const { return answer_to_ == AnswerTo::kReport; }

  // Sends a GetRequest (names only) or a SetRequest (names, types, values)
  // to the remote host and port. Over SNMPv3 the GET is one attempt of the
  // V3Session: an agent whose engine this run does not know yet is first
  // asked for it (discovery); the GET follows from deliverPending once it
  // is known, and may leave again within the attempt (v3_session.h). From
  // the moment it is called, nothing answers an earlier request as the
  // latest, whether or not this one leaves. Throws Failure when not active,
  // when the host is empty or does not resolve, when the port is outside 1
  // to 65535, when a name is not a dotted OID, when an INTEGER value is not
  // a decimal 32-bit number, or as StartGet does (v3_session.h). A request
  // the network cannot carry now (no route, a forbidding route or firewall,
  // a resolver failing for now, a name not found by the lookup deadline) is
  // lost without a failure, as on the wire: no answer will come; so is one
  // whose name's lookup could not run (lookupCannotRun says why).
  void sendGetRequest();
  void sendSetRequest();
  // Why the latest send did not leave when it was for want of its host's
  // address and no lookup of the name could run at all
  // (Resolution::cannot_run): no answer can come, and the network is not
  // the cause. Empty when it left, or was lost or refused for any other
  // reason.
  const std::string& lookupCannotRun() const { return lookup_cannot_run_; }

  // Takes the datagrams waiting on the socket (at most kMaxDatagramsPerPass,
  // and none once `time_up` says so, checked before each) and hands each
  // answer of ours, one at a time, to `handler`. While it runs,
  // varName(0)/varValue(0) read the answer's first variable, value as text
  // (message.h: INTEGER signed decimal, counters, gauges and time ticks
  // unsigned decimal, OCTET STRING its bytes, OID dotted, IpAddress dotted
  // quad, NULL and other types empty), varCount() how many it holds; further
  // variables are not decoded and read as empty. The request's list comes
  // back after. An SNMPv2 exception in the first variable is handed on as
  // error-status 2 (noSuchName). An error-status beyond 16 bits is clamped
  // (it stays non-zero). A
  // datagram from a place no request went to is dropped unread. The handler
  // may call deliverPending() again; when it throws, the exception passes on
  // and the datagrams not yet taken stay waiting. Before activate() it does
  // nothing.
  void deliverPending(const ResponseHandler& handler,
                      const std::function<bool()>& time_up = {});

 private:
  struct Variable {
    std::string name;
    std::string value;
    int32_t type = 0;
  };
  // Variable i of the list; Failure outside it. At stores it to be written.
  Variable& At(int32_t i);
  const Variable& Read(int32_t i) const;
  size_t VarsInList() const;
  static constexpr size_t kNoAnswer = static_cast<size_t>(-1);
  // SNMPv1 and SNMPv2c requests remembered for their answers: every GET
  // and the SET of a run, so none drops out (older ones would first).
  static constexpr size_t kMaxSent = kMaxGetAttempts + 1;

  void Send(uint8_t pdu_tag);
  // Keeps a request that left as the latest.
  void Remember(const SentRequest& request);
  // Classifies one datagram and hands it on when it is ours.
  void Take(const Endpoint& from, std::string_view bytes,
            const ResponseHandler& handler);
  void Deliver(const PduHeader& pdu, FirstVarBind vars, AnswerTo answer_to,
               const ResponseHandler& handler);

  DatagramSocket& socket_;
  bool active_ = false;
  std::string local_host_;
  Endpoint bound_;
  std::string remote_host_;
  int32_t remote_port_ = 0;
  int64_t lookup_deadline_ms_ = 0;
  std::string lookup_cannot_run_;  // of the latest send
  int32_t version_ = 0;
  std::string community_;
  int32_t request_id_ = 0;
  std::vector<Variable> vars_;
  // While a handler runs: how many variables the answer holds (vars_ keeps
  // the first only); kNoAnswer outside a handler.
  size_t answer_count_ = kNoAnswer;
  AnswerRule rule_;
  AnswerTo answer_to_ = AnswerTo::kNothingOfOurs;  // of the answer handled
  std::vector<SentRequest> sent_;  // SNMPv1/v2c requests that left, newest last
  bool latest_left_ = false;       // the newest send left (not lost)
  V3Session v3_;
};

#endif  // ZORVEL_MANAGER_MANAGER_H_
