// SPDX-License-Identifier: Apache-2.0
#include "codec/opaque_number.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "codec/ber.h"
#include "testing/hex.h"

namespace {

struct TextCase {
  const char* contents;  // the Opaque's contents, in hex
  const char* text;      // what snmpget -Oqv printed for them
};

// Each row as net-snmp 5.9's snmpget printed it, answered by a scripted agent.
const TextCase kTextCases[] = {
    {"9F 78 04 3F 80 00 00", "1.000000"},
    {"9F 78 04 40 00 00 00", "2.000000"},
    {"9F 78 04 3F C0 00 00", "1.500000"},
    {"9F 78 04 BF 80 00 00", "-1.000000"},
    {"9F 78 04 3F 7F FF FE", "1.000000"},  // 0.9999999: six decimals
    {"9F 78 04 3F 80 00 01", "1.000000"},  // 1.0000001
    {"9F 78 04 33 D6 BF 95", "0.000000"},  // 1e-7
    {"9F 78 04 80 00 00 00", "-0.000000"},
    {"9F 78 04 3C 00 00 00", "0.007812"},  // 0.0078125: a tie, to even
    {"9F 78 04 3C C0 00 00", "0.023438"},  // 0.0234375
    {"9F 78 04 60 AD 78 EC", "100000002004087734272.000000"},  // 1e20
    {"9F 78 04 7F 7F FF FF",
     "340282346638528859811704183484516925440.000000"},  // the largest
    {"9F 78 04 7F C0 00 00", "nan"},
    {"9F 78 04 7F 80 00 00", "inf"},
    {"9F 78 04 FF 80 00 00", "-inf"},
    {"9F 79 08 3F F0 00 00 00 00 00 00", "1.000000"},
    {"9F 79 08 40 00 00 00 00 00 00 00", "2.000000"},
    {"9F 79 08 3F F8 00 00 00 00 00 00", "1.500000"},
    {"9F 79 08 3F EF FF FF CA 50 1A CB", "1.000000"},  // 0.9999999
    {"9F 79 08 40 FE 24 0C 9F CB 92 3A", "123456.789012"},
    // 1e300, whole: snmpget cuts its text at 127 characters.
    {"9F 79 08 7E 37 E4 3C 88 00 75 9C",
     "10000000000000000525047602552044202487044685811081591549158541155118"
     "02457988908195786371375080447864043704443832883878176942523235360430"
     "57564479218478670698284838720092657580373783023379478809005936895323"
     "49707999450811190389676408800746527427801424945792587888200568428381"
     "15669472196386865459400540160.000000"},
    {"9F 79 08 FF F8 00 00 00 00 00 00", "-nan"},
    {"9F 7A 01 01", "1"},
    {"9F 7A 01 02", "2"},
    {"9F 7A 01 FB", "-5"},
    {"9F 7A 02 00 01", "1"},
    {"9F 7A 08 80 00 00 00 00 00 00 00", "-9223372036854775808"},
    {"9F 7A 08 7F FF FF FF FF FF FF FF", "9223372036854775807"},
    {"9F 7A 09 00 00 00 00 00 00 00 00 01", "1"},  // a 00 pad
    {"9F 7B 01 01", "1"},
    {"9F 7B 01 02", "2"},
    {"9F 7B 01 FF", "255"},  // top bit set, no 00
    {"9F 7B 09 00 FF FF FF FF FF FF FF FF", "18446744073709551615"},
    {"9F 7B 08 80 00 00 00 00 00 00 01", "9223372036854775809"},
    {"9F 76 01 01", "1"},
    {"9F 76 01 02", "2"},
    {"9F 76 09 00 FF FF FF FF FF FF FF FF", "18446744073709551615"},
    // The length in long form, up to the bound snmpget keeps: the length's
    // bytes and the number's no more than 10.
    {"9F 7A 81 01 01", "1"},
    {"9F 7A 81 01 FB", "-5"},
    {"9F 7A 82 00 01 01", "1"},
    {"9F 7A 84 00 00 00 05 00 00 00 00 01", "1"},
    {"9F 7A 88 00 00 00 00 00 00 00 01 01", "1"},
    {"9F 7A 81 08 80 00 00 00 00 00 00 00", "-9223372036854775808"},
    {"9F 7B 81 01 01", "1"},
    {"9F 7B 81 08 FF FF FF FF FF FF FF FF", "18446744073709551615"},
    {"9F 76 81 01 01", "1"},
    {"9F 76 87 00 00 00 00 00 00 02 00 01", "1"},
};

TEST(OpaqueNumber, TextAsSnmpgetPrintsIt) {
  for (const TextCase& c : kTextCases) {
    SCOPED_TRACE(c.contents);
    const std::string contents = FromHex(c.contents);
    EXPECT_NE(OpaqueNumberType(contents), 0);
    EXPECT_EQ(OpaqueNumberText(contents), c.text);
  }
}

TEST(OpaqueNumber, TypeIsTheSecondTagByte) {
  EXPECT_EQ(OpaqueNumberType(FromHex("9F 78 04 3F 80 00 00")), kOpaqueFloat);
  EXPECT_EQ(OpaqueNumberType(FromHex("9F 79 00")), kOpaqueDouble);
  EXPECT_EQ(OpaqueNumberType(FromHex("9F 7A 00")), kOpaqueInt64);
  EXPECT_EQ(OpaqueNumberType(FromHex("9F 7B 00")), kOpaqueUInt64);
  EXPECT_EQ(OpaqueNumberType(FromHex("9F 76 00")), kOpaqueCounter64);
}

// Opaque contents that hold no number: snmpget shows their bytes in hex.
TEST(OpaqueNumber, OtherContentsHoldNoNumber) {
  for (const char* hex :
       {"", "01", "01 02", "02 01 01", "9F 78", "9F 7A", "9F 77 01 01",
        "9F 38 01", "BF 78 01 01", "1F 78 01 01", "9F 7C 01 01"}) {
    SCOPED_TRACE(hex);
    EXPECT_EQ(OpaqueNumberType(FromHex(hex)), 0);
  }
}

// Contents that start as a number and are not one. snmpget refuses the whole
// answer for these, except where a comment says what it reads instead.
TEST(OpaqueNumber, MalformedNumbersAreRefused) {
  for (const char* hex : {
           "9F 78 00",                                // a Float of no bytes
           "9F 78 03 3F 80 00",                       // of 3
           "9F 78 05 3F 80 00 00 00",                 // of 5
           "9F 78 08 3F F0 00 00 00 00 00 00",        // of 8
           "9F 79 04 3F 80 00 00",                    // a Double of 4
           "9F 79 09 3F F0 00 00 00 00 00 00 00",     // of 9
           "9F 78 05 3F 80 00 00",                    // length beyond contents
           "9F 78 04 3F 80 00 00 FF",                 // a byte after
           "9F 78 81 04 3F 80 00 00",                 // long-form length
           "9F 7A 09 FF FF FF FF FF FF FF FF FF",     // Int64, 9 bytes, no 00
           "9F 7B 0A 00 00 00 00 00 00 00 00 00 01",  // UInt64 in 10 bytes
           "9F 7B 09 01 00 00 00 00 00 00 00 01",     // above 64 bits
           "9F 7A 00",  // no contents: snmpget reads 0
           "9F 7B 00",  // the same
           "9F 76 00",  // the same
           // 2^63, beyond Int64: snmpget reads -9223372036854775808
           "9F 7A 09 00 80 00 00 00 00 00 00 00",
       }) {
    SCOPED_TRACE(hex);
    EXPECT_EQ(OpaqueNumberText(FromHex(hex)), std::nullopt);
  }
}

// Long-form lengths snmpget refuses: a Float's or Double's, and an Int64's,
// UInt64's or Counter64's beyond its bound of 10 bytes for the length and
// the number, in 9 length bytes, indefinite, beyond or short of the
// contents, or cut.
TEST(OpaqueNumber, LongFormLengthsBeyondWhatSnmpgetReadsAreRefused) {
  for (const char* hex : {
           "9F 79 81 08 3F F0 00 00 00 00 00 00",     // a Double's
           "9F 7A 81 09 00 00 00 00 00 00 00 00 01",  // 11 bytes
           "9F 7B 82 00 08 00 00 00 00 00 00 00 01",  // 11 bytes
           "9F 76 88 00 00 00 00 00 00 00 02 00 01",  // 11 bytes
           "9F 7A 89 00 00 00 00 00 00 00 00 01 01",  // 9 length bytes
           "9F 7A 80 01 01",                          // indefinite
           "9F 7A 81 02 01",                          // beyond the contents
           "9F 7A 81 01 01 00",                       // short of them
           "9F 7A 82 00",                             // cut
           "9F 7A 81 00",  // no contents: snmpget reads 0
       }) {
    SCOPED_TRACE(hex);
    EXPECT_EQ(OpaqueNumberText(FromHex(hex)), std::nullopt);
  }
}

// A Float or Double sent bare holds the same bytes as one in an Opaque.
TEST(OpaqueNumber, BareFloatsReadAsWrappedOnes) {
  for (const TextCase& c : kTextCases) {
    const std::string contents = FromHex(c.contents);
    const uint8_t type = OpaqueNumberType(contents);
    if (type != kTagFloat && type != kTagDouble) continue;
    SCOPED_TRACE(c.contents);
    const std::string number = contents.substr(3);
    EXPECT_EQ(FloatText(type, number), c.text);
    EXPECT_EQ(FloatText(type, number + '\0'), std::nullopt);
    EXPECT_EQ(FloatText(type, number.substr(1)), std::nullopt);
    const std::optional<std::string> again = FloatContents(type, c.text);
    ASSERT_TRUE(again);
    EXPECT_EQ(FloatText(type, *again), c.text);
  }
  EXPECT_EQ(FloatText(kTagFloat, ""), std::nullopt);
  EXPECT_EQ(FloatContents(kTagDouble, "1.0x"), std::nullopt);
}

TEST(OpaqueNumber, TextEncodesInTheShortestForm) {
  struct Case {
    uint8_t type;
    const char* text;
    const char* contents;
  };
  const Case kCases[] = {
      {kOpaqueFloat, "1.000000", "9F 78 04 3F 80 00 00"},
      {kOpaqueFloat, "1.5", "9F 78 04 3F C0 00 00"},
      {kOpaqueFloat, "-nan", "9F 78 04 FF C0 00 00"},
      {kOpaqueDouble, "2.000000", "9F 79 08 40 00 00 00 00 00 00 00"},
      {kOpaqueDouble, "inf", "9F 79 08 7F F0 00 00 00 00 00 00"},
      {kOpaqueDouble, ".5e1", "9F 79 08 40 14 00 00 00 00 00 00"},
      // Below the smallest Float: the nearest is a zero of that sign.
      {kOpaqueFloat, "-1e-50", "9F 78 04 80 00 00 00"},
      {kOpaqueInt64, "-5", "9F 7A 01 FB"},
      {kOpaqueInt64, "128", "9F 7A 02 00 80"},
      {kOpaqueUInt64, "18446744073709551615",
       "9F 7B 09 00 FF FF FF FF FF FF FF FF"},
      {kOpaqueCounter64, "0", "9F 76 01 00"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ToHex(OpaqueNumberContents(c.type, c.text).value_or("none")),
              c.contents);
  }
  EXPECT_EQ(ToHex(EmptyOpaqueNumber(kOpaqueInt64)), "9F 7A 00");
}

// What the decoder writes, the encoder reads back to the same text.
TEST(OpaqueNumber, TextRoundTrips) {
  for (const TextCase& c : kTextCases) {
    SCOPED_TRACE(c.contents);
    const std::string contents = FromHex(c.contents);
    const std::optional<std::string> again =
        OpaqueNumberContents(OpaqueNumberType(contents), c.text);
    ASSERT_TRUE(again);
    EXPECT_EQ(OpaqueNumberText(*again), c.text);
  }
}

TEST(OpaqueNumber, TextThatIsNoNumberOfTheType) {
  const std::pair<uint8_t, const char*> kInvalid[] = {
      {kOpaqueFloat, ""},
      {kOpaqueFloat, "abc"},
      {kOpaqueFloat, "NAN"},
      {kOpaqueFloat, "infinity"},
      {kOpaqueFloat, "1e39"},
      {kOpaqueFloat, " 1"},
      {kOpaqueDouble, "1e309"},
      {kOpaqueDouble, "1.0x"},
      {kOpaqueFloat, "-1e39"},
      {kOpaqueFloat, "+1.5"},
      {kOpaqueFloat, "1e"},
      {kOpaqueDouble, "0x1p3"},
      {kOpaqueDouble, "1\n"},
      {kOpaqueInt64, "1.5"},
      {kOpaqueInt64, "9223372036854775808"},
      {kOpaqueInt64, "+1"},
      {kOpaqueUInt64, "-1"},
      {kOpaqueUInt64, "18446744073709551616"},
      {kOpaqueCounter64, ""},
      {0x77, "1"},
      {kTagInteger, "1"},
  };
  for (const auto& [type, text] : kInvalid) {
    SCOPED_TRACE(text);
    EXPECT_EQ(OpaqueNumberContents(type, text), std::nullopt);
  }
}

}  // namespace
