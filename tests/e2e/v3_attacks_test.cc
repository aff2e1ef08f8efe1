// SPDX-License-Identifier: Apache-2.0
// The real probe over SNMPv3 against forgers: net-snmp's snmpd behind a
// relay on loopback that sees the probe's traffic as a party on the path
// would (every msgID, the probe's port), and forgers that seal answers with
// what such a party can know or hold. The probe's msgIDs are random and its
// answers must name the engine, user and context it asked, so none of them
// makes a link up that is not. (Answers that name another context, engine
// or user are tried one by one in the manager's unit tests, against a
// scripted agent: manager_v3_test.cc.)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "codec/ber.h"
#include "codec/scoped_pdu.h"
#include "codec/usm_reports.h"
#include "codec/v3_message.h"
#include "e2e/log_check.h"
#include "e2e/probe_fixture.h"
#include "testing/ber_elements.h"
#include "testing/hex.h"
#include "testing/snmpd.h"
#include "testing/test_agent.h"
#include "usm/auth.h"
#include "usm/privacy.h"
#include "usm/user.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr char kEngineHex[] = "80001f8804aabbcc0a";
const std::string kEngine = FromHex("80 00 1F 88 04 AA BB CC 0A");
const std::string kBogusEngine = FromHex("80 00 1F 88 04 BA D0 BA D0");

const Snmpd::User kShared{"shared", "SHA", "shared auth pass", "AES",
                          "shared priv pass"};
const Snmpd::User kPlain{"plain", "", "", "", ""};
const Snmpd::User kSigned{"signed", "SHA", "signed auth pass", "", ""};

std::string UserLine(const Snmpd::User& user) {
  std::string line = "SnmpV3User." + user.name + "=";
  if (!user.auth.empty()) line += user.auth + " \"" + user.auth_pass + "\"";
  if (!user.priv.empty())
    line += " " + user.priv + " \"" + user.priv_pass + "\"";
  return line + "\r\n";
}

// A UDP socket on 127.0.0.1 at an ephemeral port; -1 fails the test.
int OpenLoopbackSocket(uint16_t* port) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof at;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length) != 0) {
    ADD_FAILURE() << "cannot open a loopback socket";
    if (fd >= 0) close(fd);
    return -1;
  }
  *port = ntohs(at.sin_port);
  return fd;
}

// Relay: a UDP relay on 127.0.0.1 in front of an agent. It hands each
// datagram from the probe to `on_request`, which says whether it goes on
// to the agent, and passes the agent's answers back; it remembers what a
// party on the path learns: the probe's address, the msgID of the latest
// sealed GET, and the agent's boots and time.
class Relay {
 public:
  // Returns whether the request goes on to the agent.
  using OnRequest = std::function<bool(Relay& relay, const V3Message& request)>;
  // Takes the contents of an answer's message SEQUENCE, returns new ones.
  using Rewrite = std::function<std::string(const std::string& contents)>;

