// SPDX-License-Identifier: Apache-2.0
#include "manager/manager.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/failure.h"
#include "codec/message.h"
#include "testing/fake_host.h"
#include "testing/fake_socket.h"

namespace {

const char kIfOperStatus1[] = "1.3.6.1.2.1.2.2.1.8.1";
const char kTestName[] = "1.3.6.1.4.1.2156.1.19.1.2.6.0";
const char kTestNumber[] = "1.3.6.1.4.1.2156.1.19.1.2.7.0";
const Endpoint kAgent{0x7F000001, 161};

// The description of the Failure `action` throws, or "no failure".
std::string FailureText(const std::function<void()>& action) {
  try {
    action();
  } catch (const Failure& failure) {
    return failure.description();
  }
  return "no failure";
}

struct Handled {
  int32_t request_id;
  int16_t error_status;
  std::vector<std::string> names;
  std::vector<std::string> values;
  bool latest = false;  // answersLatestRequest() while it was handled
};

class ManagerTest : public ::testing::Test {
 protected:
  ManagerTest() { manager.activate(); }

  // Composes a GET of ifOperStatus.1 from 127.0.0.1:161.
  void PutGet(int32_t request_id = 1) {
    manager.reset();
    manager.setRemoteHost("127.0.0.1");
    manager.setRemotePort(161);
    manager.setProtocolVersion(1);
    manager.setCommunity("pub");
    manager.setRequestId(request_id);
    manager.setVarCount(1);
    manager.setVarName(0, kIfOperStatus1);
  }

  // Composes a SET of the test name and number to the agent "manager" 1625.
  void PutSet(const std::string& number) {
    manager.reset();
    manager.setRemoteHost("manager");
    manager.setRemotePort(1625);
    manager.setProtocolVersion(1);
    manager.setCommunity("priv");
    manager.setRequestId(1);
    manager.setVarCount(2);
    manager.setVarName(0, kTestName);
    manager.setVarValue(0, "T 1");
    manager.setVarType(0, SnmpManager::kTypeOctetString);
    manager.setVarName(1, kTestNumber);
    manager.setVarValue(1, number);
    manager.setVarType(1, SnmpManager::kTypeInteger);
  }

  // The answer of kAgent to request `request_id`: ifOperStatus.1 = `value`.
  SnmpMessage Answer(int32_t request_id, const std::string& value = "1") {
    SnmpMessage answer;
    answer.pdu = kTagGetResponse;
    answer.community = "pub";
    answer.request_id = request_id;
    answer.vars = {{kIfOperStatus1, kTagInteger, value}};
    return answer;
  }

  // A handler that records each answer with the variables it can read.
  SnmpManager::ResponseHandler Record() {
    return [this](int32_t request_id, int16_t error_status) {
      Handled h{
          request_id, error_status, {}, {}, manager.answersLatestRequest()};
      for (int32_t i = 0; i < 2; ++i) {
        try {
          h.names.push_back(manager.varName(i));
          h.values.push_back(manager.varValue(i));
        } catch (const Failure&) {
          break;
        }
      }
      handled.push_back(h);
    };
  }

