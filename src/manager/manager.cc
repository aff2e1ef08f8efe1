// SPDX-License-Identifier: Apache-2.0
// SnmpManager over a DatagramSocket; see manager.h.
#include "manager/manager.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

#include "base/dotted_quad.h"
#include "base/failure.h"
#include "codec/message.h"

namespace {

// The error-status of SNMPv1's noSuchName.
constexpr int32_t kErrorNoSuchName = 2;

void RequireActive(bool active) {
  if (!active) throw Failure("the SNMP manager is not active");
}

std::string VarLabel(size_t i) { return "variable " + std::to_string(i); }

// The variable as it goes into a request. Throws Failure when the name is
// not an OID or, in a SET, the value does not fit the type.
VarBind RequestVariable(size_t i, const std::string& name, int32_t type,
                        const std::string& value, bool with_value) {
  const std::optional<std::vector<uint32_t>> arcs = ParseOidText(name);
  if (!arcs || !OidContents(*arcs)) {
    throw Failure(VarLabel(i) + ": name \"" + name + "\" is not a dotted OID");
  }
  if (!with_value) return VarBind{name, kTagNull, ""};
  if (type == 0) throw Failure(VarLabel(i) + ": no type was set");
  const uint8_t tag = static_cast<uint8_t>(type);
  if (!EncodeValue(tag, value)) {
    throw Failure(VarLabel(i) + ": INTEGER value \"" + value +
                  "\" is not a decimal 32-bit number");
  }
  return VarBind{name, tag, value};
}

// The error-status as the handler takes it: out-of-range values keep their
// sign and stay non-zero.
int16_t ClampStatus(int32_t status) {
  return static_cast<int16_t>(
      std::clamp<int32_t>(status, std::numeric_limits<int16_t>::min(),
                          std::numeric_limits<int16_t>::max()));
}

}  // namespace

SnmpManager::SnmpManager(DatagramSocket& socket, SteadyClock& clock,
                         V3Session::MsgIdSource msg_ids)
    : socket_(socket),
      v3_(socket, clock, std::move(msg_ids), kMaxGetAttempts) {}

void SnmpManager::setLocalHost(const std::string& host) {
  if (active_) throw Failure("the local address cannot change once active");
  local_host_ = host;
}

void SnmpManager::activate() {
  if (active_) throw Failure("the SNMP manager is already active");
  bound_ = socket_.Open(local_host_);
  active_ = true;
}

std::string SnmpManager::localHost() const {
  RequireActive(active_);
  return DottedQuad(bound_.address);
}

int32_t SnmpManager::localPort() const {
  RequireActive(active_);
  return bound_.port;
}

void SnmpManager::reset() {
  remote_host_.clear();
  remote_port_ = 0;
  community_.clear();
  request_id_ = 0;
  vars_.clear();
  answer_count_ = kNoAnswer;
  lookup_deadline_ms_ = 0;
}

void SnmpManager::lookUpEarly(const std::string& host) {
  socket_.LookUpEarly(host);
}

void SnmpManager::setRemoteHost(const std::string& host) {
  remote_host_ = host;
}

void SnmpManager::setRemotePort(int32_t port) { remote_port_ = port; }

void SnmpManager::setLookupDeadline(int64_t steadyMs) {
  lookup_deadline_ms_ = steadyMs;
}

void SnmpManager::setProtocolVersion(int32_t version) {
  if (version < 1 || version > 3) {
    throw Failure("protocol version " + std::to_string(version) +
                  " is not supported; 1 (SNMPv1), 2 (SNMPv2c) and 3 "
                  "(SNMPv3) are");
  }
  version_ = version;
}

void SnmpManager::setCommunity(const std::string& community) {
  community_ = community;
}

void SnmpManager::setRequestId(int32_t id) { request_id_ = id; }

