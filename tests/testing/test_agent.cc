// SPDX-License-Identifier: Apache-2.0
#include "testing/test_agent.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "base/dotted_quad.h"
#include "gtest/gtest.h"

namespace {

constexpr auto kPollSlice = std::chrono::milliseconds(10);

// Opens a UDP socket bound to `address`:`*port` (0: an ephemeral port);
// returns the fd and sets `*port` to the bound port, or returns -1 (after
// failing the test when any port would have done).
int OpenLoopbackSocket(uint32_t address, uint16_t* port) {
  const bool any_port = *port == 0;
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(address);
  local.sin_port = htons(*port);
  socklen_t size = sizeof local;
  if (fd < 0 ||
      bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) != 0) {
    if (any_port)
      ADD_FAILURE() << "UDP socket on " << DottedQuad(address) << ": "
                    << strerror(errno);
    if (fd >= 0) close(fd);
    return -1;
  }
  *port = ntohs(local.sin_port);
  return fd;
}

void SendTo(int fd, const Endpoint& to, const std::string& bytes) {
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_addr.s_addr = htonl(to.address);
  peer.sin_port = htons(to.port);
  // A lost answer shows up as a failed expectation in the test itself.
  (void)sendto(fd, bytes.data(), bytes.size(), 0,
               reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
}

}  // namespace

TestAgent::TestAgent(uint16_t port)
    : TestAgent(port, Where{INADDR_LOOPBACK, INADDR_LOOPBACK, false}) {}

TestAgent::TestAgent(uint16_t port, Where where) : port_(port), where_(where) {
  socket_ = OpenLoopbackSocket(where.address, &port_);
  if (socket_ >= 0 && where.stranger_at_agents_port) stranger_port_ = port_;
  stranger_ = OpenLoopbackSocket(where.stranger_address, &stranger_port_);
  if (socket_ >= 0 && stranger_ >= 0)
    thread_ = std::thread([this] { Serve(); });
}

TestAgent::~TestAgent() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (socket_ >= 0) close(socket_);
  if (stranger_ >= 0) close(stranger_);
}

TestAgent::Answer TestAgent::Value(std::string value,
                                   std::chrono::milliseconds delay,
                                   uint8_t type) {
  Answer answer;
  answer.value = std::move(value);
  answer.type = type;
  answer.delay = delay;
  return answer;
}

TestAgent::Answer TestAgent::Raw(
    std::function<std::string(const SnmpMessage& request)> bytes,
    std::chrono::milliseconds delay) {
  Answer answer;
  answer.raw = std::move(bytes);
  answer.delay = delay;
  return answer;
}

void TestAgent::SetReplies(std::vector<Reply> replies) {
  std::lock_guard<std::mutex> lock(mutex_);
  replies_ = std::move(replies);
}

void TestAgent::SetValues(std::map<std::string, std::string> values) {
  std::lock_guard<std::mutex> lock(mutex_);
  values_ = std::move(values);
}

void TestAgent::CloseAfter(size_t requests) {
  std::lock_guard<std::mutex> lock(mutex_);
  close_after_ = requests;
}

void TestAgent::Send(const Endpoint& to, const std::string& bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (socket_ >= 0) SendTo(socket_, to, bytes);
}

std::string TestAgent::address() const {
  return DottedQuad(where_.address) + ":" + std::to_string(port_);
}

std::vector<TestAgent::Request> TestAgent::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

int TestAgent::undecodable() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return undecodable_;
}

bool TestAgent::WaitForRequests(size_t count,
                                std::chrono::milliseconds timeout) const {
  const Clock::time_point end = Clock::now() + timeout;
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (requests_.size() >= count) return true;
    }
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void TestAgent::Serve() {
  while (!stop_) {
    Clock::time_point now = Clock::now();
    SendDue(now);
    CloseWhenDone();
    auto wait = kPollSlice;
    for (const Pending& pending : pending_) {
      const auto until =
          std::chrono::ceil<std::chrono::milliseconds>(pending.due - now);
      wait = std::clamp(until, std::chrono::milliseconds(0), wait);
    }
    pollfd ready{socket_, POLLIN, 0};  // a closed socket (-1) is ignored
    if (poll(&ready, 1, static_cast<int>(wait.count())) > 0) Receive();
  }
}

void TestAgent::CloseWhenDone() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (socket_ < 0 || close_after_ == 0 || requests_.size() < close_after_ ||
      !pending_.empty()) {
    return;
  }
  close(socket_);
  socket_ = -1;
}

void TestAgent::Receive() {
  char buffer[65536];
  sockaddr_in peer{};
  socklen_t size = sizeof peer;
  const ssize_t got = recvfrom(socket_, buffer, sizeof buffer, MSG_DONTWAIT,
                               reinterpret_cast<sockaddr*>(&peer), &size);
  if (got < 0) return;
  const Clock::time_point arrived = Clock::now();
  const std::optional<SnmpMessage> message =
      DecodeRequest(std::string_view(buffer, static_cast<size_t>(got)));
  std::lock_guard<std::mutex> lock(mutex_);
  if (!message) {
    ++undecodable_;
    return;
  }
  const Request request{
      *message, Endpoint{ntohl(peer.sin_addr.s_addr), ntohs(peer.sin_port)},
      arrived};
  requests_.push_back(request);
  if (replies_.empty()) return;
  const size_t index = std::min(requests_.size(), replies_.size()) - 1;
  Schedule(request, replies_[index]);
}

void TestAgent::Schedule(const Request& request, const Reply& reply) {
  for (const Answer& answer : reply) {
    if (answer.raw) {
      pending_.push_back(Pending{request.arrived + answer.delay,
                                 answer.from_stranger, request.from,
                                 answer.raw(request.message)});
      continue;
    }
    SnmpMessage response = ResponseTo(request.message);
    response.error_status = answer.error_status;
    if (answer.value && !response.vars.empty()) {
      response.vars[0].type = answer.type;
      response.vars[0].value = *answer.value;
    } else if (!response.vars.empty() &&
               values_.contains(response.vars[0].oid)) {
      response.vars[0].type = kTagInteger;
      response.vars[0].value = values_.at(response.vars[0].oid);
    }
    const std::optional<std::string> bytes = EncodeMessage(response);
    if (!bytes) {
      ADD_FAILURE() << "the scripted answer \"" << answer.value.value_or("")
                    << "\" cannot be encoded";
      continue;
    }
    pending_.push_back(Pending{request.arrived + answer.delay,
                               answer.from_stranger, request.from, *bytes});
  }
}

void TestAgent::SendDue(Clock::time_point now) {
  // Due answers leave in the order they fell due.
  std::stable_sort(
      pending_.begin(), pending_.end(),
      [](const Pending& a, const Pending& b) { return a.due < b.due; });
  auto due_end = pending_.begin();
  for (; due_end != pending_.end() && due_end->due <= now; ++due_end) {
    SendTo(due_end->from_stranger ? stranger_ : socket_, due_end->to,
           due_end->bytes);
  }
  pending_.erase(pending_.begin(), due_end);
}
