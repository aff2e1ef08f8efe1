// SPDX-License-Identifier: Apache-2.0
#include "codec/usm_reports.h"

#include <gtest/gtest.h>

#include <string>

#include "codec/scoped_pdu.h"
#include "codec/v3_message.h"
#include "testing/hex.h"

namespace {

// snmpd's answer to the discovery request of net-snmp's snmpget: a Report
// of usmStatsUnknownEngineIDs.0 (3), with the agent's engine ID, boots 1
// and time 13.
const char kSnmpdDiscoveryReport[] =
    "30 6F 02 01 03 30 11 02 04 44 C6 DA AF 02 03 00 FF E3 04 01 00 02 01 03"
    " 04 20 30 1E 04 10 80 00 1F 88 04 7A 6F 72 76 65 6C 74 65 73 74 31"
    " 02 01 01 02 01 0D 04 00 04 00 04 00"
    " 30 35 04 10 80 00 1F 88 04 7A 6F 72 76 65 6C 74 65 73 74 31 04 00"
    " A8 1F 02 04 30 B9 13 6A 02 01 00 02 01 00"
    " 30 11 30 0F 06 0A 2B 06 01 06 03 0F 01 01 04 00 41 01 03";

TEST(UsmReports, DiscoveryRequestBytes) {
  // As net-snmp's snmpget sends it, msgID and request-id aside.
  EXPECT_EQ(
      ToHex(EncodeDiscoveryRequest(0x44C6DAAF, 0x30B9136A, 65507).value()),
      "30 3E 02 01 03 30 11 02 04 44 C6 DA AF 02 03 00 FF E3 04 01 04"
      " 02 01 03 04 10 30 0E 04 00 02 01 00 02 01 00 04 00 04 00 04 00"
      " 30 14 04 00 04 00 A0 0E 02 04 30 B9 13 6A 02 01 00 02 01 00"
      " 30 00");
  EXPECT_EQ(EncodeDiscoveryRequest(-1, 1, 65507), std::nullopt);
  EXPECT_EQ(EncodeDiscoveryRequest(1, 1, 483), std::nullopt);
}

TEST(UsmReports, SnmpdDiscoveryReport) {
  const std::string bytes = FromHex(kSnmpdDiscoveryReport);
  const std::optional<DecodedV3> v3 = DecodeV3Message(bytes);
  ASSERT_TRUE(v3);
  EXPECT_EQ(v3->message.flags, 0);
  EXPECT_EQ(ToHex(v3->message.engine_id),
            "80 00 1F 88 04 7A 6F 72 76 65 6C 74 65 73 74 31");
  EXPECT_EQ(v3->message.engine_boots, 1);
  EXPECT_EQ(v3->message.engine_time, 13);
  const std::optional<ScopedPdu> scoped = DecodeScopedPdu(v3->message.data);
  ASSERT_TRUE(scoped);
  EXPECT_EQ(scoped->pdu.request_id, 0x30B9136A);
  ASSERT_EQ(scoped->pdu.vars.size(), 1u);
  EXPECT_EQ(scoped->pdu.vars[0].oid, UsmStatOid(UsmStat::kUnknownEngineIds));
  EXPECT_EQ(scoped->pdu.vars[0].type, kTagCounter32);
  EXPECT_EQ(scoped->pdu.vars[0].value, "3");
}

TEST(UsmReports, CounterNames) {
  const std::pair<UsmStat, const char*> kCounters[] = {
      {UsmStat::kUnsupportedSecLevels, "1.3.6.1.6.3.15.1.1.1.0"},
      {UsmStat::kNotInTimeWindows, "1.3.6.1.6.3.15.1.1.2.0"},
      {UsmStat::kUnknownUserNames, "1.3.6.1.6.3.15.1.1.3.0"},
      {UsmStat::kUnknownEngineIds, "1.3.6.1.6.3.15.1.1.4.0"},
      {UsmStat::kWrongDigests, "1.3.6.1.6.3.15.1.1.5.0"},
      {UsmStat::kDecryptionErrors, "1.3.6.1.6.3.15.1.1.6.0"},
  };
  for (const auto& [stat, oid] : kCounters) EXPECT_EQ(UsmStatOid(stat), oid);
}

}  // namespace
