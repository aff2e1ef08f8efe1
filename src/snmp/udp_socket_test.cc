// The real socket and the manager over it, on 127.0.0.1.
#include "snmp/udp_socket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "run/failure.h"
#include "snmp/manager.h"
#include "snmp/message.h"

namespace {

constexpr uint32_t kLoopback = 0x7F000001;
// How long a test waits for datagrams on loopback; only reached on failure.
constexpr std::chrono::seconds kPatience{5};

// Takes datagrams from `socket` until `count` have come or kPatience passed.
std::vector<Datagram> Receive(DatagramSocket& socket, size_t count) {
  std::vector<Datagram> got;
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
    socket.TakePending(count - got.size(),
                       [&](const Endpoint& from, std::string_view bytes) {
                         got.push_back(Datagram{from, std::string(bytes)});
                       });
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return got;
}

TEST(UdpSocket, BindsAnEphemeralPort) {
  std::unique_ptr<DatagramSocket> any = MakeUdpSocket();
  const Endpoint bound = any->Open("");
  EXPECT_EQ(bound.address, 0u);
  EXPECT_NE(bound.port, 0);
  std::unique_ptr<DatagramSocket> local = MakeUdpSocket();
  EXPECT_EQ(local->Open("127.0.0.1").address, kLoopback);
  EXPECT_THROW(local->Open(""), Failure);
}

TEST(UdpSocket, Resolves) {
  std::unique_ptr<DatagramSocket> socket = MakeUdpSocket();
  EXPECT_EQ(socket->Resolve("127.0.0.1"), kLoopback);
  EXPECT_EQ(socket->Resolve("127.1.2.3"), 0x7F010203u);
  EXPECT_EQ(socket->Resolve("localhost"), kLoopback);  // from the hosts file
  try {
    socket->Resolve("");
    ADD_FAILURE() << "an empty name resolved";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.description(), "the host name is empty");
  }
}

TEST(UdpSocket, SendsAndReceivesOnLoopback) {
  std::unique_ptr<DatagramSocket> a = MakeUdpSocket();
  std::unique_ptr<DatagramSocket> b = MakeUdpSocket();
  EXPECT_THROW(a->Send({kLoopback, 9}, "x"), Failure);  // not open yet
  const Endpoint a_bound = a->Open("");
  const Endpoint b_bound = b->Open("127.0.0.1");

  int none = 0;  // nothing waiting: returns at once
  b->TakePending(10, [&](const Endpoint&, std::string_view) { ++none; });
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

TEST(UdpSocket, TakesAtMostMax) {
  std::unique_ptr<DatagramSocket> a = MakeUdpSocket();
  std::unique_ptr<DatagramSocket> b = MakeUdpSocket();
  a->Open("");
  const Endpoint to = b->Open("127.0.0.1");
  for (int i = 0; i < 10; ++i) a->Send(to, std::to_string(i));
  std::vector<std::string> got;
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (got.size() < 10 && std::chrono::steady_clock::now() < deadline) {
    const size_t before = got.size();
    b->TakePending(4, [&](const Endpoint&, std::string_view bytes) {
      got.emplace_back(bytes);
    });
    EXPECT_LE(got.size() - before, 4u);
  }
  ASSERT_EQ(got.size(), 10u);
  EXPECT_EQ(got[9], "9");
}

// A manager on a real socket, an agent socket and a forger socket.
TEST(UdpSocket, ManagerTakesOnlyTheAgentsWellFormedAnswer) {
  std::unique_ptr<DatagramSocket> socket = MakeUdpSocket();
  SnmpManager manager(*socket);
  manager.activate();
  std::unique_ptr<DatagramSocket> agent = MakeUdpSocket();
  std::unique_ptr<DatagramSocket> forger = MakeUdpSocket();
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
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (values.empty() && std::chrono::steady_clock::now() < deadline) {
    manager.deliverPending([&](int32_t request_id, int16_t error_status) {
      EXPECT_EQ(request_id, 5);
      EXPECT_EQ(error_status, 0);
      values.push_back(manager.varValue(0));
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(values, std::vector<std::string>{"1"});
}

}  // namespace
