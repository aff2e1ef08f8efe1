// SPDX-License-Identifier: Apache-2.0
#include "manager/answer_rule.h"

#include <gtest/gtest.h>

#include <vector>

#include "testing/fake_socket.h"

namespace {

TEST(AnswerRule, SameAgentComparesZonesOfLinkLocalAddressesOnly) {
  EXPECT_TRUE(SameAgent({0x7F000001, 161}, {0x7F000001, 161}));
  EXPECT_FALSE(SameAgent({0x7F000001, 161}, {0x7F000001, 162}));
  EXPECT_FALSE(SameAgent({0x7F000001, 161}, {0x7F000002, 161}));
  EXPECT_FALSE(SameAgent({0, 161}, MakeEndpoint("::", 161)));
  EXPECT_TRUE(SameAgent(MakeEndpoint("::1%1", 161), MakeEndpoint("::1", 161)));
  EXPECT_FALSE(SameAgent(MakeEndpoint("::1", 161), MakeEndpoint("::2", 161)));
  EXPECT_TRUE(SameAgent(MakeEndpoint("fe80::1%2", 161),
                        MakeEndpoint("fe80::1%2", 161)));
  EXPECT_FALSE(SameAgent(MakeEndpoint("fe80::1%2", 161),
                         MakeEndpoint("fe80::1%3", 161)));
}

// Who may answer what: a GET to 127.0.0.1:161 (request 1), then the latest,
// a GET to 127.0.0.2:161 (request 2), both SNMPv1 with community "public";
// by default, and with answers from other addresses allowed.
TEST(AnswerRule, AnAnswerCountsForTheLatestGetOnlyFromWhereItWent) {
  const Endpoint a{0x7F000001, 161}, b{0x7F000002, 161}, c{0x7F000003, 161};
  const std::vector<SentRequest> sent = {{a, kTagGetRequest, "public", 1, 0},
                                         {b, kTagGetRequest, "public", 2, 0}};
  constexpr AnswerTo kNone = AnswerTo::kNothingOfOurs;
  constexpr AnswerTo kEarlier = AnswerTo::kEarlierRequest;
  constexpr AnswerTo kLatest = AnswerTo::kLatestRequest;
  struct Case {
    const char* what;
    Endpoint from;
    int32_t id;
    const char* community;
    AnswerTo by_default;
    AnswerTo other_address_allowed;
    int32_t version = 0;
  };
  const Case kCases[] = {
      {"its agent, its id", b, 2, "public", kLatest, kLatest},
      {"its agent, its id, another community", b, 2, "x", kLatest, kLatest},
      {"its agent, its id, SNMPv2c", b, 2, "public", kNone, kNone, 1},
      {"its agent, the earlier id", b, 1, "public", kEarlier, kEarlier},
      {"its agent, an id no GET carried", b, 1000, "public", kEarlier,
       kEarlier},
      // Link 1's agent never answers for link 2.
      {"another link's agent, for this GET", a, 2, "public", kEarlier,
       kEarlier},
      {"another link's agent, its own id", a, 1, "public", kEarlier, kEarlier},
      {"another address at the port, id, community", c, 2, "public", kNone,
       kLatest},
      {"another address, for the earlier GET", c, 1, "public", kNone, kEarlier},
      {"another address, another community", c, 2, "x", kNone, kNone},
      {"another address, an id no GET carried", c, 1000, "public", kNone,
       kNone},
      {"another address, another port",
       {0x7F000003, 162},
       2,
       "public",
       kNone,
       kNone},
      {"its address, another port",
       {0x7F000002, 162},
       2,
       "public",
       kNone,
       kNone},
      {"another family at the port", MakeEndpoint("::1", 161), 2, "public",
       kNone, kNone},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const AnswerHead head{c.version, c.community, c.id};
    for (const bool other : {false, true}) {
      SCOPED_TRACE(other ? "other addresses allowed" : "by default");
      const AnswerRule rule{other};
      const AnswerTo expected = other ? c.other_address_allowed : c.by_default;
      // Bytes from where no answer can come are not even decoded.
      if (!MayAnswer(c.from, sent, rule)) {
        EXPECT_EQ(expected, kNone);
        continue;
      }
      EXPECT_EQ(ClassifyAnswer(c.from, head, sent, &sent.back(), rule),
                expected);
      // While the latest send was lost or refused, nothing answers it.
      EXPECT_NE(ClassifyAnswer(c.from, head, sent, nullptr, rule), kLatest);
    }
  }
}

// The report goes to 127.0.0.1:1625 with request-id 1, after a GET 1 to
// 127.0.0.2:1625: only the report's agent answers it, from where it went.
TEST(AnswerRule, OnlyTheReportsAgentAnswersTheReport) {
  const Endpoint manager{0x7F000001, 1625}, agent{0x7F000002, 1625};
  const std::vector<SentRequest> sent = {
      {agent, kTagGetRequest, "public", 1, 0},
      {manager, kTagSetRequest, "priv", 1, 0}};
  for (const bool other : {false, true}) {
    const AnswerRule rule{other};
    const auto answers_set = [&](const Endpoint& from, int32_t id,
                                 const char* community) {
      return ClassifyAnswer(from, AnswerHead{0, community, id}, sent,
                            &sent.back(), rule) == AnswerTo::kLatestRequest;
    };
    EXPECT_TRUE(answers_set(manager, 1, "priv"));
    EXPECT_TRUE(answers_set(manager, 1, "public"));
    EXPECT_FALSE(answers_set(manager, 2, "priv"));
    EXPECT_FALSE(answers_set(agent, 1, "priv"));  // the GET's late answer
    EXPECT_FALSE(answers_set({0x7F000003, 1625}, 1, "priv"));
  }
}

}  // namespace
