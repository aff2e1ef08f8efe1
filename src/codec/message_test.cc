// SPDX-License-Identifier: Apache-2.0
#include "codec/message.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "testing/ber_elements.h"
#include "testing/fake_socket.h"
#include "testing/hex.h"

// Messages shown readably in failed expectations.
static void PrintTo(const VarBind& var, std::ostream* out) {
  *out << "{" << var.oid << ", tag " << static_cast<int>(var.type) << ", \""
       << var.value << "\"" << (var.malformed ? ", malformed" : "")
       << (var.opaque_type ? ", opaque " + std::to_string(var.opaque_type) : "")
       << "}";
}
static void PrintTo(const SnmpMessage& m, std::ostream* out) {
  *out << "{version " << m.version << ", \"" << m.community << "\", pdu "
       << static_cast<int>(m.pdu) << ", id " << m.request_id << ", error "
       << m.error_status << "/" << m.error_index << ", vars";
  for (const VarBind& var : m.vars) {
    *out << " ";
    PrintTo(var, out);
  }
  *out << "}";
}

namespace {

const char kIfOperStatus1[] = "1.3.6.1.2.1.2.2.1.8.1";

// The VarBind ifOperStatus.1 = INTEGER `value`.
std::string StatusVarBind(int64_t value = 1) {
  return Tlv(
      kTagSequence,
      Tlv(kTagOid, FromHex("2B 06 01 02 01 02 02 01 08 01")) + Int(value));
}

// A message from its parts; each test below spoils one of them.
struct Parts {
  std::string version = Int(0);
  std::string community = Tlv(kTagOctetString, "public");
  uint8_t pdu = kTagGetResponse;
  std::string request_id = Int(1);
  std::string error_status = Int(0);
  std::string error_index = Int(0);
  std::string list = StatusVarBind();
  std::string after_list;
  std::string after_pdu;
  std::string after_message;