  Relay(uint16_t agent_port, OnRequest on_request)
      : on_request_(std::move(on_request)) {
    front_ = OpenLoopbackSocket(&port_);
    uint16_t unused = 0;
    back_ = OpenLoopbackSocket(&unused);
    agent_.sin_family = AF_INET;
    agent_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    agent_.sin_port = htons(agent_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~Relay() {
    stop_ = true;
    thread_.join();
    close(front_);
    close(back_);
  }

  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  // Sends `bytes` to the probe from the relay's address (the agent's, as
  // the probe sees it). Nothing before the probe has sent.
  void SendToProbe(const std::string& bytes) { SendFrom(front_, bytes); }
  // Sends `bytes` to the probe from the socket `fd`.
  void SendFrom(int fd, const std::string& bytes) {
    std::optional<sockaddr_in> to = probe();
    if (!to) return;
    sendto(fd, bytes.data(), bytes.size(), 0,
           reinterpret_cast<const sockaddr*>(&*to), sizeof *to);
  }
  std::optional<sockaddr_in> probe() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return probe_;
  }
  std::optional<int32_t> last_get_msg_id() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return last_get_msg_id_;
  }
  // Bytes appended to every answer of the agent.
  void set_tail(std::string tail) {
    std::lock_guard<std::mutex> lock(mutex_);
    tail_ = std::move(tail);
  }
  // How every answer of the agent to a GET (not to a discovery) is changed
  // before it goes on: its message SEQUENCE holds what `rewrite` makes of
  // its contents, signed again with `signer`'s key where it is
  // authenticated.
  void set_rewrite(Rewrite rewrite, UsmUser* signer) {
    std::lock_guard<std::mutex> lock(mutex_);
    rewrite_ = std::move(rewrite);
    signer_ = signer;
  }
  std::pair<int32_t, int32_t> agent_clock() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return agent_clock_;
  }

 private:
  void Serve() {
    std::string buffer(65536, '\0');
    while (!stop_) {
      pollfd fds[2] = {{front_, POLLIN, 0}, {back_, POLLIN, 0}};
      if (poll(fds, 2, 20) <= 0) continue;
      if (fds[0].revents & POLLIN) {
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t got =
            recvfrom(front_, buffer.data(), buffer.size(), 0,
                     reinterpret_cast<sockaddr*>(&from), &length);
        if (got > 0) FromProbe(std::string(buffer.data(), got), from);
      }
      if (fds[1].revents & POLLIN) {
        const ssize_t got = recv(back_, buffer.data(), buffer.size(), 0);
        if (got > 0) FromAgent(std::string(buffer.data(), got));
      }
    }
  }

  void FromProbe(const std::string& bytes, const sockaddr_in& from) {
    const std::optional<DecodedV3> decoded = DecodeV3Message(bytes);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      probe_ = from;
      if (decoded && !decoded->message.engine_id.empty()) {
        last_get_msg_id_ = decoded->message.msg_id;
        get_msg_ids_.push_back(decoded->message.msg_id);
      }
    }
    if (decoded && !on_request_(*this, decoded->message)) return;
    sendto(back_, bytes.data(), bytes.size(), 0,
           reinterpret_cast<const sockaddr*>(&agent_), sizeof agent_);
  }

  void FromAgent(const std::string& bytes) {
    std::string tail, out = bytes;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (const std::optional<DecodedV3> decoded = DecodeV3Message(bytes)) {
        agent_clock_ = {decoded->message.engine_boots,
                        decoded->message.engine_time};
        if (rewrite_ && std::count(get_msg_ids_.begin(), get_msg_ids_.end(),
                                   decoded->message.msg_id) > 0) {
          out = Rewritten(bytes);
        }
      }
      tail = tail_;
    }
    SendToProbe(out + tail);
  }

  std::string Rewritten(const std::string& bytes) const {
    BerReader top(bytes);
    uint8_t tag = 0;
    std::string_view contents;
    if (!top.ReadElement(&tag, &contents)) return bytes;
    const std::string changed = rewrite_(std::string(contents));
    std::string out = Tlv(kTagSequence, changed);
    const std::optional<DecodedV3> before = DecodeV3Message(bytes);
    if (signer_ == nullptr || (before->message.flags & kFlagAuth) == 0) {
      return out;
    }
    // The digest sits where it sat, behind a message header that may have
    // grown (a rewrite changes no size before it).
    const size_t at = before->auth_offset -
                      static_cast<size_t>(contents.data() - bytes.data()) +
                      (out.size() - changed.size());
    const std::string engine(before->message.engine_id);
    std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(at),
                before->message.auth_params.size(), '\0');
    SignMessage(signer_->auth(), signer_->KeysFor(engine).auth.view(), &out,
                at);
    return out;
  }

  OnRequest on_request_;
  int front_ = -1;
  int back_ = -1;
  uint16_t port_ = 0;
  sockaddr_in agent_{};
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::optional<sockaddr_in> probe_;
  std::optional<int32_t> last_get_msg_id_;
  std::pair<int32_t, int32_t> agent_clock_{0, 0};
  std::vector<int32_t> get_msg_ids_;
  std::string tail_;
  Rewrite rewrite_;
  UsmUser* signer_ = nullptr;
  std::thread thread_;
};