  FakeHost host;
  FakeSocket net;
  SnmpManager manager{net, host};
  std::vector<Handled> handled;
};

TEST_F(ManagerTest, SendsGetRequest) {
  PutGet(7);
  manager.sendGetRequest();
  ASSERT_EQ(net.sent().size(), 1u);
  EXPECT_EQ(net.sent()[0].to, kAgent);
  SnmpMessage expected;
  expected.community = "pub";
  expected.request_id = 7;
  expected.vars = {{kIfOperStatus1, kTagNull, ""}};
  EXPECT_EQ(net.SentRequests(), std::vector<SnmpMessage>{expected});
  EXPECT_EQ(manager.varName(0), kIfOperStatus1);
}

TEST_F(ManagerTest, SendsSetRequestWithTypedValues) {
  net.AddName("manager", Endpoint{0x7F000001, 0});
  for (const char* number : {"42", "-7", "-2147483648", "2147483647"}) {
    SCOPED_TRACE(number);
    PutSet(number);
    manager.sendSetRequest();
    const SnmpMessage set = net.SentRequests().back();
    EXPECT_EQ(net.sent().back().to, (Endpoint{0x7F000001, 1625}));
    EXPECT_EQ(set.pdu, kTagSetRequest);
    EXPECT_EQ(set.community, "priv");
    EXPECT_EQ(set.vars,
              (std::vector<VarBind>{{kTestName, kTagOctetString, "T 1"},
                                    {kTestNumber, kTagInteger, number}}));
  }
}

TEST_F(ManagerTest, RefusesRequestsItCannotSend) {
  struct Case {
    std::function<void()> spoil;
    const char* failure;
  };
  const Case kCases[] = {
      {[&] { manager.setRemoteHost(""); }, "the agent address is empty"},
      {[&] { manager.setRemoteHost("nowhere"); }, "cannot resolve nowhere"},
      {[&] { manager.setRemotePort(0); }, "agent port 0 is outside 1 to 65535"},
      {[&] { manager.setRemotePort(65536); },
       "agent port 65536 is outside 1 to 65535"},
      {[&] { manager.setRemotePort(-161); },
       "agent port -161 is outside 1 to 65535"},
      {[&] { manager.setVarName(0, "1.3.6.x"); },
       "variable 0: name \"1.3.6.x\" is not a dotted OID"},
      {[&] { manager.setVarName(0, ""); },
       "variable 0: name \"\" is not a dotted OID"},
      {[&] { manager.setVarName(0, "1"); },
       "variable 0: name \"1\" is not a dotted OID"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.failure);
    PutGet();
    c.spoil();
    EXPECT_EQ(FailureText([&] { manager.sendGetRequest(); }), c.failure);
  }
  EXPECT_TRUE(net.sent().empty());
}

TEST_F(ManagerTest, RefusesSetValuesThatDoNotFitTheirType) {
  net.AddName("manager", Endpoint{0x7F000001, 0});
  for (const char* number : {"abc", "", "1.5", " 1", "2147483648"}) {
    SCOPED_TRACE(number);
    PutSet(number);
    EXPECT_EQ(FailureText([&] { manager.sendSetRequest(); }),
              "variable 1: INTEGER value \"" + std::string(number) +
                  "\" is not a decimal 32-bit number");
  }
  PutSet("1");
  manager.setVarCount(3);
  manager.setVarName(2, kTestName);
  EXPECT_EQ(FailureText([&] { manager.sendSetRequest(); }),
            "variable 2: no type was set");
  EXPECT_TRUE(net.sent().empty());
}

TEST_F(ManagerTest, RefusesBadPuts) {
  PutGet();
  EXPECT_EQ(
      FailureText([&] { manager.setProtocolVersion(5); }),
      "protocol version 5 is not supported; 1 (SNMPv1), 2 (SNMPv2c) and 3 "
      "(SNMPv3) are");
  EXPECT_EQ(FailureText([&] { manager.setVarCount(65); }),
            "variable count 65 is outside 0 to 64");
  EXPECT_EQ(FailureText([&] { manager.setVarCount(-1); }),
            "variable count -1 is outside 0 to 64");
  EXPECT_EQ(FailureText([&] { manager.setVarName(1, kTestName); }),
            "variable index 1 is outside 0 to 0");
  EXPECT_EQ(FailureText([&] { manager.varValue(-1); }),
            "variable index -1 is outside 0 to 0");
  EXPECT_EQ(FailureText([&] { manager.setVarType(0, 6); }),
            "variable type 6 is not supported; 2 (INTEGER) and 4 (OCTET "
            "STRING) are");
  EXPECT_EQ(FailureText([&] { manager.setLocalHost("127.0.0.1"); }),
            "the local address cannot change once active");
  EXPECT_EQ(FailureText([&] { manager.activate(); }),
            "the SNMP manager is already active");
}

TEST_F(ManagerTest, ResetClearsTheRequest) {
  PutGet();
  manager.reset();
  EXPECT_EQ(FailureText([&] { manager.varName(0); }),
            "variable index 0 is outside 0 to -1");
  EXPECT_EQ(FailureText([&] { manager.sendGetRequest(); }),
            "the agent address is empty");
}

TEST(Manager, BeforeActivation) {
  FakeHost host;
  FakeSocket net;
  SnmpManager manager(net, host);
  const std::string inactive = "the SNMP manager is not active";
  EXPECT_EQ(FailureText([&] { manager.localHost(); }), inactive);
  EXPECT_EQ(FailureText([&] { manager.localPort(); }), inactive);
  EXPECT_EQ(FailureText([&] { manager.sendGetRequest(); }), inactive);
  manager.deliverPending([](int32_t, int16_t) { FAIL(); });
  EXPECT_EQ(net.passes(), 0);

  net.FailOpen("cannot bind");
  EXPECT_EQ(FailureText([&] { manager.activate(); }), "cannot bind");
  net.FailOpen("");
  manager.setStartupSetting(0);
  manager.setLocalHost("127.0.0.1");
  manager.activate();
  EXPECT_EQ(net.opened(), std::vector<std::string>{"127.0.0.1"});

  manager.setRemoteHost("127.0.0.1");
  manager.setRemotePort(161);
  EXPECT_EQ(FailureText([&] { manager.sendGetRequest(); }),
            "no protocol version was set");
}

TEST(Manager, ReportsWhereItIsBound) {
  FakeHost host;
  FakeSocket net;
  net.set_bound({0, 40000});
  SnmpManager manager(net, host);
  manager.activate();
  EXPECT_EQ(manager.localHost(), "0.0.0.0");
  EXPECT_EQ(manager.localPort(), 40000);
}

// SNMPv2c: version field 1 out and in; an exception in the variable asked
// reads as noSuchName, so a link behaves as over SNMPv1.
TEST_F(ManagerTest, SpeaksSnmpV2c) {
  PutGet(5);
  manager.setProtocolVersion(2);
  manager.sendGetRequest();
  ASSERT_EQ(net.sent().size(), 1u);
  EXPECT_EQ(DecodeHeader(net.sent()[0].bytes)->version, kVersion2c);
  SnmpMessage v1 = Answer(5);
  net.PushMessage(kAgent, v1);  // an SNMPv1 answer to an SNMPv2c GET
  SnmpMessage up = Answer(5);
  up.version = kVersion2c;
  net.PushMessage(kAgent, up);
  for (const uint8_t exception :
       {kTagNoSuchObject, kTagNoSuchInstance, kTagEndOfMibView}) {
    SnmpMessage missing = up;
    missing.vars[0] = {kIfOperStatus1, exception, ""};
    net.PushMessage(kAgent, missing);
  }
  manager.deliverPending(Record());
  ASSERT_EQ(handled.size(), 4u);
  EXPECT_EQ(handled[0].error_status, 0);
  EXPECT_EQ(handled[0].values, std::vector<std::string>{"1"});
  for (size_t i = 1; i < 4; ++i) EXPECT_EQ(handled[i].error_status, 2);
}

// Only the first variable, the one an answer is judged by, is decoded: the
// others cost a count.
TEST_F(ManagerTest, DeliversAnswersWithTheirFirstVariable) {
  PutGet(3);
  manager.sendGetRequest();
  SnmpMessage answer = Answer(3, "1");
  answer.error_status = 2;
  answer.vars.push_back({"1.3.6.1.2.1.1.3.0", kTagTimeTicks, "4294967295"});
  net.PushMessage(kAgent, answer);
  manager.deliverPending(Record());
  ASSERT_EQ(handled.size(), 1u);
  EXPECT_EQ(handled[0].request_id, 3);
  EXPECT_EQ(handled[0].error_status, 2);
  EXPECT_EQ(handled[0].names, (std::vector<std::string>{kIfOperStatus1, ""}));
  EXPECT_EQ(handled[0].values, (std::vector<std::string>{"1", ""}));
  // The request's variables come back once the handler is done.
  EXPECT_EQ(manager.varName(0), kIfOperStatus1);
  EXPECT_EQ(manager.varValue(0), "");
}

TEST_F(ManagerTest, CountsAnswersOfManyVariablesWithoutKeepingThem) {
  PutGet(3);
  manager.sendGetRequest();
  SnmpMessage answer = Answer(3, "1");
  for (int i = 0; i < 5000; ++i) {
    answer.vars.push_back({"1.3.6.1.2.1.1.3.0", kTagTimeTicks, "7"});
  }
  net.PushMessage(kAgent, answer);
  std::vector<std::string> seen;
  manager.deliverPending([&](int32_t, int16_t) {
    seen.push_back(std::to_string(manager.varCount()));
    seen.push_back(manager.varValue(0));
    seen.push_back(manager.varName(5000));
    EXPECT_THROW(manager.varName(5001), Failure);
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"5001", "1", ""}));
  EXPECT_EQ(manager.varCount(), 1);
  EXPECT_EQ(manager.varName(0), kIfOperStatus1);
}