  std::string Bytes() const {
    const std::string pdu_contents = request_id + error_status + error_index +
                                     Tlv(kTagSequence, list) + after_list;
    return Tlv(kTagSequence,
               version + community + Tlv(pdu, pdu_contents) + after_pdu) +
           after_message;
  }
};

// The GetResponse above: request 1, ifOperStatus.1 = 1, from community
// "public", written out byte by byte.
const char kGoodResponse[] =
    "30 29 02 01 00 04 06 70 75 62 6C 69 63"
    " A2 1C 02 01 01 02 01 00 02 01 00"
    " 30 11 30 0F 06 0A 2B 06 01 02 01 02 02 01 08 01 02 01 01";

TEST(Message, GetRequestBytes) {
  SnmpMessage get;
  get.community = "public";
  get.request_id = 1;
  get.vars = {{kIfOperStatus1, kTagNull, ""}};
  const char kExpected[] =
      "30 28 02 01 00 04 06 70 75 62 6C 69 63"
      " A0 1B 02 01 01 02 01 00 02 01 00"
      " 30 10 30 0E 06 0A 2B 06 01 02 01 02 02 01 08 01 05 00";
  EXPECT_EQ(ToHex(EncodeMessage(get).value_or("")), ToHex(FromHex(kExpected)));
  EXPECT_EQ(DecodeRequest(FromHex(kExpected)), get);
}

TEST(Message, SetRequestBytes) {
  SnmpMessage set;
  set.community = "private";
  set.pdu = kTagSetRequest;
  set.request_id = 300;
  set.vars = {{"1.3.6.1.4.1.2156.1.19.1.2.6.0", kTagOctetString, "T 1"},
              {"1.3.6.1.4.1.2156.1.19.1.2.7.0", kTagInteger, "-7"},
              {"1.3.6.1.4.1.2156.1.19.1.2.8.0", kTagInteger, "4"}};
  const char kExpected[] =
      "30 58 02 01 00 04 07 70 72 69 76 61 74 65"
      " A3 4A 02 02 01 2C 02 01 00 02 01 00 30 3E"
      " 30 14 06 0D 2B 06 01 04 01 90 6C 01 13 01 02 06 00 04 03 54 20 31"
      " 30 12 06 0D 2B 06 01 04 01 90 6C 01 13 01 02 07 00 02 01 F9"
      " 30 12 06 0D 2B 06 01 04 01 90 6C 01 13 01 02 08 00 02 01 04";
  EXPECT_EQ(ToHex(EncodeMessage(set).value_or("")), ToHex(FromHex(kExpected)));
  EXPECT_EQ(DecodeRequest(FromHex(kExpected)), set);
}

TEST(Message, ResponseBytes) {
  EXPECT_EQ(Parts().Bytes(), FromHex(kGoodResponse));
  const std::optional<SnmpMessage> response =
      DecodeResponse(FromHex(kGoodResponse));
  ASSERT_TRUE(response);
  EXPECT_EQ(response->community, "public");
  EXPECT_EQ(response->request_id, 1);
  EXPECT_EQ(response->error_status, 0);
  EXPECT_EQ(response->error_index, 0);
  EXPECT_EQ(response->vars,
            (std::vector<VarBind>{{kIfOperStatus1, kTagInteger, "1"}}));
}

TEST(Message, LongResponseRoundTrip) {
  SnmpMessage response;
  response.pdu = kTagGetResponse;
  response.request_id = -2147483647 - 1;
  response.error_status = 2;
  response.error_index = 1;
  response.vars = {
      {"1.3.6.1.2.1.1.1.0", kTagOctetString, std::string(200, 'd')},
      {kIfOperStatus1, kTagInteger, "2"}};
  const std::optional<std::string> bytes = EncodeMessage(response);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(ToHex(bytes->substr(0, 4)), "30 82 01 00");  // 256 bytes follow
  EXPECT_EQ(DecodeResponse(*bytes), response);
}

struct ValueCase {
  uint8_t type;
  const char* text;
  const char* contents;
};
const ValueCase kValueCases[] = {
    {kTagInteger, "1", "01"},
    {kTagInteger, "-5", "FB"},
    {kTagInteger, "300", "01 2C"},
    {kTagInteger, "-2147483648", "80 00 00 00"},
    {kTagCounter32, "4294967295", "00 FF FF FF FF"},
    {kTagGauge32, "0", "00"},
    {kTagTimeTicks, "123456", "01 E2 40"},
    {kTagCounter64, "18446744073709551615", "00 FF FF FF FF FF FF FF FF"},
    {kTagUInteger32, "1", "01"},
    {kTagUInteger32, "4294967295", "00 FF FF FF FF"},
    {kTagOctetString, "up", "75 70"},
    {kTagOctetString, "", ""},
    {kTagOid, "1.3.6.1", "2B 06 01"},
    {kTagIpAddress, "10.0.255.1", "0A 00 FF 01"},
    {kTagNull, "", ""},
    // A Float and a Double sent bare, not in an Opaque: as snmpget prints
    // them, as it prints them wrapped.
    {kTagFloat, "1.000000", "3F 80 00 00"},
    {kTagFloat, "2.000000", "40 00 00 00"},
    {kTagFloat, "nan", "7F C0 00 00"},
    {kTagDouble, "1.000000", "3F F0 00 00 00 00 00 00"},
    {kTagDouble, "2.000000", "40 00 00 00 00 00 00 00"},
};

TEST(Message, ValuesAsText) {
  for (const ValueCase& c : kValueCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ToHex(EncodeValue(c.type, c.text).value_or("none")), c.contents);
    EXPECT_EQ(ValueText(c.type, FromHex(c.contents)), c.text);
  }
  // Types without a text form read as empty text.
  EXPECT_EQ(ValueText(kTagOpaque, FromHex("01 02")), "");
  EXPECT_EQ(ValueText(0x80, ""), "");  // noSuchObject
}

