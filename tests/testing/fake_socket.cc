#include "testing/fake_socket.h"

#include <gtest/gtest.h>

#include "run/failure.h"

Endpoint MakeEndpoint(const std::string& address, uint16_t port) {
  const std::optional<uint32_t> parsed = ParseDottedQuad(address);
  if (!parsed) ADD_FAILURE() << "not a dotted quad: " << address;
  return Endpoint{parsed.value_or(0), port};
}

Endpoint FakeSocket::Open(const std::string& local_host) {
  if (!open_failure_.empty()) throw Failure(open_failure_);
  opened_.push_back(local_host);
  return bound_;
}

uint32_t FakeSocket::Resolve(const std::string& host) {
  if (const std::optional<uint32_t> address = ParseDottedQuad(host)) {
    return *address;
  }
  const auto name = names_.find(host);
  if (name == names_.end()) throw Failure("cannot resolve " + host);
  return name->second;
}

void FakeSocket::Send(const Endpoint& to, const std::string& bytes) {
  if (!send_failure_.empty()) throw Failure(send_failure_);
  sent_.push_back(Sent{to, bytes});
  if (responder_) responder_(*this, sent_.back());
}

void FakeSocket::TakePending(std::vector<Datagram>& out, size_t max) {
  ++passes_;
  size_t taken = 0;
  for (auto it = queue_.begin(); it != queue_.end() && taken < max;) {
    if (it->on_pass > passes_) {
      ++it;
      continue;
    }
    out.push_back(std::move(it->datagram));
    it = queue_.erase(it);
    ++taken;
  }
}

void FakeSocket::AddName(const std::string& name, uint32_t address) {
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