TEST_F(ManagerTest, DropsAnswersFromStrangersAndBrokenOnes) {
  net.PushMessage(kAgent, Answer(1));  // before any request: not asked yet
  manager.deliverPending(Record());
  PutGet();
  manager.sendGetRequest();
  net.PushMessage({0x7F000001, 162}, Answer(1));  // other port
  SnmpMessage other_community = Answer(1);
  other_community.community = "x";
  net.PushMessage({0x7F000002, 161}, other_community);  // other address
  net.Push(kAgent, "\x30\x03\x02\x01");                 // truncated
  net.Push(kAgent, "");
  SnmpMessage request = Answer(1);
  request.pdu = kTagGetRequest;
  net.PushMessage(kAgent, request);  // not an answer
  SnmpMessage v2c = Answer(1);
  v2c.version = 1;
  net.PushMessage(kAgent, v2c);
  manager.deliverPending(Record());
  EXPECT_TRUE(handled.empty());
  EXPECT_EQ(net.queued(), 0u);

  net.PushMessage(kAgent, Answer(1));
  manager.deliverPending(Record());
  ASSERT_EQ(handled.size(), 1u);
  EXPECT_TRUE(handled[0].latest);
}

TEST_F(ManagerTest, TellsWhetherAnAnswerIsTheLatestRequests) {
  PutGet(1);
  manager.sendGetRequest();
  PutGet(2);
  manager.sendGetRequest();
  net.PushMessage(kAgent, Answer(1));             // the earlier request's
  net.PushMessage(kAgent, Answer(2));             // the latest's
  net.PushMessage({0x7F000002, 161}, Answer(2));  // another address
  net.PushMessage(kAgent, Answer(1000));          // no request's
  manager.deliverPending(Record());
  ASSERT_EQ(handled.size(), 3u);
  EXPECT_FALSE(handled[0].latest);
  EXPECT_TRUE(handled[1].latest);
  EXPECT_FALSE(handled[2].latest);
  EXPECT_FALSE(manager.answersLatestRequest());  // outside a handler

  // Another address of the agent counts once the operator allows it.
  manager.setAcceptOtherAddress(true);
  handled.clear();
  net.PushMessage({0x7F000002, 161}, Answer(2));
  manager.deliverPending(Record());
  ASSERT_EQ(handled.size(), 1u);
  EXPECT_TRUE(handled[0].latest);

  // A send the network lost leaves no latest request to answer.
  net.Unreachable(0x7F000001);
  PutGet(3);
  manager.sendGetRequest();
  net.PushMessage(kAgent, Answer(3));
  manager.deliverPending(Record());
  ASSERT_EQ(handled.size(), 2u);
  EXPECT_FALSE(handled[1].latest);
}