// Values as agents send them beyond the shortest form: read as they mean.
const ValueCase kPaddedValueCases[] = {
    {kTagInteger, "1", "00 00 00 01"},
    {kTagInteger, "-128", "FF 80"},
    {kTagCounter32, "4294967295", "FF FF FF FF"},  // no 00 before the top bit
    {kTagGauge32, "5", "00 00 05"},
    {kTagTimeTicks, "2147483648", "80 00 00 00"},
    {kTagUInteger32, "255", "FF"},  // as snmpget reads it
    {kTagUInteger32, "2", "00 00 00 00 00 00 00 00 02"},
    {kTagCounter64, "18446744073709551615", "FF FF FF FF FF FF FF FF"},
    {kTagOid, "1.3.6.1", "2B 06 80 01"},
    {kTagNull, "", "00"},  // contents, which a NULL does not carry
};

TEST(Message, PaddedValuesAsText) {
  for (const ValueCase& c : kPaddedValueCases) {
    SCOPED_TRACE(c.contents);
    EXPECT_EQ(ValueText(c.type, FromHex(c.contents)), c.text);
  }
}

// Contents that do not fit their type. `text` says why.
const ValueCase kInvalidValueCases[] = {
    {kTagInteger, "empty", ""},
    {kTagInteger, "9 bytes", "00 00 00 00 00 00 00 00 01"},
    {kTagInteger, "above 32 bits", "00 80 00 00 00"},
    {kTagCounter32, "empty", ""},
    {kTagGauge32, "above 32 bits", "01 00 00 00 00"},
    {kTagTimeTicks, "10 bytes", "00 00 00 00 00 00 00 00 00 05"},
    {kTagCounter64, "above 64 bits", "01 00 00 00 00 00 00 00 00"},
    // snmpget refuses no contents, and cuts 2^32 to 0.
    {kTagUInteger32, "above 32 bits", "01 00 00 00 00"},
    {kTagOid, "empty", ""},
    {kTagOid, "cut inside a sub-identifier", "2B 86"},
    {kTagIpAddress, "three bytes", "0A 00 01"},
    {kTagIpAddress, "five bytes", "0A 00 00 01 02"},
    // snmpget refuses a bare Float or Double not of its size.
    {kTagFloat, "3 bytes", "3F 80 00"},
    {kTagFloat, "8 bytes", "3F F0 00 00 00 00 00 00"},
    {kTagDouble, "4 bytes", "3F 80 00 00"},
    {kTagDouble, "9 bytes", "3F F0 00 00 00 00 00 00 00"},
};

TEST(Message, InvalidValueContents) {
  for (const ValueCase& c : kInvalidValueCases) {
    SCOPED_TRACE(std::string(c.text) + " " + c.contents);
    EXPECT_EQ(ValueText(c.type, FromHex(c.contents)), std::nullopt);
    // Empty contents never fit these types: a malformed variable, written
    // without contents, reads as malformed again.
    EXPECT_EQ(ValueText(c.type, ""), std::nullopt);
  }
}

TEST(Message, InvalidValueText) {
  const std::pair<uint8_t, const char*> kInvalid[] = {
      {kTagInteger, ""},
      {kTagInteger, "-"},
      {kTagInteger, "abc"},
      {kTagInteger, "1.5"},
      {kTagInteger, " 1"},
      {kTagInteger, "1 "},
      {kTagInteger, "2147483648"},
      {kTagInteger, "-2147483649"},
      {kTagInteger, "99999999999999999999"},
      {kTagCounter32, "-1"},
      {kTagCounter32, "4294967296"},
      {kTagCounter64, "18446744073709551616"},
      {kTagOid, "1"},
      {kTagOid, ".1.3"},
      {kTagIpAddress, "1.2.3"},
      {kTagIpAddress, "256.0.0.1"},
      {kTagNull, "x"},
  };
  for (const auto& [type, text] : kInvalid) {
    SCOPED_TRACE(text);
    EXPECT_EQ(EncodeValue(type, text), std::nullopt);
  }
  EXPECT_EQ(EncodeValue(kTagFloat, "one"), std::nullopt);
  EXPECT_EQ(EncodeValue(kTagDouble, " 1"), std::nullopt);
}

