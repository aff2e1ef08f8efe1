// SPDX-License-Identifier: Apache-2.0
// SnmpManager over SNMPv3, against a scripted agent on the fake socket. The
// agent side is built from the same codec and security model the manager
// uses (EncodeV3Message, SignMessage, Encrypt), with a UsmUser of its own
// made from the same passphrases: it answers discovery with its engine ID,
// boots and time, checks the digest of each GET, and answers as each test
// scripts, so every rule of the manager is tried on a datagram that differs
// from a good answer in one respect.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/dotted_quad.h"
#include "manager/manager.h"
#include "base/dotted_quad.h"
#include "codec/message.h"
#include "codec/scoped_pdu.h"
#include "codec/usm_reports.h"
#include "codec/v3_message.h"
#include "testing/fake_socket.h"
#include "usm/auth.h"
#include "usm/privacy.h"
#include "usm/protocols.h"
#include "usm/user.h"

namespace {

const char kIfOperStatus1[] = "1.3.6.1.2.1.2.2.1.8.1";
const char kEngineId[] = "\x80\x00\x1f\x88\x04scripted";
constexpr int32_t kBoots = 7;
constexpr int32_t kTime = 100000;
const Endpoint kAgent{0x7F000001, 161};
const Endpoint kOtherAddress{0x7F000002, 161};

// A user as both sides make it from the same line.
struct UserLine {
  AuthProtocol auth = AuthProtocol::kNone;
  PrivProtocol priv = PrivProtocol::kNone;
};

std::unique_ptr<UsmUser> MakeUser(const UserLine& line) {
  if (line.auth == AuthProtocol::kNone) return std::make_unique<UsmUser>("u");
  return std::make_unique<UsmUser>(
      "u", line.auth, Secret("auth passphrase"), line.priv,
      line.priv == PrivProtocol::kNone ? Secret() : Secret("priv passphrase"));
}

std::string LineName(const UserLine& line) {
  return std::string(AuthProtocolName(line.auth)) + "/" +
         std::string(PrivProtocolName(line.priv));
}

// A request as the agent reads it.
struct Received {
  Endpoint to;
  bool discovery = false;
  int32_t msg_id = 0;
  int32_t request_id = 0;
  uint8_t flags = 0;
  std::string oid;
};

// What the agent sends back; Reply() fills it as a good answer would be.
struct Reply {
  Endpoint from;
  int32_t msg_id = 0;
  uint8_t flags = 0;
  int32_t boots = kBoots;
  int32_t time = kTime;
  std::string user_name = "u";
  SnmpMessage pdu;
  bool spoil_digest = false;
};

struct Handled {
  int32_t request_id;
  int16_t error_status;
  std::string name;
  std::string value;
  bool latest;
  bool report;
};

// One run of the manager against the scripted agent at kAgent. The agent
// answers discovery itself (a Report with its engine ID, boots and time) and
// each GET through `on_get`, which may Send() replies; Get() composes and
// sends a GET, Pump() hands on what arrived.
class ScriptedRun {
 public:
  using OnGet = std::function<void(ScriptedRun& run, const Received& get)>;

  explicit ScriptedRun(const UserLine& line, OnGet on_get)
      : manager_user_(MakeUser(line)),
        agent_user_(MakeUser(line)),
        on_get_(std::move(on_get)) {
    manager.setV3User(manager_user_.get());
    net.SetResponder([this](FakeSocket&, const FakeSocket::Sent& sent) {
      const std::optional<Received> got = Open(sent);
      ASSERT_TRUE(got) << "the agent cannot read a request";
      received.push_back(*got);
      if (got->discovery) {
        Reply report = ReplyTo(*got);
        report.flags = 0;
        report.user_name.clear();
        report.pdu.pdu = kTagReport;
        report.pdu.vars = {
            {UsmStatOid(UsmStat::kUnknownEngineIds), kTagCounter32, "1"}};
        Send(report);
      } else if (on_get_) {
        on_get_(*this, *got);
      }
    });
    manager.activate();
  }

  void Get(int32_t request_id, const std::string& host = "127.0.0.1") {
    manager.reset();
    manager.setRemoteHost(host);
    manager.setRemotePort(161);
    manager.setProtocolVersion(3);
    manager.setRequestId(request_id);
    manager.setVarCount(1);
    manager.setVarName(0, kIfOperStatus1);
    manager.sendGetRequest();
  }