// A send refused by its own checks leaves no latest request either: a late
// answer to the GET before it must not pass for the refused SET's answer.
TEST_F(ManagerTest, ARefusedSendLeavesNoLatestRequest) {
  PutGet(4);
  manager.sendGetRequest();
  manager.reset();
  manager.setRemoteHost("127.0.0.1");
  manager.setRemotePort(70000);
  manager.setProtocolVersion(1);
  manager.setRequestId(4);
  EXPECT_EQ(FailureText([&] { manager.sendSetRequest(); }),
            "agent port 70000 is outside 1 to 65535");
  net.PushMessage(kAgent, Answer(4));
  manager.deliverPending(Record());
  ASSERT_EQ(handled.size(), 1u);
  EXPECT_FALSE(handled[0].latest);
}

// A GET to a name whose lookup could not run goes nowhere and says why; one
// whose lookup fails for now is lost as on the wire and says nothing; each
// send starts with nothing said.
TEST_F(ManagerTest, SaysWhenALookupCouldNotRun) {
  net.FailNameCannotRun("sw-stopped", "no thread could be made for it: x");
  net.FailNameForNow("sw-later");
  const struct {
    const char* host;
    size_t sent;
    std::string cannot_run;
  } kCases[] = {
      {"sw-stopped", 0, "no thread could be made for it: x"},
      {"sw-later", 0, ""},
      {"127.0.0.1", 1, ""},
      {"sw-stopped", 1, "no thread could be made for it: x"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.host);
    PutGet();
    manager.setRemoteHost(c.host);
    manager.sendGetRequest();
    EXPECT_EQ(net.sent().size(), c.sent);
    EXPECT_EQ(manager.lookupCannotRun(), c.cannot_run);
  }
  // A send refused by its own checks says nothing of lookups either.
  PutGet();
  manager.setRemotePort(0);
  EXPECT_THROW(manager.sendGetRequest(), Failure);
  EXPECT_EQ(manager.lookupCannotRun(), "");
}