void SnmpManager::setVarCount(int16_t count) {
  if (count < 0 || count > kMaxVariables) {
    throw Failure("variable count " + std::to_string(count) +
                  " is outside 0 to " + std::to_string(kMaxVariables));
  }
  vars_.resize(static_cast<size_t>(count));
  answer_count_ = kNoAnswer;  // the list is the request's again
}

void SnmpManager::setVarName(int32_t i, const std::string& oid) {
  At(i).name = oid;
}

void SnmpManager::setVarValue(int32_t i, const std::string& value) {
  At(i).value = value;
}

void SnmpManager::setVarType(int32_t i, int32_t asn1_tag) {
  Variable& var = At(i);
  if (asn1_tag != kTypeInteger && asn1_tag != kTypeOctetString) {
    throw Failure("variable type " + std::to_string(asn1_tag) +
                  " is not supported; 2 (INTEGER) and 4 (OCTET STRING) are");
  }
  var.type = asn1_tag;
}

std::string SnmpManager::varName(int32_t i) const { return Read(i).name; }

std::string SnmpManager::varValue(int32_t i) const { return Read(i).value; }

void SnmpManager::sendGetRequest() { Send(kTagGetRequest); }

void SnmpManager::sendSetRequest() { Send(kTagSetRequest); }

void SnmpManager::deliverPending(const ResponseHandler& handler,
                                 const std::function<bool()>& time_up) {
  if (!active_) return;  // nothing can have arrived
  socket_.TakePending(
      kMaxDatagramsPerPass,
      [&](const Endpoint& from, std::string_view bytes) {
        Take(from, bytes, handler);
      },
      time_up);
}

void SnmpManager::Take(const Endpoint& from, std::string_view bytes,
                       const ResponseHandler& handler) {
  // Each step costs more than the one before, and each drops what the
  // run cannot use: where it comes from, then the header, then the one
  // variable an answer is judged by. Further variables are only counted.
  if (v3_.used()) {
    std::optional<V3Session::Delivery> delivery;
    if (v3_.Take(from, bytes, &delivery)) {
      if (delivery) {
        Deliver(delivery->pdu, std::move(delivery->vars), delivery->answer_to,
                handler);
      }
      return;
    }
  }
  if (!MayAnswer(from, sent_, rule_)) return;
  const std::optional<MessageHeader> header = DecodeHeader(bytes);
  if (!header || header->pdu.pdu != kTagGetResponse) return;
  const AnswerHead head{header->version, header->community,
                        header->pdu.request_id};
  const AnswerTo answer_to = ClassifyAnswer(
      from, head, sent_, latest_left_ ? &sent_.back() : nullptr, rule_);
  if (answer_to == AnswerTo::kNothingOfOurs) return;
  std::optional<FirstVarBind> vars = DecodeFirstVarBind(header->pdu.var_binds);
  if (!vars) return;
  Deliver(header->pdu, std::move(*vars), answer_to, handler);
}

void SnmpManager::Deliver(const PduHeader& pdu, FirstVarBind vars,
                          AnswerTo answer_to, const ResponseHandler& handler) {
  // An SNMPv2 exception in the variable asked (noSuchObject, noSuchInstance,
  // endOfMibView) says what SNMPv1's noSuchName says (RFC 3584 4.2.1).
  int32_t error_status = pdu.error_status;
  if (error_status == 0 && vars.first && IsException(vars.first->type)) {
    error_status = kErrorNoSuchName;
  }
  // While the handler runs, the variable list is the answer's: the first
  // variable, and the others counted and read as empty, never stored (an
  // answer may carry thousands). The list it replaces comes back
  // afterwards, also when the handler throws or a nested deliverPending
  // hands on another answer.
  std::vector<Variable> saved;
  if (vars.first) {
    saved.push_back(Variable{std::move(vars.first->oid),
                             std::move(vars.first->value), vars.first->type});
  }
  vars_.swap(saved);
  std::swap(answer_to_, answer_to);
  size_t answer_count = vars.count;
  std::swap(answer_count_, answer_count);
  struct Restore {
    SnmpManager& manager;
    std::vector<Variable>& saved;
    AnswerTo saved_to;
    size_t saved_count;
    ~Restore() {
      manager.vars_.swap(saved);
      manager.answer_to_ = saved_to;
      manager.answer_count_ = saved_count;
    }
  } restore{*this, saved, answer_to, answer_count};
  handler(pdu.request_id, ClampStatus(error_status));
}