TEST(Message, EncodeRefusesWhatItCannotWrite) {
  SnmpMessage message;
  message.pdu = 0xA4;  // Trap: another shape
  EXPECT_EQ(EncodeMessage(message), std::nullopt);
  message.pdu = kTagGetRequest;
  message.vars = {{"1.3.6.x", kTagNull, ""}};
  EXPECT_EQ(EncodeMessage(message), std::nullopt);
  message.vars = {{"1.3.6.1", kTagInteger, "ten"}};
  EXPECT_EQ(EncodeMessage(message), std::nullopt);
}

TEST(Message, DecodeRefusesMalformedMessages) {
  struct Case {
    const char* why;
    Parts parts;
  };
  std::vector<Case> cases;
  auto add = [&](const char* why, auto spoil) {
    Parts parts;
    spoil(parts);
    cases.push_back({why, parts});
  };
  add("Trap PDU", [](Parts& p) { p.pdu = 0xA4; });
  add("PDU not context-tagged", [](Parts& p) { p.pdu = kTagSequence; });
  add("no version", [](Parts& p) { p.version.clear(); });
  add("version without contents",
      [](Parts& p) { p.version = FromHex("02 00"); });
  add("version in 9 bytes", [](Parts& p) {
    p.version = FromHex("02 09 00 00 00 00 00 00 00 00 00");
  });
  add("version 2^32, which must not wrap to 0",
      [](Parts& p) { p.version = FromHex("02 05 01 00 00 00 00"); });
  add("indefinite length", [](Parts& p) {
    p.list = FromHex("30 80") + StatusVarBind() + FromHex("00 00");
  });
  add("version as OCTET STRING",
      [](Parts& p) { p.version = Tlv(kTagOctetString, "0"); });
  add("community as INTEGER", [](Parts& p) { p.community = Int(7); });
  add("request-id above 32 bits",
      [](Parts& p) { p.request_id = Int(2147483648LL); });
  add("request-id without contents",
      [](Parts& p) { p.request_id = FromHex("02 00"); });
  add("error-status above 32 bits",
      [](Parts& p) { p.error_status = Int(-2147483649LL); });
  add("no error-index", [](Parts& p) { p.error_index.clear(); });
  add("list item not a SEQUENCE", [](Parts& p) { p.list = Int(1); });
  add("name not an OID", [](Parts& p) {
    p.list = Tlv(kTagSequence, Tlv(kTagOctetString, "1.3") + Int(1));
  });
  add("VarBind without value", [](Parts& p) {
    p.list = Tlv(kTagSequence, Tlv(kTagOid, FromHex("2B 06")));
  });
  add("VarBind with two values", [](Parts& p) {
    p.list =
        Tlv(kTagSequence, Tlv(kTagOid, FromHex("2B 06")) + Int(1) + Int(2));
  });
  add("byte after the value in a further VarBind", [](Parts& p) {
    p.list += Tlv(kTagSequence,
                  Tlv(kTagOid, FromHex("2B 06")) + Int(1) + FromHex("00"));
  });
  add("further VarBind with a name cut short", [](Parts& p) {
    p.list += Tlv(kTagSequence, Tlv(kTagOid, FromHex("2B 86")) + Int(1));
  });
  add("element after the VarBinds", [](Parts& p) { p.list += Int(1); });
  add("INTEGER value above 32 bits",
      [](Parts& p) { p.list = StatusVarBind(4294967296LL); });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(DecodeMessage(c.parts.Bytes()), std::nullopt);
  }
}

// kGoodResponse as an agent that pads every field sends it: 4-byte long-form
// lengths, fixed-size INTEGERs, a name with a padded sub-identifier, and
// bytes after the list, after the PDU and after the message.
const char kPaddedResponse[] =
    "30 84 00 00 00 43"                        // Message
    " 02 04 00 00 00 00"                       //   version 0
    " 04 81 06 70 75 62 6C 69 63"              //   community "public"
    " A2 84 00 00 00 2D"                       //   GetResponse-PDU
    " 02 04 00 00 00 01"                       //     request-id 1
    " 02 02 00 00 02 03 00 00 00"              //     error-status, error-index
    " 30 82 00 17"                             //     variable-bindings
    " 30 84 00 00 00 11"                       //       VarBind
    " 06 0B 2B 06 01 02 01 02 02 01 08 80 01"  //       1.3.6.1.2.1.2.2.1.8.1
    " 02 02 00 01"                             //         INTEGER 1
    " 02 01 00"                                //     after the list
    " 00"                                      //   after the PDU
    " FF FF";                                  // after the message

