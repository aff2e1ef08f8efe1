// SPDX-License-Identifier: Apache-2.0
#include "manager/answer_rule.h"

#include <algorithm>

#include "codec/message.h"

namespace {

bool IsLinkLocal(const Endpoint& endpoint) {
  return endpoint.ipv6 && endpoint.address6[0] == 0xFE &&
         (endpoint.address6[1] & 0xC0) == 0x80;
}

// Another address of the agent a GET went to: same family and port. A SET
// is answered by the product's own agent, on the address it was sent to.
bool AtItsPort(const Endpoint& from, const SentRequest& request) {
  return request.pdu == kTagGetRequest && from.ipv6 == request.to.ipv6 &&
         from.port == request.to.port;
}

bool Asked(const Endpoint& from, const std::vector<SentRequest>& sent) {
  return std::any_of(sent.begin(), sent.end(), [&](const SentRequest& r) {
    return SameAgent(from, r.to);
  });
}

}  // namespace

bool SameAgent(const Endpoint& a, const Endpoint& b) {
  if (a.ipv6 != b.ipv6 || a.port != b.port) return false;
  if (!a.ipv6) return a.address == b.address;
  return a.address6 == b.address6 &&
         (!IsLinkLocal(a) || a.scope_id == b.scope_id);
}

bool MayAnswer(const Endpoint& from, const std::vector<SentRequest>& sent,
               const AnswerRule& rule) {
  return std::any_of(sent.begin(), sent.end(), [&](const SentRequest& r) {
    return SameAgent(from, r.to) ||
           (rule.accept_other_address && AtItsPort(from, r));
  });
}

AnswerTo ClassifyAnswer(const Endpoint& from, const AnswerHead& head,
                        const std::vector<SentRequest>& sent,
                        const SentRequest* latest, const AnswerRule& rule) {
  // An address some request of this run went to speaks only for the
  // requests that went there: one link's agent never answers another's.
  const bool asked = Asked(from, sent);
  const auto answers = [&](const SentRequest& r) {
    if (head.request_id != r.request_id || head.version != r.version) {
      return false;
    }
    if (SameAgent(from, r.to)) return true;
    return rule.accept_other_address && !asked && AtItsPort(from, r) &&
           head.community == r.community;
  };
  if (latest != nullptr && answers(*latest)) {
    return AnswerTo::kLatestRequest;
  }
  const bool earlier =
      std::any_of(sent.begin(), sent.end(), [&](const SentRequest& r) {
        return (SameAgent(from, r.to) && head.version == r.version) ||
               answers(r);
      });
  return earlier ? AnswerTo::kEarlierRequest : AnswerTo::kNothingOfOurs;
}
