// SPDX-License-Identifier: Apache-2.0
// The real socket and the manager over it, on 127.0.0.1.
#include "transport/udp_socket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/failure.h"
#include "codec/message.h"
#include "manager/manager.h"
#include "testing/fake_host.h"
#include "testing/fake_socket.h"

namespace {

constexpr uint32_t kLoopback = 0x7F000001;

// Calls `take` until `done()`. A datagram sent on loopback is on the
// receiving socket by the time its send returns, so the first call nearly
// always does; the tries are room for a kernel that defers the delivery,
// and all of them are used only on failure.
template <typename Take, typename Done>
void TakeUntil(Take take, Done done) {
  for (int tries = 0; !done() && tries < 1000000; ++tries) {
    if (tries > 0) std::this_thread::yield();
    take();
  }
}

// Takes datagrams from `socket` until `count` have come.
std::vector<Datagram> Receive(DatagramSocket& socket, size_t count) {
  std::vector<Datagram> got;
  TakeUntil(
      [&] {
        socket.TakePending(count - got.size(),
                           [&](const Endpoint& from, std::string_view bytes) {
                             got.push_back(Datagram{from, std::string(bytes)});
                           },
                           {});
      },
      [&] { return got.size() >= count; });
  return got;
}

// Real sockets on the fake host's clock: names are looked up on the
// system's resolver, and the clock only bounds the waits for them.
class UdpSocket : public testing::Test {
 protected:
  std::unique_ptr<DatagramSocket> MakeSocket() { return MakeUdpSocket(clock_); }
  // A give-up time for lookups the clock never reaches.
  int64_t Later() { return clock_.steady_ms + 5000; }

