// SPDX-License-Identifier: Apache-2.0
#include "codec/scoped_pdu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/ber.h"
#include "testing/hex.h"

namespace {

ScopedPdu GetOfIfOperStatus() {
  ScopedPdu scoped;
  scoped.context_engine_id = "engine-1";
  scoped.context_name = "ctx";
  scoped.pdu.version = kVersion3;
  scoped.pdu.request_id = 42;
  scoped.pdu.vars = {{"1.3.6.1.2.1.2.2.1.8.1", kTagNull, ""}};
  return scoped;
}

TEST(ScopedPdu, Bytes) {
  EXPECT_EQ(ToHex(EncodeScopedPdu(GetOfIfOperStatus()).value()),
            "30 2C 04 08 65 6E 67 69 6E 65 2D 31 04 03 63 74 78"
            " A0 1B 02 01 2A 02 01 00 02 01 00"
            " 30 10 30 0E 06 0A 2B 06 01 02 01 02 02 01 08 01 05 00");
}

TEST(ScopedPdu, RoundTripIgnoringPaddingAfterIt) {
  ScopedPdu answer = GetOfIfOperStatus();
  answer.pdu.pdu = kTagGetResponse;
  answer.pdu.vars = {{"1.3.6.1.2.1.2.2.1.8.1", kTagInteger, "1"},
                     {"1.3.6.1.2.1.2.2.1.8.2", kTagNoSuchInstance, ""}};
  const std::string bytes = EncodeScopedPdu(answer).value();
  // What a cipher leaves after the plaintext: padding of any bytes.
  for (const std::string& padding :
       {std::string(), std::string(7, '\0'), std::string("\x30\x80\xFF", 3)}) {
    SCOPED_TRACE(ToHex(padding));
    EXPECT_EQ(DecodeScopedPdu(bytes + padding), answer);
  }
  // The version and community of the PDU are not on the wire.
  ScopedPdu other = answer;
  other.pdu.version = kVersion1;
  other.pdu.community = "ignored";
  EXPECT_EQ(EncodeScopedPdu(other), bytes);
}

TEST(ScopedPdu, HeaderLeavesVariablesUndecoded) {
  const std::string bad_first =
      "\x30\x07\x06\x02\x2B\x86\x02\x01\x01";  // name cut inside an arc
  const std::string pdu = FromHex("A2 14 02 01 07 02 01 00 02 01 00 30") +
                          std::string(1, static_cast<char>(bad_first.size())) +
                          bad_first;
  std::string contents = FromHex("04 01 45 04 00") + pdu;
  std::string bytes;
  AppendElement(&bytes, kTagSequence, contents);
  const std::optional<ScopedPduHeader> header = DecodeScopedPduHeader(bytes);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->context_engine_id, "E");
  EXPECT_EQ(header->context_name, "");
  EXPECT_EQ(header->pdu.pdu, kTagGetResponse);
  EXPECT_EQ(header->pdu.request_id, 7);
  EXPECT_EQ(header->pdu.var_binds, bad_first);
  EXPECT_EQ(DecodeScopedPdu(bytes), std::nullopt);
}

TEST(ScopedPdu, Refusals) {
  ScopedPdu wide = GetOfIfOperStatus();
  wide.context_engine_id = std::string(32, 'e');
  wide.context_name = std::string(32, 'n');
  const std::string widest = EncodeScopedPdu(wide).value();
  EXPECT_TRUE(DecodeScopedPdu(widest));
  for (auto spoil : {+[](ScopedPdu& s) { s.context_engine_id += "e"; },
                     +[](ScopedPdu& s) { s.context_name += "n"; },
                     +[](ScopedPdu& s) { s.pdu.pdu = 0xA4; }}) {
    ScopedPdu bad = wide;
    spoil(bad);
    EXPECT_EQ(EncodeScopedPdu(bad), std::nullopt);
  }
  const char* const kBad[] = {
      "",
      "04 00",                                               // not a SEQUENCE
      "30 00",                                               // empty
      "30 04 04 00 04 00",                                   // no PDU
      "30 06 04 00 02 00 A0 00",                             // name as INTEGER
      "30 0A 04 00 04 00 A4 04 02 01 01 30 00",              // Trap PDU
      "30 0E 04 00 04 00 A0 0A 02 01 01 02 01 00 02 01 00",  // no list
      "30 0F 04 21",                                         // cut short
  };
  for (const char* hex : kBad) {
    SCOPED_TRACE(hex);
    EXPECT_EQ(DecodeScopedPduHeader(FromHex(hex)), std::nullopt);
  }
  const std::string full = EncodeScopedPdu(GetOfIfOperStatus()).value();
  for (size_t length = 0; length < full.size(); ++length) {
    EXPECT_EQ(DecodeScopedPdu(full.substr(0, length)), std::nullopt) << length;
  }
}

}  // namespace