// What a forger seals: a message from `engine` at its boots and time.
struct Forged {
  int32_t msg_id = 0;
  std::string engine;
  int32_t boots = 1;
  int32_t time = 0;
  std::string user_name;
  ScopedPdu scoped;
};

// The bytes of `forged`, authenticated and encrypted with `user`'s keys as
// its level says (none without a user).
std::string Seal(const Forged& forged, UsmUser* user) {
  const std::optional<std::string> plain = EncodeScopedPdu(forged.scoped);
  V3Message message;
  message.msg_id = forged.msg_id;
  message.engine_id = forged.engine;
  message.engine_boots = forged.boots;
  message.engine_time = forged.time;
  message.user_name = forged.user_name;
  if (!plain) return "";
  message.data = *plain;
  std::optional<Encrypted> encrypted;
  const bool auth = user && user->level() != SecurityLevel::kNoAuthNoPriv;
  const std::string zeros(auth ? AuthDigestLength(user->auth()) : 0, '\0');
  if (auth) {
    message.flags = kFlagAuth;
    message.auth_params = zeros;
    if (user->level() == SecurityLevel::kAuthPriv) {
      message.flags |= kFlagPriv;
      encrypted = Encrypt(user->priv(), user->KeysFor(forged.engine).priv,
                          static_cast<uint32_t>(forged.boots),
                          static_cast<uint32_t>(forged.time),
                          static_cast<uint64_t>(forged.msg_id), *plain);
      message.data = encrypted->ciphertext;
      message.priv_params = encrypted->priv_params;
    }
  }
  std::optional<V3Bytes> bytes = EncodeV3Message(message);
  if (!bytes) return "";
  if (auth) {
    SignMessage(user->auth(), user->KeysFor(forged.engine).auth.view(),
                &bytes->bytes, bytes->auth_offset);
  }
  return bytes->bytes;
}

// An "up" answer to the GET of ifOperStatus.`ifIndex` with `request_id`.
Forged UpAnswerV3(int32_t msg_id, const std::string& engine,
                  const std::string& user, int32_t request_id,
                  int32_t ifIndex) {
  Forged forged;
  forged.msg_id = msg_id;
  forged.engine = engine;
  forged.user_name = user;
  forged.scoped.context_engine_id = engine;
  forged.scoped.pdu.pdu = kTagGetResponse;
  forged.scoped.pdu.request_id = request_id;
  forged.scoped.pdu.vars = {{IfOperStatus(ifIndex), kTagInteger, "1"}};
  return forged;
}

// A discovery answer naming `engine`, as an agent sends it unauthenticated.
Forged DiscoveryReport(int32_t msg_id, const std::string& engine,
                       int32_t request_id) {
  Forged forged;
  forged.msg_id = msg_id;
  forged.engine = engine;
  forged.scoped.context_engine_id = engine;
  forged.scoped.pdu.pdu = kTagReport;
  forged.scoped.pdu.request_id = request_id;
  forged.scoped.pdu.vars = {
      {UsmStatOid(UsmStat::kUnknownEngineIds), kTagCounter32, "1"}};
  return forged;
}

