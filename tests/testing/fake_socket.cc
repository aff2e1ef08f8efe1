// SPDX-License-Identifier: Apache-2.0
#include "testing/fake_socket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "base/dotted_quad.h"
#include "base/failure.h"

namespace {

std::optional<Endpoint> ParseAddress(const std::string& text) {
  if (const std::optional<uint32_t> v4 = ParseDottedQuad(text)) {
    return Endpoint{*v4, 0};
  }
  const size_t percent = text.find('%');
  Endpoint v6;
  v6.ipv6 = true;
  if (inet_pton(AF_INET6, text.substr(0, percent).c_str(),
                v6.address6.data()) != 1) {
    return std::nullopt;
  }
  if (percent != std::string::npos) {
    v6.scope_id = static_cast<uint32_t>(std::stoul(text.substr(percent + 1)));
  }
  return v6;
}

}  // namespace

Endpoint MakeEndpoint(const std::string& address, uint16_t port) {
  std::optional<Endpoint> parsed = ParseAddress(address);
  if (!parsed) ADD_FAILURE() << "not an address: " << address;
  Endpoint endpoint = parsed.value_or(Endpoint{});
  endpoint.port = port;
  return endpoint;
}

Endpoint FakeSocket::Open(const std::string& local_host) {
  if (!open_failure_.empty()) throw Failure(open_failure_);
  opened_.push_back(local_host);
  return bound_;
}

void FakeSocket::LookUpEarly(const std::string& host) {
  early_lookups_.push_back(host);
}

Resolution FakeSocket::Resolve(const std::string& host,
                               int64_t give_up_steady_ms) {
  resolves_.push_back(Resolved{host, give_up_steady_ms});
  if (const std::optional<Endpoint> address = ParseAddress(host)) {
    return {*address, ""};
  }
  if (std::find(names_for_later_.begin(), names_for_later_.end(), host) !=
      names_for_later_.end()) {
    return {};
  }
  if (const auto stopped = names_cannot_run_.find(host);
      stopped != names_cannot_run_.end()) {
    return {std::nullopt, stopped->second};
  }
  const auto name = names_.find(host);
  if (name == names_.end()) throw Failure("cannot resolve " + host);
  return {name->second, ""};
}

bool FakeSocket::Send(const Endpoint& to, std::string_view bytes) {
  if (!send_failure_.empty()) throw Failure(send_failure_);
  if (!to.ipv6 && std::find(unreachable_.begin(), unreachable_.end(),
                            to.address) != unreachable_.end()) {
    lost_.push_back(Sent{to, std::string(bytes)});
    return false;
  }
  sent_.push_back(Sent{to, std::string(bytes)});
  if (responder_) responder_(*this, sent_.back());
  return true;
}

void FakeSocket::TakePending(size_t max, const Receiver& receive,
                             const std::function<bool()>& stop) {
  ++passes_;
  // Taken out first: `receive` may start a nested pass that changes queue_.
  std::deque<Datagram> taken;
  for (auto it = queue_.begin(); it != queue_.end() && taken.size() < max;) {
    if (it->on_pass > passes_) {
      ++it;
      continue;
    }
    taken.push_back(std::move(it->datagram));
    it = queue_.erase(it);
  }
  while (!taken.empty()) {
    if (stop && stop()) break;
    const Datagram datagram = std::move(taken.front());
    taken.pop_front();
    try {
      receive(datagram.from, datagram.bytes);
    } catch (...) {
      Requeue(taken);
      throw;
    }
  }
  Requeue(taken);
}

void FakeSocket::Requeue(std::deque<Datagram>& taken) {
  // What was not handed out yet stays waiting, as in a real socket.
  for (auto it = taken.rbegin(); it != taken.rend(); ++it) {
    queue_.push_front(Scripted{0, std::move(*it)});
  }
  taken.clear();
}

void FakeSocket::AddName(const std::string& name, const Endpoint& address) {
  names_[name] = address;
}

void FakeSocket::Push(const Endpoint& from, const std::string& bytes,
                      int on_pass) {
  queue_.push_back(Scripted{on_pass, Datagram{from, bytes}});
}

void FakeSocket::PushMessage(const Endpoint& from, const SnmpMessage& message,
                             int on_pass) {
  const std::optional<std::string> bytes = EncodeMessage(message);
  if (!bytes) {
    ADD_FAILURE() << "cannot encode the scripted message";
    return;
  }
  Push(from, *bytes, on_pass);
}

std::vector<SnmpMessage> FakeSocket::SentRequests() const {
  std::vector<SnmpMessage> requests;
  for (const Sent& sent : sent_) {
    std::optional<SnmpMessage> request = DecodeRequest(sent.bytes);
    if (!request) {
      ADD_FAILURE() << "sent bytes are not an SNMPv1 request";
      continue;
    }
    requests.push_back(std::move(*request));
  }
  return requests;
}