  FakeHost clock_;
};

TEST_F(UdpSocket, BindsAnEphemeralPort) {
  std::unique_ptr<DatagramSocket> any = MakeSocket();
  const Endpoint bound = any->Open("");
  EXPECT_EQ(bound.address, 0u);
  EXPECT_NE(bound.port, 0);
  std::unique_ptr<DatagramSocket> local = MakeSocket();
  EXPECT_EQ(local->Open("127.0.0.1").address, kLoopback);
  EXPECT_THROW(local->Open(""), Failure);
}

// The text of the Failure that resolving `host` throws, or "resolved".
std::string ResolveFailure(DatagramSocket& socket, const std::string& host) {
  try {
    socket.Resolve(host, 0);
  } catch (const Failure& failure) {
    return failure.description();
  }
  return "resolved";
}

// Early lookups are for names: anything else is left alone, and nothing an
// early lookup meets reaches the caller. A name looked up early is then
// found by Resolve.
TEST_F(UdpSocket, LooksUpNamesEarly) {
  std::unique_ptr<DatagramSocket> socket = MakeSocket();
  for (const char* host :
       {"", "127.0.0.1", "::1", "fe80::1", "zz::1%nowhere"}) {
    SCOPED_TRACE(host);
    EXPECT_NO_THROW(socket->LookUpEarly(host));
  }
  socket->LookUpEarly("localhost");
  EXPECT_EQ(socket->Resolve("localhost", Later()).address,
            (Endpoint{kLoopback, 0}));
}

TEST_F(UdpSocket, Resolves) {
  std::unique_ptr<DatagramSocket> socket = MakeSocket();
  EXPECT_EQ(socket->Resolve("127.0.0.1", Later()).address,
            (Endpoint{kLoopback, 0}));
  EXPECT_EQ(socket->Resolve("127.1.2.3", Later()).address,
            (Endpoint{0x7F010203u, 0}));
  // "localhost" has ::1 too in the hosts file: asked over IPv4 all the same.
  EXPECT_EQ(socket->Resolve("localhost", Later()).address,
            (Endpoint{kLoopback, 0}));
  Endpoint v6;
  v6.ipv6 = true;
  v6.address6 = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  EXPECT_EQ(socket->Resolve("2001:db8::1", Later()).address, v6);
  v6.address6 = {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  v6.scope_id = 1;  // lo
  EXPECT_EQ(socket->Resolve("fe80::1%lo", Later()).address, v6);
  EXPECT_EQ(ResolveFailure(*socket, ""), "the host name is empty");
  EXPECT_EQ(ResolveFailure(*socket, "zz::1"),
            "\"zz::1\" is not an IPv6 address");
}

// IPv6 addresses as agents are written: a v4-mapped one is the IPv4 agent,
// a zone counts only where the address needs one, and must name an
// interface wherever it is written.
TEST_F(UdpSocket, ResolvesIpv6AddressesWithTheirZones) {
  std::unique_ptr<DatagramSocket> socket = MakeSocket();
  const uint32_t lo = if_nametoindex("lo");
  ASSERT_NE(lo, 0u);
  const std::string index = std::to_string(lo);
  const Endpoint loopback6 = MakeEndpoint("::1", 0);
  const Endpoint link_local = MakeEndpoint("fe80::1%" + index, 0);
  const std::pair<std::string, Endpoint> kResolved[] = {
      {"::ffff:127.0.0.1", {kLoopback, 0}},
      {"::ffff:127.0.0.1%lo", {kLoopback, 0}},
      {"::1", loopback6},
      {"::1%" + index, loopback6},
      {"::1%lo", loopback6},
      {"fe80::1%lo", link_local},
      {"fe80::1%" + index, link_local},
  };
  for (const auto& [host, endpoint] : kResolved) {
    SCOPED_TRACE(host);
    EXPECT_EQ(socket->Resolve(host, Later()).address, endpoint);
  }
  const std::pair<const char*, const char*> kRefused[] = {
      {"zz::1", "\"zz::1\" is not an IPv6 address"},
      {"fe80::1",
       "the link-local address \"fe80::1\" needs a zone (%interface)"},
      {"fe80::1%nosuchif",
       "the zone of \"fe80::1%nosuchif\" names no interface"},
      {"::1%nosuchif", "the zone of \"::1%nosuchif\" names no interface"},
      {"::1%99999", "the zone of \"::1%99999\" names no interface"},
      {"::1%", "the zone of \"::1%\" names no interface"},
  };
  for (const auto& [host, failure] : kRefused) {
    SCOPED_TRACE(host);
    EXPECT_EQ(ResolveFailure(*socket, host), failure);
  }
}

TEST_F(UdpSocket, SendsAndReceivesOnLoopback) {
  std::unique_ptr<DatagramSocket> a = MakeSocket();
  std::unique_ptr<DatagramSocket> b = MakeSocket();
  EXPECT_THROW(a->Send({kLoopback, 9}, "x"), Failure);  // not open yet
  const Endpoint a_bound = a->Open("");
  const Endpoint b_bound = b->Open("127.0.0.1");

  int none = 0;  // nothing waiting: returns at once
  b->TakePending(10, [&](const Endpoint&, std::string_view) { ++none; }, {});
  EXPECT_EQ(none, 0);

  const std::string big(65000, 'b');
  a->Send(b_bound, std::string("\0one", 4));
  a->Send(b_bound, big);
  const std::vector<Datagram> got = Receive(*b, 2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].from, (Endpoint{kLoopback, a_bound.port}));
  EXPECT_EQ(got[0].bytes, std::string("\0one", 4));
  EXPECT_EQ(got[1].bytes, big);
}

TEST_F(UdpSocket, TakesAtMostMax) {
  std::unique_ptr<DatagramSocket> a = MakeSocket();
  std::unique_ptr<DatagramSocket> b = MakeSocket();
  a->Open("");
  const Endpoint to = b->Open("127.0.0.1");
  for (int i = 0; i < 10; ++i) a->Send(to, std::to_string(i));
  std::vector<std::string> got;
  TakeUntil(
      [&] {
        const size_t before = got.size();
        b->TakePending(4,
                       [&](const Endpoint&, std::string_view bytes) {
                         got.emplace_back(bytes);
                       },
                       {});
        EXPECT_LE(got.size() - before, 4u);
      },
      [&] { return got.size() >= 10; });
  ASSERT_EQ(got.size(), 10u);
  EXPECT_EQ(got[9], "9");
}

// A pass whose time is up takes no further datagram: they wait for the next.
TEST_F(UdpSocket, StopsWhenItsTimeIsUp) {
  std::unique_ptr<DatagramSocket> a = MakeSocket();
  std::unique_ptr<DatagramSocket> b = MakeSocket();
  a->Open("");
  const Endpoint to = b->Open("127.0.0.1");
  for (int i = 0; i < 3; ++i) a->Send(to, std::to_string(i));
  ASSERT_EQ(Receive(*b, 1).size(), 1u);  // all three have arrived by now
  int taken = 0;
  b->TakePending(
      10, [&](const Endpoint&, std::string_view) { ++taken; },
      [&] { return taken == 1; });
  EXPECT_EQ(taken, 1);
  EXPECT_EQ(Receive(*b, 1).size(), 1u);  // the last is still waiting
}

// A manager on a real socket, an agent socket and a forger socket.
TEST_F(UdpSocket, ManagerTakesOnlyTheAgentsWellFormedAnswer) {
  std::unique_ptr<DatagramSocket> socket = MakeSocket();
  SnmpManager manager(*socket, clock_);
  manager.activate();
  std::unique_ptr<DatagramSocket> agent = MakeSocket();
  std::unique_ptr<DatagramSocket> forger = MakeSocket();
  const Endpoint agent_at = agent->Open("127.0.0.1");
  forger->Open("127.0.0.1");

  manager.reset();
  manager.setRemoteHost("127.0.0.1");
  manager.setRemotePort(agent_at.port);
  manager.setProtocolVersion(1);
  manager.setCommunity("pub");
  manager.setRequestId(5);
  manager.setVarCount(1);
  manager.setVarName(0, "1.3.6.1.2.1.2.2.1.8.1");
  manager.sendGetRequest();

  const std::vector<Datagram> requests = Receive(*agent, 1);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].from.port, manager.localPort());
  const std::optional<SnmpMessage> get = DecodeRequest(requests[0].bytes);
  ASSERT_TRUE(get);
  SnmpMessage answer = ResponseTo(*get);
  answer.vars[0] = {answer.vars[0].oid, kTagInteger, "1"};
  const std::string good = EncodeMessage(answer).value();
  answer.vars[0].value = "2";
  forger->Send(requests[0].from, EncodeMessage(answer).value());
  agent->Send(requests[0].from, good.substr(0, good.size() - 1));
  agent->Send(requests[0].from, EncodeMessage(*get).value());  // a request
  agent->Send(requests[0].from, good);

  std::vector<std::string> values;
  TakeUntil(
      [&] {
        manager.deliverPending([&](int32_t request_id, int16_t error_status) {
          EXPECT_EQ(request_id, 5);
          EXPECT_EQ(error_status, 0);
          values.push_back(manager.varValue(0));
        });
      },
      [&] { return !values.empty(); });
  EXPECT_EQ(values, std::vector<std::string>{"1"});
}

