// SPDX-License-Identifier: Apache-2.0
// FakeSocket: a DatagramSocket in memory, for tests of everything above the
// network. It records every send, resolves dotted quads and a table of names,
// and hands out scripted datagrams when the manager asks for pending ones.
//
// Passes: each TakePending call is one pass (the manager makes one per
// deliverPending, so one per WaitMs pass). Pass numbers count from 1. A
// datagram pushed "on pass N" is handed out by pass N, or by the first pass
// after it when N has gone by.
//
// A responder, when set, runs after each recorded send and may push answers:
//
//   net.SetResponder([&](FakeSocket& net, const FakeSocket::Sent& sent) {
//     std::optional<SnmpMessage> request = DecodeRequest(sent.bytes);
//     SnmpMessage answer = ResponseTo(*request);
//     answer.vars[0] = {answer.vars[0].oid, kTagInteger, "1"};
//     net.PushMessage(sent.to, answer, net.passes() + 2);
//   });
#ifndef ZORVEL_TESTING_FAKE_SOCKET_H_
#define ZORVEL_TESTING_FAKE_SOCKET_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/message.h"
#include "transport/datagram_socket.h"

// MakeEndpoint is the endpoint of `address` (a dotted quad, or an IPv6
// address with an optional numeric "%zone") and `port`. Another text fails
// the test and gives 0.0.0.0.
Endpoint MakeEndpoint(const std::string& address, uint16_t port);

class FakeSocket : public DatagramSocket {
 public:
  struct Sent {
    Endpoint to;
    std::string bytes;
  };
  using Responder = std::function<void(FakeSocket& net, const Sent& sent)>;

  // Open records `local_host` and returns bound() (default 0.0.0.0:49152), or
  // throws the Failure set by FailOpen.
  Endpoint Open(const std::string& local_host) override;
  // LookUpEarly records `host` in early_lookups().
  void LookUpEarly(const std::string& host) override;
  // Resolve records the call in resolves(), then answers dotted quads, IPv6
  // addresses and the names given to AddName, no address for those given to
  // FailNameForNow, and no address with the reason for those given to
  // FailNameCannotRun; anything else throws Failure("cannot resolve
  // <host>").
  Resolution Resolve(const std::string& host,
                     int64_t give_up_steady_ms) override;
  // Send records the datagram, then runs the responder; returns false,
  // recording it in lost(), for an address given to Unreachable; or throws
  // the Failure set by FailSend, recording nothing.
  bool Send(const Endpoint& to, std::string_view bytes) override;
  // TakePending starts the next pass and hands out, in push order, at most
  // `max` of the datagrams due by it; the rest stay queued, and so do those
  // not yet handed out when `receive` throws.
  void TakePending(size_t max, const Receiver& receive,
                   const std::function<bool()>& stop) override;

  // Scripting.
  void set_bound(const Endpoint& bound) { bound_ = bound; }
  void AddName(const std::string& name, const Endpoint& address);
  void FailNameForNow(const std::string& name) {
    names_for_later_.push_back(name);
  }
  // The lookups of `name` cannot run, for the reason `why`.
  void FailNameCannotRun(const std::string& name, const std::string& why) {
    names_cannot_run_[name] = why;
  }
  // Sends to `address` are lost: no route to it.
  void Unreachable(uint32_t address) { unreachable_.push_back(address); }
  // An empty description clears the failure.
  void FailOpen(const std::string& description) { open_failure_ = description; }
  void FailSend(const std::string& description) { send_failure_ = description; }
  void SetResponder(Responder responder) { responder_ = std::move(responder); }
  const Responder& responder() const { return responder_; }
  // Push queues raw bytes from `from`, due on pass `on_pass` (0: the next).
  void Push(const Endpoint& from, const std::string& bytes, int on_pass = 0);
  // PushMessage queues the encoded `message`; a message that cannot be
  // encoded fails the test and queues nothing.
  void PushMessage(const Endpoint& from, const SnmpMessage& message,
                   int on_pass = 0);

  // What happened.
  const Endpoint& bound() const { return bound_; }
  const std::vector<std::string>& opened() const { return opened_; }
  const std::vector<Sent>& sent() const { return sent_; }
  const std::vector<Sent>& lost() const { return lost_; }
  struct Resolved {
    std::string host;
    int64_t give_up_steady_ms;
    friend bool operator==(const Resolved&, const Resolved&) = default;
  };
  const std::vector<std::string>& early_lookups() const {
    return early_lookups_;
  }
  const std::vector<Resolved>& resolves() const { return resolves_; }
  // The requests sent, decoded; a send that is not one fails the test.
  std::vector<SnmpMessage> SentRequests() const;
  int passes() const { return passes_; }
  size_t queued() const { return queue_.size(); }

 private:
  struct Scripted {
    int on_pass;
    Datagram datagram;
  };
  void Requeue(std::deque<Datagram>& taken);

  Endpoint bound_{0, 49152};
  std::map<std::string, Endpoint> names_;
  std::vector<std::string> names_for_later_;
  std::map<std::string, std::string> names_cannot_run_;
  std::vector<uint32_t> unreachable_;
  std::string open_failure_;
  std::string send_failure_;
  Responder responder_;
  std::vector<std::string> opened_;
  std::vector<Sent> sent_;
  std::vector<Sent> lost_;
  std::vector<std::string> early_lookups_;
  std::vector<Resolved> resolves_;
  std::deque<Scripted> queue_;
  int passes_ = 0;
};

#endif  // ZORVEL_TESTING_FAKE_SOCKET_H_
