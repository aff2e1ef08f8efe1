// SPDX-License-Identifier: Apache-2.0
// The keys, digests and ciphers against two independent agents as black
// boxes, Debian's snmpd (net-snmp) and a pysnmp agent: for every
// authentication and privacy protocol, a user made by the agent's own
// configuration answers an authenticated, encrypted GET built with usm/, and
// its answer verifies and decrypts with the same keys. This is what settles
// the key extension for AES-192 and AES-256.
//
// The SNMPv3 message here is the least a GET needs (RFC 3412 section 6,
// RFC 3414 section 2.4), built and read with codec/ber only.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "codec/ber.h"
#include "testing/pysnmp_agent.h"
#include "testing/snmpd.h"
#include "usm/auth.h"
#include "usm/privacy.h"
#include "usm/user.h"

namespace {

constexpr uint8_t kTagReport = 0xA8;
constexpr uint8_t kFlagAuth = 0x01, kFlagPriv = 0x02, kFlagReportable = 0x04;
constexpr int32_t kUsm = 3;

std::string Element(uint8_t tag, std::string_view contents) {
  std::string out;
  AppendElement(&out, tag, contents);
  return out;
}

std::string Integer(int64_t value) {
  return Element(kTagInteger, SignedContents(value));
}

// A scoped PDU holding a GET of sysUpTime.0 (none for discovery).
std::string ScopedGet(std::string_view engine_id, int32_t request_id,
                      bool with_variable) {
  const std::string binding =
      Element(kTagOid, *OidContents({1, 3, 6, 1, 2, 1, 1, 3, 0})) +
      Element(kTagNull, "");
  const std::string bindings =
      with_variable ? Element(kTagSequence, binding) : "";
  return Element(kTagSequence,
                 Element(kTagOctetString, engine_id) +
                     Element(kTagOctetString, "") +
                     Element(kTagGetRequest,
                             Integer(request_id) + Integer(0) + Integer(0) +
                                 Element(kTagSequence, bindings)));
}

struct Usm {
  std::string engine_id;
  uint32_t boots = 0;
  uint32_t time = 0;
  std::string user;
  std::string auth_params;
  std::string priv_params;
};

std::string Message(int32_t msg_id, uint8_t flags, const Usm& usm,
                    std::string_view data) {
  const std::string global =
      Integer(msg_id) + Integer(65507) +
      Element(kTagOctetString, std::string(1, static_cast<char>(flags))) +
      Integer(kUsm);
  const std::string params =
      Element(kTagSequence, Element(kTagOctetString, usm.engine_id) +
                                Integer(usm.boots) + Integer(usm.time) +
                                Element(kTagOctetString, usm.user) +
                                Element(kTagOctetString, usm.auth_params) +
                                Element(kTagOctetString, usm.priv_params));
  return Element(kTagSequence, Integer(3) + Element(kTagSequence, global) +
                                   Element(kTagOctetString, params) +
                                   std::string(data));
}

struct Received {
  uint8_t flags = 0;
  Usm usm;
  size_t auth_at = 0;  // offset of msgAuthenticationParameters' contents
  uint8_t data_tag = 0;
  std::string data;  // the scoped PDU, or the encrypted one's contents
};

std::optional<Received> Read(std::string_view message) {
  Received out;
  std::string_view whole, version, global, flags, params, usm, field;
  BerReader top(message);
  if (!top.ReadTagged(kTagSequence, &whole)) return std::nullopt;
  BerReader in(whole);
  if (!in.ReadTagged(kTagInteger, &version) ||
      !in.ReadTagged(kTagSequence, &global) ||
      !in.ReadTagged(kTagOctetString, &params)) {
    return std::nullopt;
  }
  BerReader g(global);
  if (!g.ReadTagged(kTagInteger, &field) ||
      !g.ReadTagged(kTagInteger, &field) ||
      !g.ReadTagged(kTagOctetString, &flags) || flags.size() != 1) {
    return std::nullopt;
  }
  out.flags = static_cast<uint8_t>(flags[0]);
  BerReader p(params);
  std::string_view engine, boots, time, user, auth, priv;
  if (!p.ReadTagged(kTagSequence, &usm)) return std::nullopt;
  BerReader u(usm);
  if (!u.ReadTagged(kTagOctetString, &engine) ||
      !u.ReadTagged(kTagInteger, &boots) || !u.ReadTagged(kTagInteger, &time) ||
      !u.ReadTagged(kTagOctetString, &user) ||
      !u.ReadTagged(kTagOctetString, &auth) ||
      !u.ReadTagged(kTagOctetString, &priv)) {
    return std::nullopt;
  }
  out.usm = {std::string(engine),
             static_cast<uint32_t>(DecodeInt32(boots).value_or(-1)),
             static_cast<uint32_t>(DecodeInt32(time).value_or(-1)),
             std::string(user),
             std::string(auth),
             std::string(priv)};
  out.auth_at = static_cast<size_t>(auth.data() - message.data());
  std::string_view data;
  if (!in.ReadElement(&out.data_tag, &data)) return std::nullopt;
  out.data = out.data_tag == kTagSequence ? Element(kTagSequence, data)
                                          : std::string(data);
  return out;
}

// The PDU tag and request-id of a scoped PDU (padding after it ignored).
std::optional<std::pair<uint8_t, int32_t>> ReadPdu(std::string_view scoped) {
  std::string_view contents, skip, pdu, id;
  uint8_t tag = 0;
  BerReader top(scoped);
  if (!top.ReadTagged(kTagSequence, &contents)) return std::nullopt;
  BerReader in(contents);
  if (!in.ReadTagged(kTagOctetString, &skip) ||
      !in.ReadTagged(kTagOctetString, &skip) || !in.ReadElement(&tag, &pdu)) {
    return std::nullopt;
  }
  BerReader p(pdu);
  if (!p.ReadTagged(kTagInteger, &id)) return std::nullopt;
  const std::optional<int32_t> request_id = DecodeInt32(id);
  if (!request_id) return std::nullopt;
  return std::make_pair(tag, *request_id);
}

class Exchange {
 public:
  explicit Exchange(uint16_t port) : fd_(socket(AF_INET, SOCK_DGRAM, 0)) {
    to_.sin_family = AF_INET;
    to_.sin_port = htons(port);
    to_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval wait{2, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  }
  ~Exchange() { close(fd_); }

  // Sends `message` and returns the answer, or "" after 2 s of silence.
  std::string Ask(const std::string& message) {
    sendto(fd_, message.data(), message.size(), 0,
           reinterpret_cast<const sockaddr*>(&to_), sizeof to_);
    char buffer[65536];
    const ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
    return got > 0 ? std::string(buffer, static_cast<size_t>(got)) : "";
  }

 private:
  int fd_;
  sockaddr_in to_{};
};

// One user of each pair of protocols; "" for none.
struct Protocols {
  const char* auth;
  const char* priv;
};

std::vector<Protocols> EveryPair() {
  std::vector<Protocols> pairs = {{"", ""}};
  for (const char* auth :
       {"MD5", "SHA", "SHA-224", "SHA-256", "SHA-384", "SHA-512"}) {
    for (const char* priv : {"", "DES", "AES", "AES-192", "AES-256"}) {
      pairs.push_back({auth, priv});
    }
  }
  return pairs;
}

// The user's name and passphrases: the two passphrases differ, so a mixed-up
// key shows.
std::string UserName(const Protocols& p) {
  return std::string("u") + p.auth + (*p.priv ? "_" : "") + p.priv;
}
std::string AuthPass(const Protocols& p) { return "auth pass " + UserName(p); }
std::string PrivPass(const Protocols& p) { return "priv pass " + UserName(p); }

// Asks the agent behind `exchange` for sysUpTime.0 as the user of
// `protocols` and says what came back: "response" when the answer verifies,
// decrypts and is the GET's response; otherwise what went wrong.
std::string AskAs(Exchange& exchange, const Usm& agent,
                  const Protocols& protocols, SaltCounter& salt,
                  int32_t msg_id) {
  const AuthProtocol auth = *protocols.auth ? *ParseAuthProtocol(protocols.auth)
                                            : AuthProtocol::kNone;
  const PrivProtocol priv = *protocols.priv ? *ParsePrivProtocol(protocols.priv)
                                            : PrivProtocol::kNone;
  UsmUser user(UserName(protocols), auth, Secret(AuthPass(protocols)), priv,
               Secret(PrivPass(protocols)));
  const LocalizedKeys& keys = user.KeysFor(agent.engine_id);

  Usm usm = agent;
  usm.user = user.name();
  usm.auth_params.assign(AuthDigestLength(auth), '\0');
  const std::string scoped = ScopedGet(agent.engine_id, msg_id, true);
  std::string data = scoped;
  uint8_t flags = kFlagReportable;
  if (auth != AuthProtocol::kNone) flags |= kFlagAuth;
  if (priv != PrivProtocol::kNone) {
    const std::optional<Encrypted> encrypted =
        Encrypt(priv, keys.priv, usm.boots, usm.time, salt.Next(), scoped);
    if (!encrypted) return "cannot encrypt";
    usm.priv_params = encrypted->priv_params;
    data = Element(kTagOctetString, encrypted->ciphertext);
    flags |= kFlagPriv;
  }
  std::string request = Message(msg_id, flags, usm, data);
  if (auth != AuthProtocol::kNone &&
      !SignMessage(auth, keys.auth.view(), &request, Read(request)->auth_at)) {
    return "cannot sign";
  }

  const std::string answer = exchange.Ask(request);
  if (answer.empty()) return "no answer";
  const std::optional<Received> got = Read(answer);
  if (!got) return "an answer that does not parse";
  std::string plain = got->data;
  if ((got->flags & kFlagAuth) != 0) {
    if (!VerifyMessage(auth, keys.auth.view(), answer, got->auth_at,
                       got->usm.auth_params.size())) {
      return "a digest that does not check out";
    }
  }
  if ((got->flags & kFlagPriv) != 0) {
    const std::optional<std::string> decrypted =
        Decrypt(priv, keys.priv, got->usm.boots, got->usm.time,
                got->usm.priv_params, got->data);
    if (!decrypted) return "an answer that does not decrypt";
    plain = *decrypted;
  }
  const auto pdu = ReadPdu(plain);
  if (!pdu) return "an answer that decrypts to garbage";
  if (pdu->first != kTagGetResponse) return "a Report";
  if (pdu->second != msg_id) return "another request-id";
  if ((got->flags & (kFlagAuth | kFlagPriv)) !=
      (flags & (kFlagAuth | kFlagPriv))) {
    return "a response at another security level";
  }
  return "response";
}

// Discovery: an unauthenticated, reportable request with no user draws a
// Report that names the agent's engine ID, boots and time.
Usm Discover(Exchange& exchange) {
  const std::optional<Received> report = Read(exchange.Ask(
      Message(1, kFlagReportable, Usm{}, ScopedGet("", 1, false))));
  if (!report || report->usm.engine_id.empty()) {
    ADD_FAILURE() << "no Report to the discovery";
    return Usm{};
  }
  return report->usm;
}

void ExpectEveryUserAnswered(uint16_t port) {
  Exchange exchange(port);
  const Usm agent = Discover(exchange);
  SaltCounter salt = SaltCounter::Random();
  int32_t msg_id = 100;
  for (const Protocols& p : EveryPair()) {
    SCOPED_TRACE(UserName(p));
    EXPECT_EQ(AskAs(exchange, agent, p, salt, ++msg_id), "response");
  }
}

TEST(UsmAgainstAgents, SnmpdAnswersEveryAuthAndPrivProtocol) {
  std::string users;
  for (const Protocols& p : EveryPair()) {
    const std::string name = UserName(p);
    users += "createUser " + name;
    if (*p.auth)
      users += std::string(" ") + p.auth + " \"" + AuthPass(p) + "\"";
    if (*p.priv)
      users += std::string(" ") + p.priv + " \"" + PrivPass(p) + "\"";
    users += "\nrouser " + name +
             (*p.priv   ? " priv"
              : *p.auth ? " auth"
                        : " noauth") +
             "\n";
  }
  Snmpd::Options options;
  options.extra_config = users;
  Snmpd agent(options);
  ExpectEveryUserAnswered(agent.port());
}

std::vector<std::string> PysnmpUsers(const std::vector<Protocols>& pairs,
                                     const char* priv_suffix = "") {
  std::vector<std::string> users;
  for (const Protocols& p : pairs) {
    users.push_back(UserName(p) + "," + p.auth + "," +
                    (*p.auth ? AuthPass(p) : "") + "," + p.priv +
                    (*p.priv ? priv_suffix : "") + "," +
                    (*p.priv ? PrivPass(p) : ""));
  }
  return users;
}

TEST(UsmAgainstAgents, PysnmpAnswersEveryAuthAndPrivProtocol) {
  if (!HavePysnmp()) {
    GTEST_SKIP() << kPysnmpPython << " with pysnmp is missing: install the "
                 << "Debian package python3-pysnmp4";
  }
  PysnmpAgent agent("pysnmp_v3_agent.py", PysnmpUsers(EveryPair()));
  ASSERT_NE(agent.port(), 0);
  ExpectEveryUserAnswered(agent.port());
}

// The other way to extend AES-192 and AES-256 keys (Reeder's draft) gives
// other keys: an agent that uses it cannot read the probe's requests.
TEST(UsmAgainstAgents, ReederKeyExtensionDoesNotMix) {
  if (!HavePysnmp()) {
    GTEST_SKIP() << kPysnmpPython << " with pysnmp is missing: install the "
                 << "Debian package python3-pysnmp4";
  }
  const std::vector<Protocols> pairs = {{"SHA", "AES-192"}, {"MD5", "AES-256"}};
  PysnmpAgent agent("pysnmp_v3_agent.py", PysnmpUsers(pairs, "-REEDER"));
  ASSERT_NE(agent.port(), 0);
  Exchange exchange(agent.port());
  const Usm usm = Discover(exchange);
  SaltCounter salt(1);
  int32_t msg_id = 100;
  for (const Protocols& p : pairs) {
    SCOPED_TRACE(UserName(p));
    EXPECT_NE(AskAs(exchange, usm, p, salt, ++msg_id), "response");
  }
}

}  // namespace