TEST(Message, PaddedResponseMeansTheSame) {
  const std::optional<SnmpMessage> good =
      DecodeResponse(FromHex(kGoodResponse));
  ASSERT_TRUE(good);
  EXPECT_EQ(DecodeResponse(FromHex(kPaddedResponse)), good);
}

TEST(Message, DecodeIgnoresBytesAfterMessagePduAndList) {
  const std::optional<SnmpMessage> good = DecodeResponse(Parts().Bytes());
  ASSERT_TRUE(good);
  // Whole elements, and bytes that are no element at all.
  for (const std::string& junk :
       {Int(0), FromHex("FF"), FromHex("02 05 01"), FromHex("30 80")}) {
    SCOPED_TRACE(ToHex(junk));
    Parts after_message, after_pdu, after_list;
    after_message.after_message = junk;
    after_pdu.after_pdu = junk;
    after_list.after_list = junk;
    EXPECT_EQ(DecodeResponse(after_message.Bytes()), good);
    EXPECT_EQ(DecodeResponse(after_pdu.Bytes()), good);
    EXPECT_EQ(DecodeResponse(after_list.Bytes()), good);
  }
}

// A value that does not fit its type refuses the message as the first
// variable, which answers are judged by; as a further variable it is kept,
// marked malformed, and survives being written and read again.
TEST(Message, MalformedValueRefusesOnlyAsFirstVariable) {
  for (const ValueCase& c : kInvalidValueCases) {
    SCOPED_TRACE(std::string(c.text) + " " + c.contents);
    const std::string bad = Tlv(
        kTagSequence, Tlv(kTagOid, FromHex("2B 06 01 02 01 02 02 01 08 02")) +
                          Tlv(c.type, FromHex(c.contents)));
    Parts first, further;
    first.list = bad + StatusVarBind();
    further.list = StatusVarBind() + bad;
    EXPECT_EQ(DecodeResponse(first.Bytes()), std::nullopt);

    const std::optional<SnmpMessage> message = DecodeResponse(further.Bytes());
    ASSERT_TRUE(message);
    ASSERT_EQ(message->vars.size(), 2u);
    EXPECT_EQ(message->vars[0], (VarBind{kIfOperStatus1, kTagInteger, "1"}));
    EXPECT_EQ(message->vars[1], (VarBind{"1.3.6.1.2.1.2.2.1.8.2", c.type, "",
                                         /*malformed=*/true}));
    const std::optional<std::string> again = EncodeMessage(*message);
    ASSERT_TRUE(again);
    EXPECT_EQ(DecodeResponse(*again), message);
  }
}