// A plain UDP socket bound to `address` (IPv4 or IPv6 text) and `port` (0:
// any), for playing agents and forgers; closed with the object.
class PlainSocket {
 public:
  PlainSocket(const char* address, uint16_t port) {
    sockaddr_storage storage{};
    socklen_t length = 0;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    if (inet_pton(AF_INET, address, &v4->sin_addr) == 1) {
      v4->sin_family = AF_INET;
      v4->sin_port = htons(port);
      length = sizeof *v4;
    } else {
      EXPECT_EQ(inet_pton(AF_INET6, address, &v6->sin6_addr), 1) << address;
      v6->sin6_family = AF_INET6;
      v6->sin6_port = htons(port);
      length = sizeof *v6;
    }
    fd_ = socket(storage.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int only = 1;
    if (storage.ss_family == AF_INET6) {
      setsockopt(fd_, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
    }
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&storage), length), 0)
        << address << " port " << port << ": " << std::strerror(errno);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&storage), &length);
    port_ = ntohs(storage.ss_family == AF_INET ? v4->sin_port : v6->sin6_port);
  }
  ~PlainSocket() { close(fd_); }

  uint16_t port() const { return port_; }
  // Waits for one datagram; sets `*from` to its sender.
  std::string Receive(sockaddr_storage* from) {
    pollfd ready{fd_, POLLIN, 0};
    if (poll(&ready, 1, 5000) != 1) return "";
    char buffer[2048];
    socklen_t length = sizeof *from;
    const ssize_t size = recvfrom(fd_, buffer, sizeof buffer, 0,
                                  reinterpret_cast<sockaddr*>(from), &length);
    return std::string(buffer, size > 0 ? static_cast<size_t>(size) : 0);
  }
  void SendTo(const sockaddr_storage& to, const std::string& bytes) {
    const socklen_t length =
        to.ss_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
    sendto(fd_, bytes.data(), bytes.size(), 0,
           reinterpret_cast<const sockaddr*>(&to), length);
  }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// The manager asks one agent over IPv4 and one over IPv6 (::1), from two