size_t SnmpManager::VarsInList() const {
  return answer_count_ != kNoAnswer ? answer_count_ : vars_.size();
}

SnmpManager::Variable& SnmpManager::At(int32_t i) {
  Read(i);  // throws outside the list
  // An answer's further variables are stored only once written to.
  if (static_cast<size_t>(i) >= vars_.size()) vars_.resize(i + 1);
  return vars_[static_cast<size_t>(i)];
}

const SnmpManager::Variable& SnmpManager::Read(int32_t i) const {
  const size_t count = VarsInList();
  if (i < 0 || static_cast<size_t>(i) >= count) {
    throw Failure("variable index " + std::to_string(i) + " is outside 0 to " +
                  std::to_string(static_cast<int>(count) - 1));
  }
  static const Variable kEmpty;
  return static_cast<size_t>(i) < vars_.size() ? vars_[static_cast<size_t>(i)]
                                               : kEmpty;
}

void SnmpManager::Remember(const SentRequest& request) {
  if (sent_.size() == kMaxSent) sent_.erase(sent_.begin());
  sent_.push_back(request);
  latest_left_ = true;
}

void SnmpManager::Send(uint8_t pdu_tag) {
  // Whatever happens below, the request before this one is no longer the
  // latest: a refused send must not leave an answer to it counting.
  latest_left_ = false;
  lookup_cannot_run_.clear();
  v3_.EndGet();
  RequireActive(active_);
  if (version_ == 0) throw Failure("no protocol version was set");
  if (remote_host_.empty()) throw Failure("the agent address is empty");
  if (remote_port_ < 1 || remote_port_ > 65535) {
    throw Failure("agent port " + std::to_string(remote_port_) +
                  " is outside 1 to 65535");
  }
  if (version_ == 3 && pdu_tag != kTagGetRequest) {
    throw Failure("only GETs are sent over SNMPv3");
  }
  if (version_ == 3 && v3_.user() == nullptr) {
    throw Failure("no SNMPv3 user was set");
  }
  SnmpMessage message;
  message.version = version_ == 3 ? kVersion3 : version_ - 1;
  message.community = community_;
  message.pdu = pdu_tag;
  message.request_id = request_id_;
  for (size_t i = 0; i < vars_.size(); ++i) {
    message.vars.push_back(RequestVariable(i, vars_[i].name, vars_[i].type,
                                           vars_[i].value,
                                           pdu_tag == kTagSetRequest));
  }
  const std::optional<std::string> bytes =
      version_ == 3 ? EncodePdu(message) : EncodeMessage(message);
  if (!bytes) throw Failure("the request cannot be encoded");
  // A name the resolver cannot answer for now, or a network that cannot
  // carry the request now, loses it like the wire would: the caller's wait
  // runs its course with no answer, and no answer counts for it. A lookup
  // that could not run loses it too, and says so.
  Resolution resolution = socket_.Resolve(remote_host_, lookup_deadline_ms_);
  std::optional<Endpoint>& to = resolution.address;
  if (!to) {
    lookup_cannot_run_ = std::move(resolution.cannot_run);
    return;
  }
  to->port = static_cast<uint16_t>(remote_port_);
  if (version_ == 3) {
    v3_.StartGet(*to, message);
    return;
  }
  if (!socket_.Send(*to, *bytes)) return;
  Remember(SentRequest{*to, pdu_tag, community_, request_id_, message.version});
}