// The numbers net-snmp wraps in an Opaque are read as snmpget prints them
// (opaque_number.h), survive being written and read again, and, malformed,
// refuse an answer as its first variable and are kept as a further one.
TEST(Message, OpaqueNumbersAsFirstAndFurtherVariables) {
  const std::string name = FromHex("2B 06 01 02 01 02 02 01 08 02");
  auto opaque = [&](const char* contents) {
    return Tlv(kTagSequence,
               Tlv(kTagOid, name) + Tlv(kTagOpaque, FromHex(contents)));
  };
  const std::string kFurther = "1.3.6.1.2.1.2.2.1.8.2";
  struct Case {
    const char* contents;
    VarBind var;  // as a further variable
  };
  const Case kCases[] = {
      {"9F 78 04 3F 80 00 00",
       {kFurther, kTagOpaque, "1.000000", false, kOpaqueFloat}},
      {"9F 7A 01 FB", {kFurther, kTagOpaque, "-5", false, kOpaqueInt64}},
      {"9F 78 03 3F 80 00", {kFurther, kTagOpaque, "", true, kOpaqueFloat}},
      {"9F 7B 00", {kFurther, kTagOpaque, "", true, kOpaqueUInt64}},
      {"01 02", {kFurther, kTagOpaque, "", false, 0}},  // no number
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.contents);
    Parts first, further;
    first.list = opaque(c.contents);
    further.list = StatusVarBind() + opaque(c.contents);
    const std::optional<SnmpMessage> as_first = DecodeResponse(first.Bytes());
    if (c.var.malformed) {
      EXPECT_EQ(as_first, std::nullopt);
    } else {
      ASSERT_TRUE(as_first);
      EXPECT_EQ(as_first->vars[0].value, c.var.value);
    }
    const std::optional<SnmpMessage> message = DecodeResponse(further.Bytes());
    ASSERT_TRUE(message);
    ASSERT_EQ(message->vars.size(), 2u);
    EXPECT_EQ(message->vars[1], c.var);
    const std::optional<std::string> again = EncodeMessage(*message);
    ASSERT_TRUE(again);
    EXPECT_EQ(DecodeResponse(*again), message);
  }
}

// As snmpget does, whatever the number of variables: 200 after the one
// asked (an agent that appends its table), and none at all.
TEST(Message, DecodeTakesAnyNumberOfVariablesAndEmptyList) {
  Parts parts;
  parts.list.clear();
  EXPECT_TRUE(DecodeResponse(parts.Bytes()));
  for (size_t i = 0; i <= 200; ++i) parts.list += StatusVarBind(i == 0 ? 1 : 2);
  const std::optional<SnmpMessage> response = DecodeResponse(parts.Bytes());
  ASSERT_TRUE(response);
  ASSERT_EQ(response->vars.size(), 201u);
  EXPECT_EQ(response->vars[0], (VarBind{kIfOperStatus1, kTagInteger, "1"}));
}

TEST(Message, ResponseAndRequestKinds) {
  Parts v2c;
  v2c.version = Int(1);
  EXPECT_TRUE(DecodeMessage(v2c.Bytes()));
  EXPECT_EQ(DecodeResponse(v2c.Bytes()), std::nullopt);
  EXPECT_EQ(DecodeRequest(v2c.Bytes()), std::nullopt);

  for (uint8_t pdu :
       {kTagGetRequest, kTagGetNextRequest, kTagGetResponse, kTagSetRequest}) {
    SCOPED_TRACE(static_cast<int>(pdu));
    Parts parts;
    parts.pdu = pdu;
    EXPECT_EQ(DecodeResponse(parts.Bytes()).has_value(),
              pdu == kTagGetResponse);
    EXPECT_EQ(DecodeRequest(parts.Bytes()).has_value(),
              pdu == kTagGetRequest || pdu == kTagSetRequest);
  }
}

TEST(Message, EveryPrefixOfAResponseIsRefused) {
  const std::string good = FromHex(kGoodResponse);
  for (size_t length = 0; length < good.size(); ++length) {
    SCOPED_TRACE(length);
    EXPECT_EQ(DecodeMessage(good.substr(0, length)), std::nullopt);
  }
}

// Each flipped byte must give a clean result: a refusal or a message whose
// values are read within the bytes (checked by the sanitizers when enabled).
TEST(Message, FlippedBytesNeverCrash) {
  const std::string good = FromHex(kGoodResponse);
  int accepted = 0;
  for (size_t i = 0; i < good.size(); ++i) {
    for (int mask = 1; mask < 256; ++mask) {
      std::string bad = good;
      bad[i] = static_cast<char>(bad[i] ^ mask);
      if (const std::optional<SnmpMessage> m = DecodeMessage(bad)) {
        ++accepted;
        EXPECT_LE(m->vars.size(), 1u);
      }
    }
  }
  // Changes to the community, numbers or value bytes still decode.
  EXPECT_GT(accepted, 0);
}