// Sprayer: every 50 ms, sends what `burst` makes for each msgID within 100
// of the latest sealed GET the relay saw, from socket `fd`.
class Sprayer {
 public:
  using Burst = std::function<std::vector<std::string>(int32_t msg_id)>;
  Sprayer(Relay& relay, int fd, Burst burst)
      : thread_([this, &relay, fd, burst] {
          while (!stop_) {
            std::this_thread::sleep_for(milliseconds(50));
            const std::optional<int32_t> seen = relay.last_get_msg_id();
            if (!seen) continue;
            for (int32_t delta = -100; delta <= 100; ++delta) {
              if (delta == 0 || *seen + delta < 0) continue;
              for (const std::string& bytes : burst(*seen + delta)) {
                relay.SendFrom(fd, bytes);
              }
            }
          }
        }) {}
  ~Sprayer() { Stop(); }
  // Stop ends the sends; the socket may be closed after it.
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

int SnmpGetLines(const std::string& log) {
  int count = 0;
  for (const std::string& line : SplitLog(log)) {
    if (line.find("snmp_get") != std::string::npos) ++count;
  }
  return count;
}

bool HasLine(const std::string& log, const std::string& expected) {
  for (const std::string& line : SplitLog(log)) {
    if (LineMatches(line, expected)) return true;
  }
  return false;
}

std::vector<std::string> V3Args(const std::string& user, int32_t testId,
                                const std::vector<Link>& links) {
  std::vector<std::string> args = ProbeArgs("v3 attack", testId, 0, links);
  args[3] = user;
  return args;
}

// snmpd as the agent of engine kEngineHex, serving `user`.
Snmpd::Options AgentServing(const Snmpd::User& user) {
  Snmpd::Options options;
  options.users = {user};
  options.engine_id = kEngineHex;
  return options;
}

// The product's folder for debug runs as `user`, reporting to `manager`.
void SetUpTree(ProbeTree& tree, const TestAgent& manager,
               const Snmpd::User& user) {
  tree.WriteConfig(ConfigFor(manager) + UserLine(user));
  tree.WriteTrigger();
}

// Two runs as `user`, links 1, 3 and 4 asking `agent` for interface 1 and
// link 2 as `second` says: in each, those three read up and link 2 does not
// (the status is 3), whatever the forger sent.
void ExpectLinkTwoAloneNotUp(ProbeTree& tree, const Snmpd::User& user,
                             const std::string& agent, const Link& second) {
  const std::vector<Link> links = {
      {agent, "1"}, second, {agent, "1"}, {agent, "1"}};
  for (int32_t testId : {1, 2}) {
    SCOPED_TRACE(testId);
    ExpectQuietEnd(RunProbe(tree, V3Args(user.name, testId, links)));
    const std::string log = tree.ReadLog(testId).value_or("");
    EXPECT_TRUE(HasLine(log, VerdictLine(3))) << log;
  }
}

// Two agents share one engine ID and one user (cloned agents): whoever
// holds one's key can seal answers the other's key checks. A forger that
// sees link 1's traffic seals "up" answers for link 2, whose agent has no
// such interface, at every msgID near the ones it saw and the request-ids
// link 2's attempts carry, from its own address: link 2 stays not up.
TEST_F(ProbeTest, V3SharedKeyForgerCannotAnswerForAnotherAgent) {
  Snmpd first(AgentServing(kShared));
  Snmpd second(AgentServing(kShared));
  Relay relay(first.port(), [](Relay&, const V3Message&) { return true; });
  UsmUser forger(kShared.name, AuthProtocol::kSha1, Secret(kShared.auth_pass),
                 PrivProtocol::kAes128, Secret(kShared.priv_pass));
  uint16_t unused = 0;
  const int forger_fd = OpenLoopbackSocket(&unused);
  ASSERT_GE(forger_fd, 0);
  Sprayer sprayer(relay, forger_fd, [&](int32_t msg_id) {
    std::vector<std::string> burst;
    for (int32_t request_id : {2, 3}) {  // link 2's two attempts
      Forged up = UpAnswerV3(msg_id, kEngine, kShared.name, request_id, 99);
      // The agents' clock as the relay saw it: timely.
      std::tie(up.boots, up.time) = relay.agent_clock();
      up.time += 1;
      burst.push_back(Seal(up, &forger));
    }
    return burst;
  });
  TestAgent manager;
  ProbeTree& tree = NewTree();
  SetUpTree(tree, manager, kShared);
  ExpectLinkTwoAloneNotUp(tree, kShared, relay.address(),
                          {second.address(), "99"});
  sprayer.Stop();
  close(forger_fd);
}

// A party on the path answers the probe's first discovery itself, from the
// agent's address, naming an engine that is not the agent's. The agent
// refuses the GET sealed for it (unknownEngineID); the probe discovers the
// engine again and asks once more within the same attempt: every link
// reads up, with one GET each.
TEST_F(ProbeTest, V3ForgedDiscoveryAnswerCostsNoLink) {
  Snmpd agent(AgentServing(kShared));
  std::atomic<int> forged{0};
  Relay relay(agent.port(), [&](Relay& r, const V3Message& request) {
    if (!request.engine_id.empty() || forged++ > 0) return true;
    r.SendToProbe(
        Seal(DiscoveryReport(request.msg_id, kBogusEngine, 0), nullptr));
    return false;
  });
  TestAgent manager;
  ProbeTree& tree = NewTree();
  SetUpTree(tree, manager, kShared);
  const std::vector<Link> links(4, Link{relay.address(), "1"});
  ExpectQuietEnd(RunProbe(tree, V3Args(kShared.name, 1, links)));
  const std::string log = tree.ReadLog(1).value_or("");
  EXPECT_TRUE(HasLine(log, VerdictLine(4))) << log;
  EXPECT_EQ(SnmpGetLines(log), 4) << log;
  EXPECT_EQ(forged.load(), 2);  // the forged discovery, and the second one
}

// The agent's engine boots and time now, from a discovery of its own sent
// to the agent at `port` on 127.0.0.1, as a party on the path learns them;
// {0, 0} fails the test.
std::pair<int32_t, int32_t> AgentClock(uint16_t port) {
  uint16_t unused = 0;
  const int fd = OpenLoopbackSocket(&unused);
  if (fd < 0) return {0, 0};
  sockaddr_in agent{};
  agent.sin_family = AF_INET;
  agent.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  agent.sin_port = htons(port);
  const std::string request = EncodeDiscoveryRequest(7, 7, 65507).value();
  sendto(fd, request.data(), request.size(), 0,
         reinterpret_cast<const sockaddr*>(&agent), sizeof agent);
  std::string buffer(65536, '\0');
  pollfd ready{fd, POLLIN, 0};
  const ssize_t got = poll(&ready, 1, 2000) == 1
                          ? recv(fd, buffer.data(), buffer.size(), 0)
                          : -1;
  close(fd);
  const std::optional<DecodedV3> answer =
      got > 0 ? DecodeV3Message(std::string_view(buffer.data(), got))
              : std::nullopt;
  if (!answer) {
    ADD_FAILURE() << "the agent does not answer discovery";
    return {0, 0};
  }
  return {answer->message.engine_boots, answer->message.engine_time};
}

// A party on the path answers each run's discovery first, from the agent's
// address, naming the agent's own engine but a false clock, and forwards
// every datagram as it is. The GETs sealed with that clock are out of the
// agent's time window; its authenticated notInTimeWindow Report carries the
// true clock, older than the false one, which the probe takes in place of
// the discovery's and sends the GET again within the attempt: every link
// reads up in every run, and the log shows the Report. Without the forgery
// the agent's first answer counts.
TEST_F(ProbeTest, V3ForgedDiscoveryClockCostsNoLink) {
  Snmpd agent(AgentServing(kShared));
  struct Case {
    const char* what;
    // The false clock from the agent's true one; none: no forgery.
    std::function<std::pair<int32_t, int32_t>(int32_t boots, int32_t time)>
        forge;
  };
  const Case kCases[] = {
      {"no forgery", nullptr},
      {"boots 2147483646",
       [](int32_t, int32_t time) { return std::make_pair(2147483646, time); }},
      {"time 10^6 s ahead",
       [](int32_t boots, int32_t time) {
         return std::make_pair(boots, time + 1000000);
       }},
  };
  const Case* current = nullptr;
  std::atomic<bool> armed{false};
  std::atomic<int> forged{0};
  Relay relay(agent.port(), [&](Relay& r, const V3Message& request) {
    if (!request.engine_id.empty() || !armed.exchange(false)) return true;
    Forged report = DiscoveryReport(request.msg_id, kEngine, 0);
    const auto [boots, time] = AgentClock(agent.port());
    std::tie(report.boots, report.time) = current->forge(boots, time);
    r.SendToProbe(Seal(report, nullptr));
    ++forged;
    return true;
  });
  TestAgent manager;
  ProbeTree& tree = NewTree();
  SetUpTree(tree, manager, kShared);
  const std::vector<Link> links(4, Link{relay.address(), "1"});
  int32_t testId = 0;
  for (const Case& c : kCases) {
    current = &c;
    for (int run = 0; run < 2; ++run) {
      SCOPED_TRACE(std::string(c.what) + ", run " + std::to_string(run + 1));
      forged = 0;
      armed = c.forge != nullptr;
      ++testId;
      ExpectQuietEnd(RunProbe(tree, V3Args(kShared.name, testId, links)));
      const std::string log = tree.ReadLog(testId).value_or("");
      EXPECT_TRUE(HasLine(log, VerdictLine(4))) << log;
      EXPECT_EQ(SnmpGetLines(log), 4) << log;
      EXPECT_EQ(forged.load(), c.forge ? 1 : 0);
      const bool reported =
          log.find("\t" + UsmStatOid(UsmStat::kNotInTimeWindows) + "\t") !=
          std::string::npos;
      EXPECT_EQ(reported, c.forge != nullptr) << log;
    }
  }
}

// The costliest datagram naming `msg_id` for the user `kShared`: flagged
// authenticated and encrypted, from the agent's engine, 60 000 bytes of
// ciphertext under a wrong digest: only the digest tells it from an answer.
std::string CostlyV3(int32_t msg_id) {
  const std::string zeros(12, '\0');
  const std::string salt(8, '\0');
  const std::string ciphertext(60000, '\x5A');
  V3Message message;
  message.msg_id = msg_id;
  message.flags = kFlagAuth | kFlagPriv;
  message.engine_id = kEngine;
  message.engine_boots = 1;
  message.user_name = kShared.name;
  message.auth_params = zeros;
  message.priv_params = salt;
  message.data = ciphertext;
  return EncodeV3Message(message).value().bytes;
}

// A party on the path learns link 1's msgID and, once that GET is answered,
// floods the probe from another address with the costliest datagrams naming
// it, as fast as it can, for the rest of the run; link 2 is silent, so the
// run lasts about 6 s. With the debug log off no answer to an ended attempt
// can change anything, so the datagrams are dropped before their digest is
// computed: the run keeps its bound and costs little CPU. Prints the figures
// (doc/security.md).
TEST_F(ProbeTest, V3CostlyDatagramsNamingAnEndedGetCostLittle) {
  Snmpd agent(AgentServing(kShared));
  Relay relay(agent.port(), [](Relay&, const V3Message&) { return true; });
  TestAgent silent, manager;
  silent.SetReplies({});
  ProbeTree& tree = NewTreeFor(manager, Debug::kOff, UserLine(kShared));
  uint16_t unused = 0;
  const int stranger = OpenLoopbackSocket(&unused);
  ASSERT_GE(stranger, 0);
  std::atomic<bool> stop{false};
  long sent = 0;
  size_t size = 0;
  std::thread flood([&] {
    std::optional<int32_t> seen;
    while (!stop && !(seen = relay.last_get_msg_id())) {
      std::this_thread::sleep_for(milliseconds(1));
    }
    if (!seen) return;
    std::this_thread::sleep_for(milliseconds(200));  // link 1 is answered
    const std::string costly = CostlyV3(*seen);
    size = costly.size();
    while (!stop) {
      relay.SendFrom(stranger, costly);
      ++sent;
    }
  });
  const ProbeResult result = RunProbe(tree, V3Args(kShared.name, 31,
                                                   {{relay.address(), "1"},
                                                    {silent.address(), "1"},
                                                    {relay.address(), "1"},
                                                    {relay.address(), "1"}}));
  stop = true;
  flood.join();
  close(stranger);

  ExpectQuietEnd(result);
  const auto wall = std::chrono::duration<double>(result.elapsed());
  const auto cpu = std::chrono::duration<double>(result.cpu);
  std::printf(
      "costly SNMPv3 datagrams sent: %ld (%zu bytes each); run %.2f s, CPU "
      "%.2f s\n",
      sent, size, wall.count(), cpu.count());
  EXPECT_GT(sent, 1000);
  const std::vector<TestAgent::Request> sets = manager.requests();
  ASSERT_EQ(sets.size(), 1u);
  ExpectStatusSet(sets[0], kSetCommunity, "v3 attack", 31, 2);
  // 0.1 s start, 2 x 3 s for the silent link, the others at once: 6.2 s,
  // and 1.8 s for a loaded machine.
  EXPECT_LT(wall.count(), 8.0);
  // About 0.1 s here; a probe that computes each digest spends most of the
  // flood's 6 s on them.
  EXPECT_LT(cpu.count(), 2.0);
}

// A noAuthNoPriv user: nothing but the address, the msgID and what an
// answer names vouches for it. A forger that can send from a dead agent's
// address (and never reads there) sprays discovery answers and "up"
// answers at every msgID near those it saw on link 1: the dead agent's
// link stays not up.
TEST_F(ProbeTest, V3NoAuthForgeriesFromADeadAgentsAddressLeaveItNotUp) {
  Snmpd agent(AgentServing(kPlain));
  Relay relay(agent.port(), [](Relay&, const V3Message&) { return true; });
  uint16_t dead_port = 0;
  const int dead_fd = OpenLoopbackSocket(&dead_port);
  ASSERT_GE(dead_fd, 0);
  Sprayer sprayer(relay, dead_fd, [&](int32_t msg_id) {
    std::vector<std::string> burst;
    for (int32_t request_id : {2, 3}) {  // link 2's two attempts
      burst.push_back(
          Seal(DiscoveryReport(msg_id, kBogusEngine, request_id), nullptr));
      burst.push_back(
          Seal(UpAnswerV3(msg_id, kBogusEngine, kPlain.name, request_id, 1),
               nullptr));
    }
    return burst;
  });
  TestAgent manager;
  ProbeTree& tree = NewTree();
  SetUpTree(tree, manager, kPlain);
  ExpectLinkTwoAloneNotUp(tree, kPlain, relay.address(),
                          {"127.0.0.1:" + std::to_string(dead_port), "1"});
  sprayer.Stop();
  close(dead_fd);
}

// The user's keys as the agent holds them, for a relay that signs again.
std::unique_ptr<UsmUser> SignerFor(const Snmpd::User& user) {
  if (user.auth.empty()) return std::make_unique<UsmUser>(user.name);
  return std::make_unique<UsmUser>(
      user.name, AuthProtocol::kSha1, Secret(user.auth_pass),
      user.priv.empty() ? PrivProtocol::kNone : PrivProtocol::kAes128,
      Secret(user.priv_pass));
}

// Bytes after an agent's message are not read, over SNMPv3 as over SNMPv1:
// the digest covers the message alone, so a signed answer followed by two
// bytes counts. snmpget differs here: it computes the digest over the whole
// datagram, and says "Authentication failed"; at authPriv it refuses the
// answer, at authNoPriv it prints the value all the same (exit status 0).
TEST_F(ProbeTest, V3BytesAfterASignedAnswerAreNotRead) {
  Snmpd::Options options = AgentServing(kShared);
  options.users.push_back(kSigned);
  Snmpd agent(options);
  Relay relay(agent.port(), [](Relay&, const V3Message&) { return true; });
  relay.set_tail(std::string("\x00\x00", 2));
  EXPECT_EQ(SnmpgetV3(kShared, relay.address(), IfOperStatus(1)),
            "Authentication failed for shared\nTimeout: No Response from " +
                relay.address() + ".");
  // (The leading dot is the value line's, after the stderr line.)
  EXPECT_EQ(SnmpgetV3(kSigned, relay.address(), IfOperStatus(1)),
            "Authentication failed for signed\n." + IfOperStatus(1) +
                " = INTEGER: 1");
  TestAgent manager;
  ProbeTree& tree = NewTree();
  tree.WriteConfig(ConfigFor(manager) + UserLine(kShared) + UserLine(kSigned));
  tree.WriteTrigger();
  const std::vector<Link> links(4, Link{relay.address(), "1"});
  int32_t testId = 0;
  for (const Snmpd::User* user : {&kShared, &kSigned}) {
    SCOPED_TRACE(user->name);
    ++testId;
    ExpectQuietEnd(RunProbe(tree, V3Args(user->name, testId, links)));
    const std::string log = tree.ReadLog(testId).value_or("");
    EXPECT_TRUE(HasLine(log, VerdictLine(4))) << log;
  }
}

// snmpd's answers changed on the way and signed again, read side by side by
// snmpget -v3 and by the probe, at every level. Bytes after the scopedPDU
// inside the message are not read by either, as bytes after the PDU are not
// over SNMPv1. An answer whose msgVersion is 1 is read by snmpget -v3 all the
// same; the probe takes only an SNMPv3 message as the answer to an SNMPv3
// GET, so the link is not up. Link 1 asks through the relay, links 2 to 4
// ask snmpd directly.
TEST_F(ProbeTest, V3AnswersChangedOnTheWayReadAsSnmpgetReadsThem) {
  struct Row {
    const char* what;
    Relay::Rewrite rewrite;
    bool probe_reads;
  };
  const Row kRows[] = {
      {"an element after the scopedPDU",
       [](const std::string& contents) { return contents + Int(0); }, true},
      {"bytes FF FF after the scopedPDU",
       [](const std::string& contents) { return contents + "\xFF\xFF"; }, true},
      {"msgVersion 1",
       [](const std::string& contents) {
         EXPECT_EQ(contents.substr(0, 3), Int(3));
         return Int(1) + contents.substr(3);
       },
       false},
  };
  Snmpd::Options options = AgentServing(kPlain);
  options.users = {kPlain, kSigned, kShared};
  Snmpd agent(options);
  TestAgent manager;
  ProbeTree& tree = NewTree();
  tree.WriteConfig(ConfigFor(manager) + UserLine(kPlain) + UserLine(kSigned) +
                   UserLine(kShared));
  tree.WriteTrigger();

  struct Run {
    std::string what;
    bool probe_reads;
    int32_t testId;
  };
  std::vector<Run> runs;
  std::vector<std::vector<std::string>> args;
  std::vector<std::unique_ptr<UsmUser>> signers;
  std::vector<std::unique_ptr<Relay>> relays;
  for (const Row& row : kRows) {
    for (const Snmpd::User* user : {&kPlain, &kSigned, &kShared}) {
      const Run run{std::string(row.what) + ", " + user->name, row.probe_reads,
                    static_cast<int32_t>(runs.size() + 1)};
      SCOPED_TRACE(run.what);
      signers.push_back(SignerFor(*user));
      relays.push_back(std::make_unique<Relay>(
          agent.port(), [](Relay&, const V3Message&) { return true; }));
      relays.back()->set_rewrite(row.rewrite, signers.back().get());
      EXPECT_EQ(SnmpgetV3(*user, relays.back()->address(), IfOperStatus(1)),
                IfOperStatus(1) + " = INTEGER: 1");
      const Link direct{agent.address(), "1"};
      args.push_back(
          V3Args(user->name, run.testId,
                 {{relays.back()->address(), "1"}, direct, direct, direct}));
      runs.push_back(run);
    }
  }
  const std::vector<ProbeResult> results = RunProbes(tree, args);
  for (size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(runs[i].what);
    ExpectQuietEnd(results[i]);
    const std::string log = tree.ReadLog(runs[i].testId).value_or("");
    EXPECT_EQ(HasLine(log, SnmpRespLine(1, IfOperStatus(1), "1")),
              runs[i].probe_reads)
        << log;
    EXPECT_TRUE(HasLine(log, VerdictLine(runs[i].probe_reads ? 4 : 3))) << log;
  }
}

}  // namespace
