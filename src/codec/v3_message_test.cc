// SPDX-License-Identifier: Apache-2.0
#include "codec/v3_message.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "codec/ber.h"
#include "codec/scoped_pdu.h"
#include "testing/ber_elements.h"
#include "testing/hex.h"

namespace {

// An authNoPriv GET from user "bob" to engine 80001F8804..., as net-snmp's
// snmpget sent it to snmpd (digest in place).
const char kBobGet[] =
    "30 7D 02 01 03 30 11 02 04 38 98 4C 20 02 03 00 FF E3 04 01 05 02 01 03"
    " 04 2F 30 2D 04 10 80 00 1F 88 04 7A 6F 72 76 65 6C 74 65 73 74 31"
    " 02 01 01 02 01 0D 04 03 62 6F 62"
    " 04 0C D6 0F 3B 60 49 56 A2 05 2C B0 46 4D 04 00"
    " 30 34 04 10 80 00 1F 88 04 7A 6F 72 76 65 6C 74 65 73 74 31 04 00"
    " A0 1E 02 04 75 AC 1C 68 02 01 00 02 01 00"
    " 30 10 30 0E 06 0A 2B 06 01 02 01 02 02 01 08 01 05 00";
const char kEngineId[] = "80 00 1F 88 04 7A 6F 72 76 65 6C 74 65 73 74 31";

TEST(V3Message, DecodesWhatSnmpgetSent) {
  const std::string bytes = FromHex(kBobGet);
  const std::optional<DecodedV3> got = DecodeV3Message(bytes);
  ASSERT_TRUE(got);
  const V3Message& m = got->message;
  EXPECT_EQ(m.msg_id, 0x38984C20);
  EXPECT_EQ(m.max_size, 65507);
  EXPECT_EQ(m.flags, kFlagAuth | kFlagReportable);
  EXPECT_EQ(ToHex(m.engine_id), kEngineId);
  EXPECT_EQ(m.engine_boots, 1);
  EXPECT_EQ(m.engine_time, 13);
  EXPECT_EQ(m.user_name, "bob");
  EXPECT_EQ(ToHex(m.auth_params), "D6 0F 3B 60 49 56 A2 05 2C B0 46 4D");
  EXPECT_EQ(m.priv_params, "");
  EXPECT_EQ(got->auth_offset, 59u);
  EXPECT_EQ(bytes.substr(got->auth_offset, 12), m.auth_params);
  // Written again, it is the same bytes.
  const std::optional<V3Bytes> again = EncodeV3Message(m);
  ASSERT_TRUE(again);
  EXPECT_EQ(ToHex(again->bytes), ToHex(bytes));
  EXPECT_EQ(again->auth_offset, got->auth_offset);

  const std::optional<ScopedPdu> scoped = DecodeScopedPdu(m.data);
  ASSERT_TRUE(scoped);
  EXPECT_EQ(ToHex(scoped->context_engine_id), kEngineId);
  EXPECT_EQ(scoped->pdu.pdu, kTagGetRequest);
  EXPECT_EQ(scoped->pdu.request_id, 0x75AC1C68);
  EXPECT_EQ(scoped->pdu.vars,
            (std::vector<VarBind>{{"1.3.6.1.2.1.2.2.1.8.1", kTagNull, ""}}));
}

// A message is encoded with zeros for its digest, the digest is computed and
// written at auth_offset, and the receiver finds it there.
TEST(V3Message, DigestWrittenInPlace) {
  const std::string scoped =
      Tlv(kTagSequence, Tlv(kTagOctetString, "") + Tlv(kTagOctetString, "") +
                            Tlv(kTagGetRequest, Int(1) + Int(0) + Int(0) +
                                                    Tlv(kTagSequence, "")));
  const std::string engine = FromHex(kEngineId);
  for (size_t digest_length : {12u, 16u, 24u, 32u, 48u}) {
    for (bool priv : {false, true}) {
      SCOPED_TRACE(std::to_string(digest_length) + (priv ? " priv" : ""));
      const std::string zeros(digest_length, '\0');
      V3Message m;
      m.msg_id = 7;
      m.flags = kFlagAuth | (priv ? kFlagPriv : 0);
      m.engine_id = engine;
      m.user_name = "alice";
      m.auth_params = zeros;
      m.priv_params = priv ? "saltsalt" : "";
      m.data = priv ? std::string_view("ciphertext") : std::string_view(scoped);
      std::optional<V3Bytes> out = EncodeV3Message(m);
      ASSERT_TRUE(out);
      const std::string digest(digest_length, '\xA5');
      out->bytes.replace(out->auth_offset, digest_length, digest);
      const std::optional<DecodedV3> got = DecodeV3Message(out->bytes);
      ASSERT_TRUE(got);
      EXPECT_EQ(got->auth_offset, out->auth_offset);
      EXPECT_EQ(got->message.auth_params, digest);
      m.auth_params = digest;
      EXPECT_EQ(got->message, m);
    }
  }
}

// A message from its parts, each as bytes; each case spoils one.
struct V3Elements {
  std::string version = Int(3);
  std::string msg_id = Int(1);
  std::string max_size = Int(65507);
  std::string flags = Tlv(kTagOctetString, "\x04");
  std::string model = Int(3);
  std::string engine_id = Tlv(kTagOctetString, "");
  std::string boots = Int(0);
  std::string time = Int(0);
  std::string user = Tlv(kTagOctetString, "");
  std::string auth = Tlv(kTagOctetString, "");
  std::string priv = Tlv(kTagOctetString, "");
  std::string after_usm;
  std::string after_security;
  std::string data = Tlv(
      kTagSequence,
      Tlv(kTagOctetString, "") + Tlv(kTagOctetString, "") +
          Tlv(kTagReport, Int(1) + Int(0) + Int(0) + Tlv(kTagSequence, "")));
  std::string after_message;

