// SPDX-License-Identifier: Apache-2.0
// V3Session alone, on the fake socket and the fake host's clock, as a
// noAuthNoPriv user: one attempt from discovery to the answer that counts.
// (The security levels, the rules and the agents' Reports are tried in
// manager_v3_test.cc and v3_rule_test.cc.)
#include "manager/v3_session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/scoped_pdu.h"
#include "codec/usm_reports.h"
#include "codec/v3_message.h"
#include "testing/fake_host.h"
#include "testing/fake_socket.h"
#include "usm/user.h"

namespace {

const std::string kEngine("\x80\x00\x1f\x88\x04session", 12);
const Endpoint kAgent{0x7F000001, 161};
const char kIfOperStatus1[] = "1.3.6.1.2.1.2.2.1.8.1";

// An unauthenticated message from the agent with `msg_id`, from `engine`,
// as `user`, in the engine's default context, holding `pdu`.
std::string FromAgent(int32_t msg_id, const std::string& engine,
                      const std::string& user, const SnmpMessage& pdu) {
  const std::string scoped = EncodeScopedPdu({engine, "", pdu}).value();
  V3Message message;
  message.msg_id = msg_id;
  message.engine_id = engine;
  message.engine_boots = 3;
  message.engine_time = 500;
  message.user_name = user;
  message.data = scoped;
  return EncodeV3Message(message).value().bytes;
}

int32_t MsgIdOf(const FakeSocket::Sent& sent) {
  return DecodeV3Message(sent.bytes).value().message.msg_id;
}

TEST(V3Session, AttemptFromDiscoveryToTheAnswerThatCounts) {
  FakeHost host;
  FakeSocket net;
  std::vector<int32_t> draws = {40, 70};
  size_t next = 0;
  const auto draw = [&] { return draws.at(next++); };
  V3Session session(net, host, draw, 8);
  UsmUser user("u");
  session.setUser(&user);
  EXPECT_FALSE(session.used());

  SnmpMessage get;
  get.pdu = kTagGetRequest;
  get.request_id = 1;
  get.vars = {{kIfOperStatus1, kTagNull, ""}};
  session.StartGet(kAgent, get);
  EXPECT_TRUE(session.used());
  ASSERT_EQ(net.sent().size(), 1u);  // the discovery
  EXPECT_EQ(MsgIdOf(net.sent()[0]), 40);

  SnmpMessage report;
  report.pdu = kTagReport;
  report.vars = {{UsmStatOid(UsmStat::kUnknownEngineIds), kTagCounter32, "1"}};
  std::optional<V3Session::Delivery> delivery;
  EXPECT_TRUE(
      session.Take(kAgent, FromAgent(40, kEngine, "", report), &delivery));
  EXPECT_FALSE(delivery);
  ASSERT_EQ(net.sent().size(), 2u);  // the GET, for the engine learned
  const V3Message sealed = DecodeV3Message(net.sent()[1].bytes)->message;
  EXPECT_EQ(sealed.msg_id, 70);
  EXPECT_EQ(sealed.engine_id, kEngine);
  EXPECT_EQ(sealed.engine_boots, 3);
  EXPECT_EQ(sealed.engine_time, 500);

  SnmpMessage answer = get;
  answer.pdu = kTagGetResponse;
  answer.vars = {{kIfOperStatus1, kTagInteger, "1"}};
  const std::string bytes = FromAgent(70, kEngine, "u", answer);
  EXPECT_TRUE(session.Take(kAgent, bytes, &delivery));
  ASSERT_TRUE(delivery);
  EXPECT_EQ(delivery->answer_to, AnswerTo::kLatestRequest);
  EXPECT_EQ(delivery->pdu.request_id, 1);
  EXPECT_EQ(delivery->vars.first->value, "1");

  // Once another request is the latest, the same answer is an earlier one.
  session.EndGet();
  delivery.reset();
  EXPECT_TRUE(session.Take(kAgent, bytes, &delivery));
  ASSERT_TRUE(delivery);
  EXPECT_EQ(delivery->answer_to, AnswerTo::kEarlierRequest);

  // An SNMPv1 datagram is not the session's.
  EXPECT_FALSE(session.Take(kAgent, EncodeMessage(answer).value(), &delivery));
}

}  // namespace