  // Runs a few passes of deliverPending, recording what is handed on.
  void Pump() {
    for (int pass = 0; pass < 4; ++pass) {
      manager.deliverPending([this](int32_t id, int16_t status) {
        handled.push_back({id, status, manager.varName(0), manager.varValue(0),
                           manager.answersLatestRequest(),
                           manager.answerIsReport()});
      });
    }
  }

  // A good answer to `got`: ifOperStatus.1 = 1, at the level it was asked.
  static Reply ReplyTo(const Received& got) {
    Reply reply;
    reply.from = got.to;
    reply.msg_id = got.msg_id;
    reply.flags = got.flags & (kFlagAuth | kFlagPriv);
    reply.pdu.pdu = kTagGetResponse;
    reply.pdu.request_id = got.request_id;
    reply.pdu.vars = {{got.oid, kTagInteger, "1"}};
    return reply;
  }

  // Seals `reply` as the agent and queues it for the manager.
  void Send(const Reply& reply) {
    const ScopedPdu scoped{kEngineId, "", reply.pdu};
    const std::optional<std::string> plain = EncodeScopedPdu(scoped);
    ASSERT_TRUE(plain);
    V3Message message;
    message.msg_id = reply.msg_id;
    message.flags = reply.flags;
    message.engine_id = kEngineId;
    message.engine_boots = reply.boots;
    message.engine_time = reply.time;
    message.user_name = reply.user_name;
    message.data = *plain;
    const std::string zeros(AuthDigestLength(agent_user_->auth()), '\0');
    std::optional<Encrypted> encrypted;
    if (reply.flags & kFlagAuth) message.auth_params = zeros;
    if (reply.flags & kFlagPriv) {
      encrypted =
          Encrypt(agent_user_->priv(), agent_user_->KeysFor(kEngineId).priv,
                  static_cast<uint32_t>(reply.boots),
                  static_cast<uint32_t>(reply.time), ++salt_, *plain);
      ASSERT_TRUE(encrypted);
      message.data = encrypted->ciphertext;
      message.priv_params = encrypted->priv_params;
    }
    std::optional<V3Bytes> bytes = EncodeV3Message(message);
    ASSERT_TRUE(bytes);
    if (reply.flags & kFlagAuth) {
      ASSERT_TRUE(SignMessage(agent_user_->auth(),
                              agent_user_->KeysFor(kEngineId).auth.view(),
                              &bytes->bytes, bytes->auth_offset));
      if (reply.spoil_digest) bytes->bytes[bytes->auth_offset] ^= 0x01;
    }
    net.Push(reply.from, bytes->bytes);
  }

  // The GETs (not discovery) the agent received.
  size_t Gets() const {
    return static_cast<size_t>(
        std::count_if(received.begin(), received.end(),
                      [](const Received& r) { return !r.discovery; }));
  }
  size_t Discoveries() const { return received.size() - Gets(); }

  // Whether an answer was handed on as answering the latest request.
  bool Counted() const {
    return std::any_of(handled.begin(), handled.end(),
                       [](const Handled& h) { return h.latest; });
  }

  FakeSocket net;
  SnmpManager manager{net};
  std::vector<Received> received;
  std::vector<Handled> handled;

 private:
  // Reads a request as the agent: checks its digest and decrypts it.
  std::optional<Received> Open(const FakeSocket::Sent& sent) {
    const std::optional<DecodedV3> decoded = DecodeV3Message(sent.bytes);
    if (!decoded) return std::nullopt;
    const V3Message& message = decoded->message;
    Received got;
    got.to = sent.to;
    got.msg_id = message.msg_id;
    got.flags = message.flags;
    got.discovery = message.engine_id.empty();
    std::string_view scoped_bytes = message.data;
    std::optional<std::string> plain;
    if (!got.discovery && (message.flags & kFlagAuth)) {
      const LocalizedKeys& keys = agent_user_->KeysFor(kEngineId);
      EXPECT_TRUE(VerifyMessage(agent_user_->auth(), keys.auth.view(),
                                sent.bytes, decoded->auth_offset,
                                message.auth_params.size()))
          << "the manager's digest does not check out";
      if (message.flags & kFlagPriv) {
        plain = Decrypt(agent_user_->priv(), keys.priv,
                        static_cast<uint32_t>(message.engine_boots),
                        static_cast<uint32_t>(message.engine_time),
                        message.priv_params, message.data);
        if (!plain) return std::nullopt;
        scoped_bytes = *plain;
      }
    }
    const std::optional<ScopedPdu> scoped = DecodeScopedPdu(scoped_bytes);
    if (!scoped) return std::nullopt;
    got.request_id = scoped->pdu.request_id;
    if (!scoped->pdu.vars.empty()) got.oid = scoped->pdu.vars[0].oid;
    return got;
  }