TEST(Message, ResponseToMirrorsTheRequest) {
  SnmpMessage get;
  get.community = "pub";
  get.request_id = 9;
  get.vars = {{kIfOperStatus1, kTagNull, ""}};
  const SnmpMessage answer = ResponseTo(get);
  EXPECT_EQ(answer.pdu, kTagGetResponse);
  EXPECT_EQ(answer.community, "pub");
  EXPECT_EQ(answer.request_id, 9);
  EXPECT_EQ(answer.vars, get.vars);
}

}  // namespace

namespace {

// SNMPv2c: version 1, the exception values and the Report PDU.
TEST(Message, V2cResponsesWithExceptions) {
  for (uint8_t type :
       {kTagNoSuchObject, kTagNoSuchInstance, kTagEndOfMibView}) {
    SCOPED_TRACE(static_cast<int>(type));
    EXPECT_TRUE(IsException(type));
    Parts parts;
    parts.version = Int(kVersion2c);
    parts.list = Tlv(
        kTagSequence,
        Tlv(kTagOid, FromHex("2B 06 01 02 01 02 02 01 08 07")) + Tlv(type, ""));
    const std::optional<SnmpMessage> answer =
        DecodeResponse(parts.Bytes(), kVersion2c);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->version, kVersion2c);
    EXPECT_EQ(answer->vars,
              (std::vector<VarBind>{{"1.3.6.1.2.1.2.2.1.8.7", type, ""}}));
    EXPECT_EQ(EncodeMessage(*answer), parts.Bytes());
    // An SNMPv1 manager takes no v2c answer.
    EXPECT_EQ(DecodeResponse(parts.Bytes()), std::nullopt);
  }
  EXPECT_FALSE(IsException(kTagNull));
  EXPECT_FALSE(IsException(kTagInteger));
  Parts v1;
  EXPECT_EQ(DecodeResponse(v1.Bytes(), kVersion2c), std::nullopt);
}

TEST(Message, ReportPduDecodesAndEncodes) {
  Parts report;
  report.version = Int(kVersion2c);
  report.pdu = kTagReport;
  const std::optional<SnmpMessage> message = DecodeMessage(report.Bytes());
  ASSERT_TRUE(message);
  EXPECT_EQ(message->pdu, kTagReport);
  EXPECT_EQ(EncodeMessage(*message), report.Bytes());
  EXPECT_EQ(DecodeResponse(report.Bytes(), kVersion2c), std::nullopt);
  // The PDU alone, as a ScopedPDU holds it.
  const std::string pdu = EncodePdu(*message).value();
  EXPECT_EQ(static_cast<uint8_t>(pdu[0]), kTagReport);
  EXPECT_NE(report.Bytes().find(pdu), std::string::npos);
}

TEST(Message, HeaderReadsNoVariable) {
  Parts parts;
  parts.community = Tlv(kTagOctetString, "secret");
  parts.request_id = Int(77);
  parts.error_status = Int(2);
  parts.error_index = Int(1);
  // A first variable whose name DecodeOid refuses: the header is still read.
  parts.list = Tlv(kTagSequence, Tlv(kTagOid, FromHex("2B 86")) + Int(1));
  const std::string bytes = parts.Bytes();  // the header's views point here
  const std::optional<MessageHeader> header = DecodeHeader(bytes);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->version, kVersion1);
  EXPECT_EQ(header->community, "secret");
  EXPECT_EQ(header->pdu.pdu, kTagGetResponse);
  EXPECT_EQ(header->pdu.request_id, 77);
  EXPECT_EQ(header->pdu.error_status, 2);
  EXPECT_EQ(header->pdu.error_index, 1);
  EXPECT_EQ(header->pdu.var_binds, parts.list);
  EXPECT_EQ(DecodeFirstVarBind(header->pdu.var_binds), std::nullopt);
  EXPECT_EQ(DecodeMessage(bytes), std::nullopt);
}