// sockets. Over IPv6, as over IPv4, only the place asked is answered from:
// not another port of ::1, and not ::1 at the port of the IPv4 agent.
TEST_F(UdpSocket, ManagerTakesIpv6AnswersOnlyFromTheAgentAsked) {
  std::unique_ptr<DatagramSocket> socket = MakeSocket();
  SnmpManager manager(*socket, clock_);
  manager.activate();
  PlainSocket agent4("127.0.0.1", 0), agent6("::1", 0), forger6("::1", 0);
  PlainSocket same_port6("::1", agent4.port());
  const auto ask = [&](const std::string& host, uint16_t port, int32_t id) {
    manager.reset();
    manager.setRemoteHost(host);
    manager.setRemotePort(port);
    manager.setProtocolVersion(1);
    manager.setCommunity("pub");
    manager.setRequestId(id);
    manager.setVarCount(1);
    manager.setVarName(0, "1.3.6.1.2.1.2.2.1.8.1");
    manager.sendGetRequest();
  };
  ask("127.0.0.1", agent4.port(), 5);
  ask("::1", agent6.port(), 6);

  sockaddr_storage to4{}, to6{};
  const std::optional<SnmpMessage> get4 = DecodeRequest(agent4.Receive(&to4));
  const std::optional<SnmpMessage> get6 = DecodeRequest(agent6.Receive(&to6));
  ASSERT_TRUE(get4 && get6);
  EXPECT_EQ(to6.ss_family, AF_INET6);
  EXPECT_EQ(ntohs(reinterpret_cast<sockaddr_in*>(&to4)->sin_port),
            manager.localPort());  // IPv4 from the socket the log shows
  const auto answer = [](const SnmpMessage& get, const char* value) {
    SnmpMessage response = ResponseTo(get);
    response.vars[0] = {response.vars[0].oid, kTagInteger, value};
    return EncodeMessage(response).value();
  };
  forger6.SendTo(to6, answer(*get6, "7"));
  same_port6.SendTo(to6, answer(*get6, "8"));
  agent6.SendTo(to6, answer(*get6, "1"));
  agent4.SendTo(to4, answer(*get4, "2"));

  // The forgeries left before the agents' answers: were any taken, it would
  // be by the pass that takes the answers, or the one after.
  std::multiset<std::string> values;
  const auto take = [&] {
    manager.deliverPending(
        [&](int32_t, int16_t) { values.insert(manager.varValue(0)); });
  };
  TakeUntil(take, [&] { return values.size() >= 2; });
  take();
  EXPECT_EQ(values, (std::multiset<std::string>{"1", "2"}));
}

}  // namespace
