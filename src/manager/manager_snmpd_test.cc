// SPDX-License-Identifier: Apache-2.0
// The manager against a real net-snmp agent on 127.0.0.1.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/failure.h"
#include "manager/manager.h"
#include "testing/fake_host.h"
#include "testing/snmpd.h"
#include "transport/udp_socket.h"

namespace {

using std::chrono::milliseconds;

const std::string kReport = std::string(Snmpd::kSubtree) + ".";

struct Answer {
  int32_t request_id = 0;
  int16_t error_status = 0;
  std::vector<std::string> names, values;
};

class ManagerSnmpdTest : public ::testing::Test {
 protected:
  ManagerSnmpdTest() { manager.activate(); }

  void Compose(const Snmpd& agent, const std::string& community,
               int32_t request_id, int16_t count) {
    manager.reset();
    manager.setRemoteHost("localhost");
    manager.setRemotePort(agent.port());
    manager.setLookupDeadline(clock.SteadyMs() + 2000);
    manager.setProtocolVersion(1);
    manager.setCommunity(community);
    manager.setRequestId(request_id);
    manager.setVarCount(count);
  }

  // The first answer that arrives within 5 s.
  std::optional<Answer> Await() {
    std::optional<Answer> answer;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!answer && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(milliseconds(10));
      manager.deliverPending([&](int32_t request_id, int16_t error_status) {
        Answer a{request_id, error_status, {}, {}};
        for (int32_t i = 0; i < 3; ++i) {
          try {
            a.names.push_back(manager.varName(i));
            a.values.push_back(manager.varValue(i));
          } catch (const Failure&) {
            break;
          }
        }
        answer = a;
      });
    }
    return answer;
  }

  // SNMPv1 only, and "localhost" is found at once: the clock never moves.
  FakeHost clock;
  std::unique_ptr<DatagramSocket> socket = MakeUdpSocket(clock);
  SnmpManager manager{*socket, clock};
};

TEST_F(ManagerSnmpdTest, GetOfLoopbackOperStatusAnswersUp) {
  Snmpd agent;
  Compose(agent, "public", 41, 1);
  manager.setVarName(0, "1.3.6.1.2.1.2.2.1.8.1");
  manager.sendGetRequest();
  const std::optional<Answer> answer = Await();
  ASSERT_TRUE(answer) << agent.Log();
  EXPECT_EQ(answer->request_id, 41);
  EXPECT_EQ(answer->error_status, 0);
  EXPECT_EQ(answer->names, std::vector<std::string>{"1.3.6.1.2.1.2.2.1.8.1"});
  EXPECT_EQ(answer->values, std::vector<std::string>{"1"});
}

TEST_F(ManagerSnmpdTest, GetOfMissingIndexAnswersWithError) {
  Snmpd agent;
  Compose(agent, "public", -5, 1);
  manager.setVarName(0, "1.3.6.1.2.1.2.2.1.8.999999");
  manager.sendGetRequest();
  const std::optional<Answer> answer = Await();
  ASSERT_TRUE(answer) << agent.Log();
  EXPECT_EQ(answer->request_id, -5);
  EXPECT_EQ(answer->error_status, 2);  // noSuchName
}

TEST_F(ManagerSnmpdTest, SetOfTheReportReachesTheHandler) {
  for (Snmpd::Handler handler :
       {Snmpd::Handler::kPass, Snmpd::Handler::kPassPersist}) {
    SCOPED_TRACE(handler == Snmpd::Handler::kPass ? "pass" : "pass_persist");
    Snmpd::Options options;
    options.handler = handler;
    Snmpd agent(options);
    Compose(agent, "private", 1, 3);
    const char* const kValues[] = {"T 1", "-2147483648", "4"};
    for (int32_t i = 0; i < 3; ++i) {
      manager.setVarName(i, kReport + std::to_string(6 + i) + ".0");
      manager.setVarValue(i, kValues[i]);
      manager.setVarType(i, i == 0 ? SnmpManager::kTypeOctetString
                                   : SnmpManager::kTypeInteger);
    }
    manager.sendSetRequest();
    const std::optional<Answer> answer = Await();
    ASSERT_TRUE(answer) << agent.Log();
    EXPECT_EQ(answer->request_id, 1);
    EXPECT_EQ(answer->error_status, 0);
    EXPECT_EQ(answer->values, (std::vector<std::string>{"T 1", "", ""}));
    EXPECT_EQ(agent.Sets(), (std::vector<Snmpd::Set>{
                                {kReport + "6.0", "string", "T 1"},
                                {kReport + "7.0", "integer", "-2147483648"},
                                {kReport + "8.0", "integer", "4"}}));
  }
}

TEST_F(ManagerSnmpdTest, RefusedSetAnswersWithError) {
  Snmpd::Options options;
  options.set_error = "not-writable";
  Snmpd agent(options);
  Compose(agent, "private", 1, 1);
  manager.setVarName(0, kReport + "8.0");
  manager.setVarValue(0, "2");
  manager.setVarType(0, SnmpManager::kTypeInteger);
  manager.sendSetRequest();
  const std::optional<Answer> answer = Await();
  ASSERT_TRUE(answer) << agent.Log();
  EXPECT_NE(answer->error_status, 0);
}

}  // namespace