TEST_F(ManagerTest, APassStopsWhenItsTimeIsUp) {
  PutGet();
  manager.sendGetRequest();
  for (int i = 0; i < 5; ++i) net.PushMessage(kAgent, Answer(i));
  manager.deliverPending(Record(), [&] { return handled.size() == 2; });
  EXPECT_EQ(handled.size(), 2u);
  EXPECT_EQ(net.queued(), 3u);  // left for the next pass
}

TEST_F(ManagerTest, TakesAtMostOnePassWorth) {
  PutGet();
  manager.sendGetRequest();
  const int total = SnmpManager::kMaxDatagramsPerPass + 6;
  for (int i = 0; i < total; ++i) net.PushMessage(kAgent, Answer(i));
  manager.deliverPending(Record());
  EXPECT_EQ(handled.size(), SnmpManager::kMaxDatagramsPerPass);
  manager.deliverPending(Record());
  ASSERT_EQ(handled.size(), static_cast<size_t>(total));
  EXPECT_EQ(handled.back().request_id, total - 1);
}

TEST_F(ManagerTest, HandlerMayWaitAgainInside) {
  PutGet();
  manager.sendGetRequest();
  SnmpMessage outer = Answer(1), inner = Answer(2);
  outer.vars[0] = {kIfOperStatus1, kTagOctetString, "outer"};
  inner.vars[0] = {kIfOperStatus1, kTagOctetString, "inner"};
  net.PushMessage(kAgent, outer, 1);
  net.PushMessage(kAgent, inner, 2);
  std::vector<std::string> seen;
  manager.deliverPending([&](int32_t request_id, int16_t) {
    seen.push_back(manager.varValue(0));
    if (request_id == 1) {
      manager.deliverPending(
          [&](int32_t, int16_t) { seen.push_back(manager.varValue(0)); });
      seen.push_back(manager.varValue(0));
    }
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"outer", "inner", "outer"}));
  EXPECT_EQ(manager.varValue(0), "");
}

TEST_F(ManagerTest, HandlerMayThrow) {
  struct RunEnd {};
  PutGet();
  manager.sendGetRequest();
  net.PushMessage(kAgent, Answer(1));
  net.PushMessage(kAgent, Answer(2));
  EXPECT_THROW(manager.deliverPending([](int32_t, int16_t) { throw RunEnd(); }),
               RunEnd);
  EXPECT_EQ(manager.varName(0), kIfOperStatus1);
  net.PushMessage(kAgent, Answer(3));
  manager.deliverPending(Record());  // the answer not taken is still there
  ASSERT_EQ(handled.size(), 2u);
  EXPECT_EQ(handled[0].request_id, 2);
  EXPECT_EQ(handled[1].request_id, 3);
}

TEST_F(ManagerTest, ErrorStatusBeyond16BitsStaysNonZero) {
  PutGet();
  manager.sendGetRequest();
  for (int32_t status : {65536, -70000, 5}) {
    SnmpMessage answer = Answer(1);
    answer.error_status = status;
    net.PushMessage(kAgent, answer);
  }
  manager.deliverPending(Record());
  ASSERT_EQ(handled.size(), 3u);
  EXPECT_EQ(handled[0].error_status, 32767);
  EXPECT_EQ(handled[1].error_status, -32768);
  EXPECT_EQ(handled[2].error_status, 5);
}

}  // namespace