  std::unique_ptr<UsmUser> manager_user_;
  std::unique_ptr<UsmUser> agent_user_;
  OnGet on_get_;
  uint64_t salt_ = 0;
};

const UserLine kAuthPriv{AuthProtocol::kSha256, PrivProtocol::kAes256};
const UserLine kNoAuth{};

// An agent that answers each GET with `change` applied to a good answer.
ScriptedRun::OnGet Answering(std::function<void(Reply&)> change) {
  return [change](ScriptedRun& run, const Received& get) {
    Reply reply = ScriptedRun::ReplyTo(get);
    change(reply);
    run.Send(reply);
  };
}

// Every level and protocol the manager sends is read by the agent (digest
// and decryption checked there), and the agent's answer counts.
TEST(ManagerV3, EachProtocolIsAnsweredAndCounts) {
  const UserLine kLines[] = {
      {AuthProtocol::kNone, PrivProtocol::kNone},
      {AuthProtocol::kMd5, PrivProtocol::kNone},
      {AuthProtocol::kSha1, PrivProtocol::kDes},
      {AuthProtocol::kSha224, PrivProtocol::kAes128},
      {AuthProtocol::kSha384, PrivProtocol::kAes192},
      {AuthProtocol::kSha512, PrivProtocol::kAes256},
  };
  for (const UserLine& line : kLines) {
    SCOPED_TRACE(LineName(line));
    ScriptedRun run(line, Answering([](Reply&) {}));
    run.Get(1);
    run.Pump();
    ASSERT_EQ(run.received.size(), 2u);
    EXPECT_EQ(run.received[1].flags & (kFlagAuth | kFlagPriv),
              (line.auth == AuthProtocol::kNone ? 0 : kFlagAuth) |
                  (line.priv == PrivProtocol::kNone ? 0 : kFlagPriv));
    ASSERT_EQ(run.handled.size(), 1u);
    EXPECT_TRUE(run.handled[0].latest);
    EXPECT_FALSE(run.handled[0].report);
    EXPECT_EQ(run.handled[0].request_id, 1);
    EXPECT_EQ(run.handled[0].error_status, 0);
    EXPECT_EQ(run.handled[0].name, kIfOperStatus1);
    EXPECT_EQ(run.handled[0].value, "1");
  }
}

// Each row is a good answer for an authPriv user changed in one respect.
TEST(ManagerV3, AnswerCountsOnlyWhenAuthenticTimelyAndOurs) {
  struct Case {
    const char* what;
    std::function<void(Reply&)> change;
    bool counts;
  };
  const Case kCases[] = {
      {"as sent", [](Reply&) {}, true},
      {"from another address", [](Reply& r) { r.from = kOtherAddress; }, true},
      {"time 140 s behind", [](Reply& r) { r.time -= 140; }, true},
      {"time ahead", [](Reply& r) { r.time += 1000; }, true},
      {"newer boots", [](Reply& r) { r.boots += 1, r.time = 3; }, true},
      {"unauthenticated", [](Reply& r) { r.flags = 0; }, false},
      {"unauthenticated, from another address",
       [](Reply& r) { r.flags = 0, r.from = kOtherAddress; }, false},
      {"authenticated, not encrypted", [](Reply& r) { r.flags = kFlagAuth; },
       false},
      {"wrong digest", [](Reply& r) { r.spoil_digest = true; }, false},
      {"wrong digest, from another address",
       [](Reply& r) { r.spoil_digest = true, r.from = kOtherAddress; }, false},
      {"wrong msgID", [](Reply& r) { r.msg_id += 1; }, false},
      {"wrong request-id", [](Reply& r) { r.pdu.request_id += 1; }, false},
      {"another user", [](Reply& r) { r.user_name = "v"; }, false},
      {"older boots (a replay)", [](Reply& r) { r.boots -= 1; }, false},
      {"time 151 s behind (a replay)", [](Reply& r) { r.time -= 151; }, false},
      {"boots at its last value", [](Reply& r) { r.boots = 2147483647; },
       false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    ScriptedRun run(kAuthPriv, Answering(c.change));
    run.Get(1);
    run.Pump();
    EXPECT_EQ(run.Gets(), 1u);
    EXPECT_EQ(run.Counted(), c.counts);
  }
}

// A noAuthNoPriv answer has nothing to vouch for it but where it comes from.
TEST(ManagerV3, NoAuthAnswerCountsOnlyFromTheAddressAsked) {
  const struct {
    Endpoint from;
    bool counts;
  } kCases[] = {{kAgent, true}, {kOtherAddress, false}};
  for (const auto& c : kCases) {
    ScriptedRun run(kNoAuth, Answering([&](Reply& r) { r.from = c.from; }));
    run.Get(1);
    run.Pump();
    EXPECT_EQ(run.Counted(), c.counts) << DottedQuad(c.from.address);
  }
}

// An authenticated notInTimeWindows Report (the agent rebooted, or its clock
// moved) brings the agent's clock; the GET is sent again once, sealed with
// it, and the answer to that counts. A second such Report draws no third GET.
TEST(ManagerV3, NotInTimeWindowReportMakesExactlyOneMoreGet) {
  for (int reports : {1, 2}) {
    SCOPED_TRACE(std::to_string(reports) + " Report(s)");
    constexpr int32_t kNewBoots = kBoots + 1;
    std::vector<int32_t> msg_ids;
    ScriptedRun run(kAuthPriv, [&](ScriptedRun& r, const Received& get) {
      msg_ids.push_back(get.msg_id);
      Reply reply = ScriptedRun::ReplyTo(get);
      reply.boots = kNewBoots;
      reply.time = 5;
      if (static_cast<int>(r.Gets()) <= reports) {
        reply.flags = kFlagAuth;  // Reports go authNoPriv
        reply.pdu.pdu = kTagReport;
        reply.pdu.vars = {
            {UsmStatOid(UsmStat::kNotInTimeWindows), kTagCounter32, "1"}};
      }
      r.Send(reply);
    });
    run.Get(1);
    run.Pump();
    ASSERT_EQ(run.Gets(), 2u);
    EXPECT_NE(msg_ids[0], msg_ids[1]);
    EXPECT_EQ(run.received[2].request_id, 1);
    EXPECT_EQ(run.Counted(), reports == 1);
    for (const Handled& h : run.handled) {
      EXPECT_FALSE(h.report && h.latest);
    }
  }
}

// The resent GET carries the agent's new boots and time: an agent that checks
// them answers it.
TEST(ManagerV3, ResentGetCarriesTheReportedClock) {
  std::vector<std::pair<int32_t, int32_t>> clocks;
  ScriptedRun run(kAuthPriv, [&](ScriptedRun& r, const Received& get) {
    Reply reply = ScriptedRun::ReplyTo(get);
    reply.boots = kBoots + 3;
    reply.time = 42;
    if (r.Gets() == 1) {
      reply.flags = kFlagAuth;
      reply.pdu.pdu = kTagReport;
      reply.pdu.vars = {
          {UsmStatOid(UsmStat::kNotInTimeWindows), kTagCounter32, "1"}};
    }
    r.Send(reply);
  });
  run.Get(1);
  run.Pump();
  for (const FakeSocket::Sent& sent : run.net.sent()) {
    const std::optional<DecodedV3> d = DecodeV3Message(sent.bytes);
    ASSERT_TRUE(d);
    clocks.emplace_back(d->message.engine_boots, d->message.engine_time);
  }
  ASSERT_EQ(clocks.size(), 3u);  // discovery, GET, GET again
  EXPECT_EQ(clocks[0], std::make_pair(0, 0));
  EXPECT_EQ(clocks[1], std::make_pair(kBoots, kTime));
  EXPECT_EQ(clocks[2].first, kBoots + 3);
  EXPECT_GE(clocks[2].second, 42);
  EXPECT_LE(clocks[2].second, 44);
  EXPECT_TRUE(run.Counted());
}

// Reports that refuse the GET are handed on as Reports, naming the counter,
// and never count; the attempt stays unanswered.
TEST(ManagerV3, RefusingReportIsDeliveredAsReport) {
  const struct {
    UsmStat stat;
    bool authenticated;
  } kCases[] = {{UsmStat::kUnknownUserNames, false},
                {UsmStat::kWrongDigests, false},
                {UsmStat::kUnsupportedSecLevels, false},
                {UsmStat::kDecryptionErrors, true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(UsmStatOid(c.stat));
    ScriptedRun run(kAuthPriv, Answering([&](Reply& r) {
                      r.flags = c.authenticated ? kFlagAuth : 0;
                      r.pdu.pdu = kTagReport;
                      r.pdu.vars = {{UsmStatOid(c.stat), kTagCounter32, "3"}};
                    }));
    run.Get(5);
    run.Pump();
    EXPECT_EQ(run.Gets(), 1u);
    ASSERT_EQ(run.handled.size(), 1u);
    EXPECT_TRUE(run.handled[0].report);
    EXPECT_FALSE(run.handled[0].latest);
    EXPECT_EQ(run.handled[0].request_id, 5);
    EXPECT_EQ(run.handled[0].name, UsmStatOid(c.stat));
    EXPECT_EQ(run.handled[0].value, "3");
  }
}

// An unauthenticated Report from an address nobody asked is nothing of ours.
TEST(ManagerV3, UnauthenticatedReportFromAnotherAddressIsDropped) {
  ScriptedRun run(kAuthPriv, Answering([](Reply& r) {
                    r.flags = 0;
                    r.from = kOtherAddress;
                    r.pdu.pdu = kTagReport;
                    r.pdu.vars = {{UsmStatOid(UsmStat::kUnknownUserNames),
                                   kTagCounter32, "1"}};
                  }));
  run.Get(1);
  run.Pump();
  EXPECT_TRUE(run.handled.empty());
}

// Discovery is once per agent per run: the second GET to an agent goes
// sealed at once; another agent is discovered in its turn.
TEST(ManagerV3, DiscoveryOncePerAgentPerRun) {
  ScriptedRun run(kAuthPriv, Answering([](Reply&) {}));
  run.Get(1);
  run.Pump();
  run.Get(2);
  run.Pump();
  EXPECT_EQ(run.Discoveries(), 1u);
  EXPECT_EQ(run.Gets(), 2u);
  ASSERT_EQ(run.received.size(), 3u);
  EXPECT_FALSE(run.received[2].discovery);
  EXPECT_EQ(run.received[2].request_id, 2);
  EXPECT_TRUE(run.Counted());

  run.Get(3, "127.0.0.3");
  run.Pump();
  EXPECT_EQ(run.Discoveries(), 2u);
  EXPECT_TRUE(run.received[3].discovery);
  EXPECT_EQ(run.received[3].to, (Endpoint{0x7F000003, 161}));
  EXPECT_EQ(run.handled.back().request_id, 3);
  EXPECT_TRUE(run.handled.back().latest);

  // Back to the first agent: still known.
  run.Get(4);
  run.Pump();
  EXPECT_EQ(run.Discoveries(), 2u);
  EXPECT_EQ(run.handled.back().request_id, 4);
  EXPECT_TRUE(run.handled.back().latest);
}

// An answer to the first GET that arrives after the second was sent
// answers an earlier request: handed on, never counted.
TEST(ManagerV3, LateAnswerToAnEarlierGetDoesNotCount) {
  std::vector<Reply> held;
  ScriptedRun run(kAuthPriv, [&](ScriptedRun&, const Received& get) {
    held.push_back(ScriptedRun::ReplyTo(get));
  });
  run.Get(1);
  run.Pump();
  run.Get(2);
  run.Pump();
  ASSERT_EQ(held.size(), 2u);
  run.Send(held[0]);
  run.Pump();
  ASSERT_EQ(run.handled.size(), 1u);
  EXPECT_EQ(run.handled[0].request_id, 1);
  EXPECT_FALSE(run.handled[0].latest);
  run.Send(held[1]);
  run.Pump();
  EXPECT_TRUE(run.Counted());
}

}  // namespace
