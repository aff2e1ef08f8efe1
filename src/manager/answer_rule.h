// SPDX-License-Identifier: Apache-2.0
// The answer rule: what an answer that reached the manager is to the run.
//
// The manager keeps every request that left and classifies each datagram
// once, against them; the GET branch, the SET branch and the log allowance
// all read that one result. Pure functions: no socket, no clock.
//
// SNMPv3 messages have a rule of their own (v3_rule.h); this one is for
// SNMPv1 and SNMPv2c. By default an answer counts only from the exact
// address and port its
// request went to (with the zone, for a link-local address): request-ids are
// 1, 2, 3 ... and the community is no secret, so an address is all that
// keeps an off-path forger out. An operator whose agents answer from another
// of their addresses opts in (AnswerRule::accept_other_address): then an
// answer from another address of the same family, at the port a GET went
// to, with that GET's community and request-id, counts too, unless that
// address and port is where another request of this run went.
#ifndef ZORVEL_MANAGER_ANSWER_RULE_H_
#define ZORVEL_MANAGER_ANSWER_RULE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "codec/ber.h"
#include "transport/datagram_socket.h"

// A request that left: where it went, its PDU, version field, community and
// request-id.
struct SentRequest {
  Endpoint to;
  uint8_t pdu = kTagGetRequest;
  std::string community;
  int32_t request_id = 0;
  int32_t version = 0;  // as on the wire: 0 SNMPv1, 1 SNMPv2c
};

// What an answer is to the run.
enum class AnswerTo {
  // Nothing of ours: dropped before the handler sees it.
  kNothingOfOurs,
  // An earlier request of this run: from an agent the run asked (an answer
  // to an earlier attempt, or a stray id), or from another address allowed
  // above for an earlier GET. Handed on, may be logged, never counts.
  kEarlierRequest,
  // The latest request that left: it counts.
  kLatestRequest,
  // An SNMPv3 Report (v3_rule.h): handed on, may be logged, never counts.
  kReport,
};

// What the manager reads of an answer before it decodes any variable.
struct AnswerHead {
  int32_t version = 0;
  std::string_view community;
  int32_t request_id = 0;
};

struct AnswerRule {
  bool accept_other_address = false;
};

// SameAgent is true when `a` and `b` are the same address and port. The
// zone counts only for a link-local IPv6 address, the one kind it tells
// apart: the kernel reports zone 0 for answers from any other.
bool SameAgent(const Endpoint& a, const Endpoint& b);

// MayAnswer is false when nothing from `from` can be ours, whatever it
// holds: the datagram is then dropped unread, so a stranger costs nothing.
bool MayAnswer(const Endpoint& from, const std::vector<SentRequest>& sent,
               const AnswerRule& rule);

// ClassifyAnswer says what an answer with `head` from `from` is, given the
// requests `sent` in this run (newest last) and `latest`, the newest of
// them when the latest send left (nullptr when it was lost or refused:
// then nothing answers it).
AnswerTo ClassifyAnswer(const Endpoint& from, const AnswerHead& head,
                        const std::vector<SentRequest>& sent,
                        const SentRequest* latest, const AnswerRule& rule);

#endif  // ZORVEL_MANAGER_ANSWER_RULE_H_