TEST(Message, FirstVarBindDecodedOthersCounted) {
  const std::string bad_name =
      Tlv(kTagSequence, Tlv(kTagOid, FromHex("2B 86")) + Int(1));
  struct Case {
    const char* what;
    std::string list;
    std::optional<size_t> count;  // nullopt: refused
  };
  std::string many = StatusVarBind(2);
  for (size_t i = 0; i < 200; ++i) many += StatusVarBind(2);
  // As many of the smallest variables (name 1.3, value NULL) as the largest
  // datagram holds after the first.
  std::string flood = StatusVarBind(2);
  const std::string smallest =
      Tlv(kTagSequence, Tlv(kTagOid, "+") + Tlv(kTagNull, ""));
  const size_t flood_count = (65507 - 100) / smallest.size();
  for (size_t i = 0; i < flood_count; ++i) flood += smallest;
  const Case kCases[] = {
      {"empty", "", 0},
      {"one", StatusVarBind(2), 1},
      {"200 after the first", many, 201},
      {"a datagram full of variables", flood, flood_count + 1},
      // A further name is not decoded: counted, where DecodeMessage refuses.
      {"further name cut short", StatusVarBind(2) + bad_name, 2},
      {"further not a SEQUENCE", StatusVarBind(2) + Int(1), std::nullopt},
      {"further without value",
       StatusVarBind(2) + Tlv(kTagSequence, Tlv(kTagOid, "+")), std::nullopt},
      {"further name not an OID",
       StatusVarBind(2) + Tlv(kTagSequence, Int(1) + Int(1)), std::nullopt},
      {"further with two values",
       StatusVarBind(2) +
           Tlv(kTagSequence, Tlv(kTagOid, "+") + Int(1) + Int(1)),
       std::nullopt},
      {"first name cut short", bad_name + StatusVarBind(2), std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::optional<FirstVarBind> got = DecodeFirstVarBind(c.list);
    ASSERT_EQ(got.has_value(), c.count.has_value());
    if (!got) continue;
    EXPECT_EQ(got->count, *c.count);
    if (*c.count == 0) {
      EXPECT_EQ(got->first, std::nullopt);
    } else {
      EXPECT_EQ(got->first, (VarBind{kIfOperStatus1, kTagInteger, "2"}));
    }
  }
}

// Whatever the full decoder takes, the cheap path takes with the same
// header and first variable; whatever the cheap path refuses, so does the
// full decoder. Checked on every prefix and every flipped byte of an answer.
TEST(Message, HeaderFirstPathAgreesWithFullDecode) {
  Parts parts;
  parts.list = StatusVarBind(1) + StatusVarBind(2);
  const std::string good = parts.Bytes();
  std::vector<std::string> inputs;
  for (size_t length = 0; length <= good.size(); ++length) {
    inputs.push_back(good.substr(0, length));
  }
  for (size_t i = 0; i < good.size(); ++i) {
    for (int mask : {0x01, 0x02, 0x10, 0x80, 0xFF}) {
      std::string bad = good;
      bad[i] = static_cast<char>(bad[i] ^ mask);
      inputs.push_back(bad);
    }
  }
  for (const std::string& bytes : inputs) {
    SCOPED_TRACE(ToHex(bytes));
    const std::optional<SnmpMessage> full = DecodeMessage(bytes);
    const std::optional<MessageHeader> header = DecodeHeader(bytes);
    const std::optional<FirstVarBind> first =
        header ? DecodeFirstVarBind(header->pdu.var_binds) : std::nullopt;
    if (!first) {
      EXPECT_EQ(full, std::nullopt);
      continue;
    }
    if (!full) continue;
    EXPECT_EQ(header->version, full->version);
    EXPECT_EQ(header->community, full->community);
    EXPECT_EQ(header->pdu.pdu, full->pdu);
    EXPECT_EQ(header->pdu.request_id, full->request_id);
    EXPECT_EQ(header->pdu.error_status, full->error_status);
    EXPECT_EQ(header->pdu.error_index, full->error_index);
    EXPECT_EQ(first->count, full->vars.size());
    if (!full->vars.empty()) {
      EXPECT_EQ(first->first, full->vars[0]);
    }
  }
}

}  // namespace
