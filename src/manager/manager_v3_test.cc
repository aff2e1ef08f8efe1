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
#include "codec/message.h"
#include "codec/scoped_pdu.h"
#include "codec/usm_reports.h"
#include "codec/v3_message.h"
#include "manager/manager.h"
#include "testing/fake_host.h"
#include "testing/fake_socket.h"
#include "usm/auth.h"
#include "usm/privacy.h"
#include "usm/protocols.h"
#include "usm/user.h"

namespace {

const char kIfOperStatus1[] = "1.3.6.1.2.1.2.2.1.8.1";
// Engine IDs hold NUL bytes: the lengths are given.
const std::string kEngineId("\x80\x00\x1f\x88\x04scripted", 13);
const std::string kBogusEngineId("\x80\x00\x1f\x88\x04bogus", 10);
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
  std::string engine_id;  // msgAuthoritativeEngineID
  int32_t boots = 0;
  int32_t time = 0;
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
  std::string engine_id = kEngineId;  // msgAuthoritativeEngineID
  std::string user_name = "u";
  std::string context_engine_id = kEngineId;
  std::string context_name;
  SnmpMessage pdu;
  bool spoil_digest = false;
  std::string tail;  // bytes after the message
};

struct Handled {
  int32_t request_id;
  int16_t error_status;
  std::string name;
  std::string value;
  bool latest;
  bool report;
};

// One run of the manager against the scripted agent at kAgent, on the fake
// host's clock. The agent answers discovery through `on_discovery` (by
// default a Report with its engine ID, boots and time), a GET sealed for
// another engine with an unknownEngineIDs Report, and each other GET
// through `on_get`, which may Send() replies; Get() composes and sends a
// GET, Pump() hands on what arrived.
class ScriptedRun {
 public:
  using OnGet = std::function<void(ScriptedRun& run, const Received& get)>;

  explicit ScriptedRun(const UserLine& line, OnGet on_get,
                       V3Session::MsgIdSource msg_ids = RandomMsgId)
      : manager(net, host, std::move(msg_ids)),
        manager_user_(MakeUser(line)),
        agent_user_(MakeUser(line)),
        on_get_(std::move(on_get)) {
    manager.setV3User(manager_user_.get());
    net.SetResponder([this](FakeSocket&, const FakeSocket::Sent& sent) {
      const std::optional<Received> got = Open(sent);
      ASSERT_TRUE(got) << "the agent cannot read a request";
      received.push_back(*got);
      if (got->discovery) {
        on_discovery(*this, *got);
      } else if (got->engine_id != kEngineId) {
        Send(Refusal(*got, UsmStat::kUnknownEngineIds));
      } else if (on_get_) {
        on_get_(*this, *got);
      }
    });
    manager.activate();
  }

  // The agent's Report to `got` naming `stat`, unauthenticated.
  static Reply Refusal(const Received& got, UsmStat stat) {
    Reply report = ReplyTo(got);
    report.flags = 0;
    report.user_name.clear();
    report.pdu.pdu = kTagReport;
    report.pdu.vars = {{UsmStatOid(stat), kTagCounter32, "1"}};
    return report;
  }

  // How the agent answers discovery.
  OnGet on_discovery = [](ScriptedRun& run, const Received& got) {
    run.Send(Refusal(got, UsmStat::kUnknownEngineIds));
  };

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
    const ScopedPdu scoped{reply.context_engine_id, reply.context_name,
                           reply.pdu};
    const std::optional<std::string> plain = EncodeScopedPdu(scoped);
    ASSERT_TRUE(plain);
    V3Message message;
    message.msg_id = reply.msg_id;
    message.flags = reply.flags;
    message.engine_id = reply.engine_id;
    message.engine_boots = reply.boots;
    message.engine_time = reply.time;
    message.user_name = reply.user_name;
    message.data = *plain;
    const std::string zeros(AuthDigestLength(agent_user_->auth()), '\0');
    std::optional<Encrypted> encrypted;
    if (reply.flags & kFlagAuth) message.auth_params = zeros;
    if (reply.flags & kFlagPriv) {
      encrypted = Encrypt(agent_user_->priv(),
                          agent_user_->KeysFor(reply.engine_id).priv,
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
                              agent_user_->KeysFor(reply.engine_id).auth.view(),
                              &bytes->bytes, bytes->auth_offset));
      if (reply.spoil_digest) bytes->bytes[bytes->auth_offset] ^= 0x01;
    }
    net.Push(reply.from, bytes->bytes + reply.tail);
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

  FakeHost host;
  FakeSocket net;
  SnmpManager manager;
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
    got.engine_id = std::string(message.engine_id);
    got.boots = message.engine_boots;
    got.time = message.engine_time;
    std::string_view scoped_bytes = message.data;
    std::optional<std::string> plain;
    if (!got.discovery && got.engine_id != kEngineId) return got;  // unread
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