  std::string Bytes() const {
    const std::string usm =
        Tlv(kTagSequence, engine_id + boots + time + user + auth + priv) +
        after_usm;
    return Tlv(kTagSequence,
               version + Tlv(kTagSequence, msg_id + max_size + flags + model) +
                   Tlv(kTagOctetString, usm) + after_security + data) +
           after_message;
  }
};

TEST(V3Message, BoundsOfEveryNumber) {
  struct Case {
    const char* what;
    void (*set)(V3Elements&, int64_t);
    int64_t lowest, highest;
  };
  const Case kCases[] = {
      {"msgID", [](V3Elements& p, int64_t v) { p.msg_id = Int(v); }, 0,
       2147483647},
      {"msgMaxSize", [](V3Elements& p, int64_t v) { p.max_size = Int(v); }, 484,
       2147483647},
      {"boots", [](V3Elements& p, int64_t v) { p.boots = Int(v); }, 0,
       2147483647},
      {"time", [](V3Elements& p, int64_t v) { p.time = Int(v); }, 0,
       2147483647},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    for (int64_t v : {c.lowest - 1, c.lowest, c.highest, c.highest + 1}) {
      SCOPED_TRACE(v);
      V3Elements parts;
      c.set(parts, v);
      const std::string bytes = parts.Bytes();
      const bool inside = v >= c.lowest && v <= c.highest;
      const std::optional<DecodedV3> got = DecodeV3Message(bytes);
      ASSERT_EQ(got.has_value(), inside);
      if (inside) {
        EXPECT_EQ(EncodeV3Message(got->message)->bytes, bytes);
      }
    }
  }
  // Encoding refuses the same values.
  V3Elements base;
  const std::string bytes = base.Bytes();
  const V3Message good = DecodeV3Message(bytes)->message;
  for (auto spoil : std::vector<void (*)(V3Message&)>{
           [](V3Message& m) { m.msg_id = -1; },
           [](V3Message& m) { m.max_size = 483; },
           [](V3Message& m) { m.engine_boots = -1; },
           [](V3Message& m) { m.engine_time = -1; },
           [](V3Message& m) { m.flags = kFlagPriv; },
           [](V3Message& m) {
             m.engine_id =
                 std::string_view("123456789012345678901234567890123");
           },
           [](V3Message& m) {
             m.user_name =
                 std::string_view("123456789012345678901234567890123");
           },
           [](V3Message& m) { m.data = "not a SEQUENCE"; },
           [](V3Message& m) {
             m.data = std::string_view("\x30\x00\x30\x00", 4);
           },
       }) {
    V3Message bad = good;
    spoil(bad);
    EXPECT_EQ(EncodeV3Message(bad), std::nullopt);
  }
}

TEST(V3Message, DecodeRefusesMalformedMessages) {
  std::vector<std::pair<const char*, V3Elements>> cases;
  auto add = [&](const char* why, auto spoil) {
    V3Elements parts;
    spoil(parts);
    cases.push_back({why, parts});
  };
  add("version 1", [](V3Elements& p) { p.version = Int(1); });
  add("version 2^32 + 3",
      [](V3Elements& p) { p.version = FromHex("02 05 01 00 00 00 03"); });
  add("flags empty", [](V3Elements& p) { p.flags = Tlv(kTagOctetString, ""); });
  add("flags two bytes", [](V3Elements& p) {
    p.flags = Tlv(kTagOctetString, std::string("\x04\x00", 2));
  });
  add("flags as INTEGER", [](V3Elements& p) { p.flags = Int(4); });
  add("priv without auth",
      [](V3Elements& p) { p.flags = Tlv(kTagOctetString, "\x02"); });
  add("community-based model", [](V3Elements& p) { p.model = Int(2); });
  add("element after the model", [](V3Elements& p) { p.model += Int(0); });
  add("engine ID of 33 bytes", [](V3Elements& p) {
    p.engine_id = Tlv(kTagOctetString, std::string(33, 'e'));
  });
  add("user name of 33 bytes", [](V3Elements& p) {
    p.user = Tlv(kTagOctetString, std::string(33, 'u'));
  });
  add("no privacy parameters", [](V3Elements& p) { p.priv.clear(); });
  add("element after the privacy parameters",
      [](V3Elements& p) { p.priv += Int(0); });
  add("byte after the USM SEQUENCE",
      [](V3Elements& p) { p.after_usm = std::string(1, '\0'); });
  add("security parameters as a SEQUENCE",
      [](V3Elements& p) { p.after_security = "x"; });
  add("plaintext msgData as OCTET STRING",
      [](V3Elements& p) { p.data = Tlv(kTagOctetString, "x"); });
  add("encrypted msgData as SEQUENCE",
      [](V3Elements& p) { p.flags = Tlv(kTagOctetString, "\x03"); });
  add("no msgData", [](V3Elements& p) { p.data.clear(); });
  add("msgData cut short", [](V3Elements& p) { p.data.pop_back(); });
  for (const auto& [why, parts] : cases) {
    SCOPED_TRACE(why);
    EXPECT_EQ(DecodeV3Message(parts.Bytes()), std::nullopt);
  }
  // The base case, and the lowest bounds taken: a check on the table.
  EXPECT_TRUE(DecodeV3Message(V3Elements().Bytes()));
  // Bytes after the message are not read, as for SNMPv1; the message's own
  // bytes (those a digest covers) are told apart from them.
  V3Elements followed;
  followed.after_message = std::string("\0\x30\x00", 3);
  const std::optional<DecodedV3> with_tail = DecodeV3Message(followed.Bytes());
  ASSERT_TRUE(with_tail);
  EXPECT_EQ(with_tail->size, V3Elements().Bytes().size());
  EXPECT_EQ(DecodeV3Message(V3Elements().Bytes())->size,
            V3Elements().Bytes().size());
  V3Elements encrypted;
  encrypted.flags = Tlv(kTagOctetString, "\x07");
  encrypted.data = Tlv(kTagOctetString, "x");
  EXPECT_TRUE(DecodeV3Message(encrypted.Bytes()));
  V3Elements widest;
  widest.engine_id = Tlv(kTagOctetString, std::string(32, 'e'));
  widest.user = Tlv(kTagOctetString, std::string(32, 'u'));
  widest.flags = Tlv(kTagOctetString, "\xFC");  // reserved bits kept
  const std::string widest_bytes = widest.Bytes();
  ASSERT_TRUE(DecodeV3Message(widest_bytes));
  EXPECT_EQ(DecodeV3Message(widest_bytes)->message.flags, 0xFC);
}

// Bytes after msgData inside the message are not read, as bytes after the
// PDU are not in an SNMPv1 message (snmpget -v3 reads such an answer too),
// and the digest covers them: they are the message's own bytes.
TEST(V3Message, BytesAfterMsgDataAreIgnoredButCovered) {
  const std::pair<const char*, std::string> kAfter[] = {
      {"an element", Int(0)},
      {"two zero bytes", std::string(2, '\0')},
      {"a cut element", FromHex("30 05 01")},
      {"a byte FF", FromHex("FF")},
  };
  for (const bool priv : {false, true}) {
    for (const auto& [what, after] : kAfter) {
      SCOPED_TRACE(std::string(what) + (priv ? ", encrypted" : ""));
      V3Elements plain, followed;
      if (priv) {
        plain.flags = Tlv(kTagOctetString, "\x07");
        plain.data = Tlv(kTagOctetString, "ciphertext");
      }
      followed = plain;
      followed.data += after;
      const std::string plain_bytes = plain.Bytes();
      const std::string bytes = followed.Bytes();
      const std::optional<DecodedV3> want = DecodeV3Message(plain_bytes);
      const std::optional<DecodedV3> got = DecodeV3Message(bytes);
      ASSERT_TRUE(want);
      ASSERT_TRUE(got);
      EXPECT_EQ(got->message, want->message);  // msgData alone
      EXPECT_EQ(got->size, bytes.size());
      // Written again, it is the message without them.
      const std::optional<V3Bytes> again = EncodeV3Message(got->message);
      ASSERT_TRUE(again);
      EXPECT_EQ(ToHex(again->bytes), ToHex(plain_bytes));
    }
  }
}

TEST(V3Message, PaddedLengthsAreRead) {
  V3Elements padded;
  padded.msg_id = FromHex("02 84 00 00 00 04 00 00 00 05");
  padded.user = FromHex("04 82 00 03") + "bob";
  const std::string bytes = padded.Bytes();
  const std::optional<DecodedV3> got = DecodeV3Message(bytes);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->message.msg_id, 5);
  EXPECT_EQ(got->message.user_name, "bob");
}

TEST(V3Message, EveryPrefixAndFlippedByteIsSafe) {
  const std::string good = FromHex(kBobGet);
  for (size_t length = 0; length < good.size(); ++length) {
    EXPECT_EQ(DecodeV3Message(good.substr(0, length)), std::nullopt) << length;
  }
  for (size_t i = 0; i < good.size(); ++i) {
    for (int mask = 1; mask < 256; ++mask) {
      std::string bad = good;
      bad[i] = static_cast<char>(bad[i] ^ mask);
      const std::optional<DecodedV3> got = DecodeV3Message(bad);
      if (!got) continue;
      const std::optional<V3Bytes> again = EncodeV3Message(got->message);
      ASSERT_TRUE(again) << i << " " << mask;
      EXPECT_EQ(DecodeV3Message(again->bytes)->message, got->message);
    }
  }
}

}  // namespace
