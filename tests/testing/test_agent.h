// SPDX-License-Identifier: Apache-2.0
// TestAgent: a scriptable SNMPv1 agent on 127.0.0.1 for end-to-end tests.
//
// It runs on its own thread with its own UDP socket on an ephemeral port, and
// a second socket, the stranger, that can send answers from another port. It
// records every request it receives, decoded, with its arrival time, and
// answers each one as scripted:
//
//   TestAgent agent;                       // answers every request with 1
//   agent.SetReplies({{}, {TestAgent::Value("2")}});
//                                          // request 1: silent; 2 on: "2"
//   agent.SetReplies({{TestAgent::Value("1", 3300ms),  // late answer ...
//                      TestAgent::Value("1", 3600ms)}}); // ... sent twice
//   agent.SetReplies({{TestAgent::Raw([](const SnmpMessage& get) {
//     return Handmade(get.request_id); })}});  // these bytes, as they are
//
// The same agent serves as a link's agent (GETs) and as the manager's own
// agent that receives the status SET. Destroying it stops and joins the
// thread; answers not yet sent are dropped.
#ifndef ZORVEL_TESTING_TEST_AGENT_H_
#define ZORVEL_TESTING_TEST_AGENT_H_

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "codec/message.h"
#include "transport/datagram_socket.h"

class TestAgent {
 public:
  using Clock = std::chrono::steady_clock;

  // One answer datagram sent for a request.
  struct Answer {
    // Value of the answer's first variable, of type `type`. nullopt: the
    // answer carries the request's variables unchanged (right for a SET).
    std::optional<std::string> value;
    uint8_t type = kTagInteger;
    int32_t error_status = 0;
    // How long after the request arrived the answer leaves.
    std::chrono::milliseconds delay{0};
    // Sent from the stranger socket (another port) instead of the agent's.
    bool from_stranger = false;
    // When set, the datagram is what it returns for the request, sent as it
    // is: for answers the codec would not write. `value`, `type` and
    // `error_status` are then unused.
    std::function<std::string(const SnmpMessage& request)> raw;
  };
  // The answers to one request; an empty Reply is silence.
  using Reply = std::vector<Answer>;

  // One request received.
  struct Request {
    SnmpMessage message;  // pdu, request_id, community, vars
    Endpoint from;
    Clock::time_point arrived;
  };

  // Opens both sockets on 127.0.0.1, the agent's on `port` (0: an ephemeral
  // one), and starts the thread. An agent that cannot open its sockets is
  // not open() and never answers; with port 0 that also fails the test
  // (ADD_FAILURE), while a fixed port that is taken is no failure.
  explicit TestAgent(uint16_t port = 0);
  // Where an agent's two sockets are: its own on `address`; the stranger on
  // `stranger_address`, at an ephemeral port or, with
  // `stranger_at_agents_port`, at the agent's own port: then it is another
  // address of a multi-homed agent, as one that answers from it.
  struct Where {
    uint32_t address;
    uint32_t stranger_address;
    bool stranger_at_agents_port;
  };
  TestAgent(uint16_t port, Where where);
  ~TestAgent();
  TestAgent(const TestAgent&) = delete;
  TestAgent& operator=(const TestAgent&) = delete;

  // Value is an answer whose first variable is `value` of type `type`.
  static Answer Value(std::string value, std::chrono::milliseconds delay = {},
                      uint8_t type = kTagInteger);
  // Raw is an answer whose bytes `bytes` makes from the request.
  static Answer Raw(
      std::function<std::string(const SnmpMessage& request)> bytes,
      std::chrono::milliseconds delay = {});

  // SetReplies scripts the answers: the n-th request received (from 0) gets
  // replies[min(n, size - 1)]. The default is one immediate answer with the
  // request's variables (Answer{}). An empty list means silence throughout.
  void SetReplies(std::vector<Reply> replies);
  // SetValues gives the agent interfaces: an answer without a scripted value
  // (Answer{}) to a request whose first variable is named in `values` (OID
  // to INTEGER text) carries that value instead of the request's. Other
  // requests, a SET's included, are answered as before.
  void SetValues(std::map<std::string, std::string> values);
  // CloseAfter makes the agent go away mid-run: once `requests` requests
  // have arrived and their answers have left, its socket is closed, so
  // later requests meet a closed port (ICMP port unreachable). The stranger
  // socket stays open.
  void CloseAfter(size_t requests);
  // Send sends `bytes` from the agent's own address and port to `to`, as a
  // forged or unasked answer would come. Does nothing once the socket is
  // closed (CloseAfter). Safe to call from any thread.
  void Send(const Endpoint& to, const std::string& bytes);

  bool open() const { return thread_.joinable(); }
  // The agent's UDP port, and "<address>:<port>" as a link argument.
  uint16_t port() const { return port_; }
  uint16_t stranger_port() const { return stranger_port_; }
  std::string address() const;

  // A copy of the requests received so far, in arrival order.
  std::vector<Request> requests() const;
  // The datagrams received that were not an SNMPv1 GET or SET request.
  int undecodable() const;
  // WaitForRequests waits until `count` requests have arrived or `timeout`
  // has passed, and returns whether they arrived.
  bool WaitForRequests(size_t count, std::chrono::milliseconds timeout) const;

 private:
  struct Pending {
    Clock::time_point due;
    bool from_stranger;
    Endpoint to;
    std::string bytes;
  };
  void Serve();
  void Receive();
  void SendDue(Clock::time_point now);
  void Schedule(const Request& request, const Reply& reply);

  void CloseWhenDone();

  int socket_ = -1;  // changed only by the thread, under mutex_
  int stranger_ = -1;
  uint16_t port_ = 0;
  uint16_t stranger_port_ = 0;
  Where where_;
  std::atomic<bool> stop_{false};
  // Guards replies_, values_, close_after_, requests_, undecodable_, and
  // socket_ against other threads.
  mutable std::mutex mutex_;
  std::vector<Reply> replies_{Reply{Answer{}}};
  std::map<std::string, std::string> values_;
  size_t close_after_ = 0;  // 0: never
  std::vector<Request> requests_;
  int undecodable_ = 0;
  std::vector<Pending> pending_;  // only the thread touches it
  std::thread thread_;
};

#endif  // ZORVEL_TESTING_TEST_AGENT_H_
