// SPDX-License-Identifier: Apache-2.0
// The SNMPv3 test peers checked by hand's tool: net-snmp's snmpget reads
// ifOperStatus from the snmpd (testing/snmpd.h) and the pysnmp agent
// (testing/pysnmp_v3_agent.h) as every AUTH x PRIV user, over IPv4 and IPv6,
// and gets the refusals the probe's end-to-end tests expect of each.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/pysnmp_v3_agent.h"
#include "testing/snmpd.h"

namespace {

constexpr char kIfOperStatus1[] = "1.3.6.1.2.1.2.2.1.8.1";
constexpr char kUp[] = "1.3.6.1.2.1.2.2.1.8.1 = INTEGER: 1";

Snmpd::User WithAuthPass(Snmpd::User user, std::string pass) {
  user.auth_pass = std::move(pass);
  return user;
}

TEST(V3Peers, SnmpdServesEveryUserOnBothFamilies) {
  Snmpd::Options options;
  options.users = EveryNetSnmpUser();
  options.engine_id = "80001f8804aabbccdd";
  options.listen = Snmpd::Listen::kBoth;
  Snmpd agent(options);
  const std::string v4 = agent.address();
  const std::string v6 = "udp6:" + agent.address6();
  for (const Snmpd::User& user : options.users) {
    SCOPED_TRACE(user.name);
    EXPECT_EQ(SnmpgetV3(user, v4, kIfOperStatus1), kUp);
    EXPECT_EQ(SnmpgetV3(user, v6, kIfOperStatus1), kUp);
  }
  EXPECT_EQ(SnmpgetV3(options.users[0], v4, "1.3.6.1.6.3.10.2.1.1.0"),
            "1.3.6.1.6.3.10.2.1.1.0 = Hex-STRING: 80 00 1F 88 04 AA BB CC DD ");
}

// What snmpd answers to what the probe must not count: a Report naming the
// usmStats counter, or, for a wrong privacy passphrase, nothing.
TEST(V3Peers, SnmpdRefusals) {
  Snmpd::Options options;
  const Snmpd::User priv{"alice", "SHA", "alice auth", "AES", "alice priv"};
  const Snmpd::User auth_only{"bob", "MD5", "bob auth pass", "", ""};
  options.users = {priv, auth_only};
  Snmpd agent(options);
  const std::string at = agent.address();
  EXPECT_EQ(SnmpgetV3(priv, at, kIfOperStatus1), kUp);
  EXPECT_EQ(SnmpgetV3(WithAuthPass(priv, "wrong pass"), at, kIfOperStatus1),
            "snmpget: Authentication failure (incorrect password, community "
            "or key)");
  Snmpd::User wrong_priv = priv;
  wrong_priv.priv_pass = "wrong priv";
  EXPECT_EQ(SnmpgetV3(wrong_priv, at, kIfOperStatus1),
            "Timeout: No Response from " + at + ".");
  Snmpd::User unknown = priv;
  unknown.name = "nobody";
  EXPECT_EQ(SnmpgetV3(unknown, at, kIfOperStatus1),
            "snmpget: Unknown user name");
  Snmpd::User more_than_granted = auth_only;
  more_than_granted.priv = "DES";
  more_than_granted.priv_pass = "bob priv pass";
  EXPECT_EQ(SnmpgetV3(more_than_granted, at, kIfOperStatus1),
            "snmpget: Unsupported security level");
  EXPECT_EQ(SnmpgetV3(auth_only, at, "1.3.6.1.2.1.2.2.1.8.99"),
            "1.3.6.1.2.1.2.2.1.8.99 = No Such Instance currently exists at "
            "this OID");
}

// Every user over IPv4; over IPv6, one user of each privacy protocol. A
// wrong passphrase draws a Report the user cannot check (pysnmp sends it
// authenticated with the user's real key), so snmpget waits out its time.
TEST(V3Peers, PysnmpServesEveryUserOnBothFamilies) {
  if (!PysnmpV3Agent::Available()) {
    GTEST_SKIP() << "no pysnmp for /usr/bin/python3: install python3-pysnmp4";
  }
  for (bool ipv6 : {false, true}) {
    SCOPED_TRACE(ipv6 ? "IPv6" : "IPv4");
    PysnmpV3Agent::Options options;
    options.users = EveryNetSnmpUser();
    options.statuses = {{1, 1}, {2, 2}};
    options.engine_id = "80001f8804aabbccee";
    options.ipv6 = ipv6;
    PysnmpV3Agent agent(options);
    const std::string at = agent.snmpget_address();
    EXPECT_EQ(agent.engine_id(), "80001f8804aabbccee");
    for (size_t i = 0; i < options.users.size(); ++i) {
      if (ipv6 && i > 4 && i + 1 != options.users.size()) continue;
      SCOPED_TRACE(options.users[i].name);
      EXPECT_EQ(SnmpgetV3(options.users[i], at, kIfOperStatus1), kUp);
    }
    const Snmpd::User& user = options.users[7];
    EXPECT_EQ(SnmpgetV3(user, at, "1.3.6.1.2.1.2.2.1.8.2"),
              "1.3.6.1.2.1.2.2.1.8.2 = INTEGER: 2");
    EXPECT_EQ(SnmpgetV3(user, at, "1.3.6.1.2.1.2.2.1.8.3"),
              "1.3.6.1.2.1.2.2.1.8.3 = No Such Instance currently exists at "
              "this OID");
    EXPECT_EQ(SnmpgetV3(WithAuthPass(user, "wrong pass"), at, kIfOperStatus1),
              "Authentication failed for " + user.name +
                  "\nTimeout: No Response from " + at + ".");
  }
}

}  // namespace