// An agent whose clock is now at `boots` and `time`: it answers the first
// `reports` GETs with an authenticated Report naming `stat` (as an agent
// refuses a GET out of its time window), and the others with a good answer,
// all carrying that clock.
ScriptedRun::OnGet ReportingFirst(int reports, UsmStat stat, int32_t boots,
                                  int32_t time) {
  return [=](ScriptedRun& run, const Received& get) {
    Reply reply = ScriptedRun::ReplyTo(get);
    reply.boots = boots;
    reply.time = time;
    if (static_cast<int>(run.Gets()) <= reports) {
      reply.flags = kFlagAuth;  // Reports go authNoPriv
      reply.pdu.pdu = kTagReport;
      reply.pdu.vars = {{UsmStatOid(stat), kTagCounter32, "1"}};
    }
    run.Send(reply);
  };
}

// The msgIDs of the messages the manager sent, in order.
std::vector<int32_t> SentMsgIds(const FakeSocket& net) {
  std::vector<int32_t> ids;
  for (const FakeSocket::Sent& sent : net.sent()) {
    const std::optional<DecodedV3> d = DecodeV3Message(sent.bytes);
    EXPECT_TRUE(d);
    if (d) ids.push_back(d->message.msg_id);
  }
  return ids;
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
      {"another contextEngineID",
       [](Reply& r) { r.context_engine_id = kBogusEngineId; }, false},
      {"another contextName", [](Reply& r) { r.context_name = "c"; }, false},
      {"bytes after the message", [](Reply& r) { r.tail = "\x30\x00"; }, true},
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

// A noAuthNoPriv answer has nothing to vouch for it but where it comes from
// and what it names: the engine discovered, the user, the GET's context.
TEST(ManagerV3, NoAuthAnswerCountsOnlyFromTheAddressAskedNamingAllAsSent) {
  const struct {
    const char* what;
    std::function<void(Reply&)> change;
    bool counts;
  } kCases[] = {
      {"as sent", [](Reply&) {}, true},
      {"from another address", [](Reply& r) { r.from = kOtherAddress; }, false},
      {"naming another engine", [](Reply& r) { r.engine_id = kBogusEngineId; },
       false},
      {"naming another user", [](Reply& r) { r.user_name = "v"; }, false},
      {"another contextEngineID",
       [](Reply& r) { r.context_engine_id = kBogusEngineId; }, false},
      {"another contextName", [](Reply& r) { r.context_name = "c"; }, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    ScriptedRun run(kNoAuth, Answering(c.change));
    run.Get(1);
    run.Pump();
    EXPECT_EQ(run.Counted(), c.counts);
  }
}

// The time window is measured on the host's clock: 100 s after discovery
// the agent's time is kTime + 100, so an answer 150 s behind that is
// timely and one 151 s behind is not. The GET carries that time exactly.
TEST(ManagerV3, TimeWindowRunsOnTheHostsClock) {
  for (const int32_t behind : {150, 151}) {
    SCOPED_TRACE(behind);
    ScriptedRun run(kAuthPriv, [&](ScriptedRun& r, const Received& get) {
      r.host.steady_ms += 100000;  // the answer takes 100 s
      Reply reply = ScriptedRun::ReplyTo(get);
      reply.time = kTime + 100 - behind;
      r.Send(reply);
    });
    run.Get(1);
    run.Pump();
    EXPECT_EQ(run.Counted(), behind == 150);
    run.host.steady_ms += 30000;
    run.Get(2);
    ASSERT_EQ(run.Gets(), 2u);
    EXPECT_EQ(run.received.back().boots, kBoots);
    EXPECT_EQ(run.received.back().time, kTime + 130);
  }
}

// An authenticated notInTimeWindows Report (the agent rebooted, or its clock
// moved) brings the agent's clock; the GET is sent again once, sealed with
// exactly that clock, and the answer to that counts. A second such Report
// draws no third GET. A later GET carries the clock as the host's clock has
// moved it on.
TEST(ManagerV3, NotInTimeWindowReportMakesExactlyOneMoreGetWithItsClock) {
  for (int reports : {1, 2}) {
    SCOPED_TRACE(std::to_string(reports) + " Report(s)");
    ScriptedRun run(
        kAuthPriv,
        ReportingFirst(reports, UsmStat::kNotInTimeWindows, kBoots + 3, 42));
    run.Get(1);
    run.Pump();
    ASSERT_EQ(run.received.size(), 3u);  // discovery, GET, GET again
    EXPECT_NE(run.received[1].msg_id, run.received[2].msg_id);
    EXPECT_EQ(run.received[2].request_id, 1);
    EXPECT_EQ(run.received[1].boots, kBoots);
    EXPECT_EQ(run.received[1].time, kTime);
    EXPECT_EQ(run.received[2].boots, kBoots + 3);
    EXPECT_EQ(run.received[2].time, 42);
    EXPECT_EQ(run.Counted(), reports == 1);
    for (const Handled& h : run.handled) {
      EXPECT_FALSE(h.report && h.latest);
    }
    run.host.steady_ms += 30000;
    run.Get(2);
    EXPECT_EQ(run.received.back().boots, kBoots + 3);
    EXPECT_EQ(run.received.back().time, 72);
  }
}

// Once an answer authenticated by the agent has vouched for its clock, a
// notInTimeWindows Report whose clock is not newer is judged as any
// authenticated message (RFC 3414 3.2 step 7b): one from an older boots, or
// far behind, is dropped; one no newer is a Report. Neither draws another
// GET, nor moves the clock the next GET carries.
TEST(ManagerV3, NotInTimeWindowReportWithAnOldClockDrawsNoGet) {
  const struct {
    const char* what;
    int32_t boots;
    int32_t time;
    bool handed_on;
  } kCases[] = {
      {"older boots", kBoots - 1, kTime + 500, false},
      {"151 s behind", kBoots, kTime - 151, false},
      {"the clock known", kBoots, kTime, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    ScriptedRun run(kAuthPriv, [&](ScriptedRun& r, const Received& get) {
      Reply reply = ScriptedRun::ReplyTo(get);
      if (r.Gets() == 2) {  // the second attempt's GET is refused
        reply.flags = kFlagAuth;
        reply.boots = c.boots;
        reply.time = c.time;
        reply.pdu.pdu = kTagReport;
        reply.pdu.vars = {
            {UsmStatOid(UsmStat::kNotInTimeWindows), kTagCounter32, "1"}};
      }
      r.Send(reply);
    });
    run.Get(1);
    run.Pump();
    ASSERT_TRUE(run.Counted());
    run.handled.clear();
    run.Get(2);
    run.Pump();
    EXPECT_EQ(run.Gets(), 2u);
    EXPECT_FALSE(run.Counted());
    EXPECT_EQ(run.handled.size(), c.handed_on ? 1u : 0u);
    run.Get(3);
    EXPECT_EQ(run.received.back().boots, kBoots);
    EXPECT_EQ(run.received.back().time, kTime);
  }
}

// The clock of a discovery answer is provisional: a party that sees the
// discovery answers it first, naming the agent's engine but a false clock.
// The agent, whose clock is kBoots and kTime as the host's clock moves it
// on, refuses a GET sealed with another clock with an authenticated
// notInTimeWindows Report carrying its own, older than the false one: that
// clock replaces the provisional one, once in the attempt, and the GET goes
// again sealed with it and counts. The Report is handed on as one. An agent
// that refuses every GET draws no third.
TEST(ManagerV3, AgentsReportReplacesAForgedDiscoveryClockOncePerAttempt) {
  const struct {
    const char* what;
    int32_t boots;
    int32_t time;
    bool refuses_every_get;
  } kCases[] = {
      {"boots 2147483646", 2147483646, kTime, false},
      {"time 10^6 s ahead", kBoots, kTime + 1000000, false},
      {"boots behind", kBoots - 1, kTime, false},
      {"an agent that refuses every GET", kBoots, kTime + 1000000, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    ScriptedRun run(kAuthPriv, [&](ScriptedRun& r, const Received& get) {
      const int32_t now =
          kTime + static_cast<int32_t>((r.host.steady_ms - 1000500) / 1000);
      Reply reply = ScriptedRun::ReplyTo(get);
      reply.time = now;
      if (c.refuses_every_get || get.boots != kBoots || get.time < now - 150 ||
          get.time > now + 150) {
        reply.flags = kFlagAuth;
        reply.pdu.pdu = kTagReport;
        reply.pdu.request_id = 0;  // the agent read no further
        reply.pdu.vars = {
            {UsmStatOid(UsmStat::kNotInTimeWindows), kTagCounter32, "1"}};
      }
      r.Send(reply);
    });
    run.on_discovery = [&](ScriptedRun& r, const Received& got) {
      Reply forged = ScriptedRun::Refusal(got, UsmStat::kUnknownEngineIds);
      forged.boots = c.boots;
      forged.time = c.time;
      r.Send(forged);
      r.Send(ScriptedRun::Refusal(got, UsmStat::kUnknownEngineIds));  // late
    };
    run.host.steady_ms += 20000;
    run.Get(1);
    run.Pump();
    ASSERT_EQ(run.received.size(), 3u);  // discovery, GET, GET again
    EXPECT_EQ(run.received[1].boots, c.boots);
    EXPECT_EQ(run.received[1].time, c.time);
    EXPECT_EQ(run.received[2].boots, kBoots);
    EXPECT_EQ(run.received[2].time, kTime + 20);
    ASSERT_FALSE(run.handled.empty());
    EXPECT_TRUE(run.handled[0].report);
    EXPECT_EQ(run.handled[0].name, UsmStatOid(UsmStat::kNotInTimeWindows));
    EXPECT_EQ(run.Counted(), !c.refuses_every_get);
    // The clock taken is the agent's, vouched for: the next GET carries it.
    run.host.steady_ms += 30000;
    run.Get(2);
    run.Pump();
    EXPECT_EQ(run.received.back().boots, kBoots);
    EXPECT_EQ(run.received.back().time, kTime + 50);
    EXPECT_EQ(run.Discoveries(), 1u);
  }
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

// An answer to a GET whose attempt has ended never counts; it is handed on
// (to be logged) only while LateAnswerMatters says it may still be logged,
// which is asked with that GET's request-id.
TEST(ManagerV3, LateAnswerIsDroppedUnreadOnceItCannotBeLogged) {
  for (const bool matters : {true, false}) {
    SCOPED_TRACE(matters ? "may be logged" : "cannot be logged");
    std::vector<Reply> held;
    ScriptedRun run(kAuthPriv, [&](ScriptedRun&, const Received& get) {
      held.push_back(ScriptedRun::ReplyTo(get));
    });
    std::vector<int32_t> asked;
    run.manager.setLateAnswerMatters([&](int32_t request_id) {
      asked.push_back(request_id);
      return matters;
    });
    run.Get(1);
    run.Pump();
    run.Send(held[0]);  // the latest GET's: not asked about
    run.Pump();
    run.Get(2);
    run.Pump();
    run.Send(held[0]);  // now a late answer
    run.Pump();
    EXPECT_EQ(asked, std::vector<int32_t>{1});
    ASSERT_EQ(run.handled.size(), matters ? 2u : 1u);
    EXPECT_TRUE(run.handled[0].latest);
    if (matters) {
      EXPECT_FALSE(run.handled[1].latest);
    }
    run.Send(held[1]);
    run.Pump();
    EXPECT_TRUE(run.handled.back().latest);
  }
}

// A forged discovery answer (another engine ID, from the agent's address,
// first) spoils one GET at most: the agent reports the engine unknown, and
// the manager forgets it, discovers it again with a fresh msgID and sends
// the GET once more, in the same attempt; that answer counts.
TEST(ManagerV3, UnknownEngineReportDiscoversTheEngineAgainOncePerAttempt) {
  for (const bool forged_every_time : {false, true}) {
    SCOPED_TRACE(forged_every_time ? "every discovery forged" : "one forged");
    ScriptedRun run(kAuthPriv, Answering([](Reply&) {}));
    run.on_discovery = [&](ScriptedRun& r, const Received& got) {
      Reply report = ScriptedRun::Refusal(got, UsmStat::kUnknownEngineIds);
      const bool forge = forged_every_time || r.Discoveries() == 1;
      if (forge) report.engine_id = kBogusEngineId;
      r.Send(report);
    };
    run.Get(1);
    run.Pump();
    ASSERT_EQ(run.received.size(), 4u);
    EXPECT_TRUE(run.received[0].discovery);
    EXPECT_EQ(run.received[1].engine_id, kBogusEngineId);
    EXPECT_TRUE(run.received[2].discovery);
    EXPECT_NE(run.received[2].msg_id, run.received[0].msg_id);
    EXPECT_EQ(run.received[3].engine_id,
              forged_every_time ? kBogusEngineId : kEngineId);
    EXPECT_EQ(run.Counted(), !forged_every_time);
    if (forged_every_time) {
      // The second refusal is only a Report; the next attempt may again.
      ASSERT_EQ(run.handled.size(), 1u);
      EXPECT_TRUE(run.handled[0].report);
      EXPECT_EQ(run.handled[0].name, UsmStatOid(UsmStat::kUnknownEngineIds));
      run.Get(2);
      run.Pump();
      EXPECT_EQ(run.Discoveries(), 3u);
      EXPECT_EQ(run.Gets(), 4u);
    } else {
      // The engine learned is kept for the next attempt.
      run.Get(2);
      run.Pump();
      EXPECT_EQ(run.Discoveries(), 2u);
      EXPECT_TRUE(run.handled.back().latest);
    }
  }
}

// A discovery answer from another address, or a second one, is not taken.
TEST(ManagerV3, DiscoveryAnswerOnlyFromTheAgentAndOnce) {
  ScriptedRun run(kAuthPriv, Answering([](Reply&) {}));
  run.on_discovery = [](ScriptedRun& r, const Received& got) {
    Reply forged = ScriptedRun::Refusal(got, UsmStat::kUnknownEngineIds);
    forged.engine_id = kBogusEngineId;
    forged.from = kOtherAddress;
    r.Send(forged);
    r.Send(ScriptedRun::Refusal(got, UsmStat::kUnknownEngineIds));
    forged.from = kAgent;  // too late: discovery is answered
    r.Send(forged);
  };
  run.Get(1);
  run.Pump();
  ASSERT_EQ(run.received.size(), 2u);
  EXPECT_EQ(run.received[1].engine_id, kEngineId);
  EXPECT_TRUE(run.Counted());
}

// Each message of a run carries a msgID of its own, drawn at random: none
// follows the one before by one (a counter would; the chance that a random
// draw does is 2^-30), across runs; a draw already used is drawn again.
TEST(ManagerV3, MsgIdsAreRandomAndNeverReused) {
  for (int run_number = 0; run_number < 5; ++run_number) {
    ScriptedRun run(kAuthPriv, Answering([](Reply&) {}));
    for (int32_t id = 1; id <= 4; ++id) {
      run.Get(id, id % 2 ? "127.0.0.1" : "127.0.0.3");
      run.Pump();
    }
    const std::vector<int32_t> ids = SentMsgIds(run.net);
    ASSERT_EQ(ids.size(), 6u);  // two discoveries, four GETs
    for (size_t i = 1; i < ids.size(); ++i) {
      EXPECT_NE(ids[i] - ids[i - 1], 1) << i;
      EXPECT_NE(ids[i - 1] - ids[i], 1) << i;
    }
    std::vector<int32_t> sorted = ids;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
  }
  std::vector<int32_t> draws = {5, 5, 9, 5, -1, 9, 11};
  size_t next = 0;
  ScriptedRun run(kAuthPriv, Answering([](Reply&) {}),
                  [&] { return draws.at(next++); });
  run.Get(1);
  run.Pump();
  run.Get(2);
  run.Pump();
  EXPECT_EQ(SentMsgIds(run.net), (std::vector<int32_t>{5, 9, 11}));
  EXPECT_EQ(run.handled.size(), 2u);
}

}  // namespace
