// SPDX-License-Identifier: Apache-2.0
#include "codec/ber.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "testing/hex.h"

namespace {

// Each row is used both ways: encode the value, decode the bytes.
struct SignedCase {
  int64_t value;
  const char* contents;
};
const SignedCase kSignedCases[] = {
    {0, "00"},
    {1, "01"},
    {127, "7F"},
    {128, "00 80"},  // top bit set: a 00 byte keeps it positive
    {256, "01 00"},
    {-1, "FF"},
    {-128, "80"},
    {-129, "FF 7F"},
    {-256, "FF 00"},
    {2147483647, "7F FF FF FF"},
    {-2147483648LL, "80 00 00 00"},
};

TEST(Ber, SignedIntegers) {
  for (const SignedCase& c : kSignedCases) {
    SCOPED_TRACE(c.contents);
    EXPECT_EQ(ToHex(SignedContents(c.value)), c.contents);
    EXPECT_EQ(DecodeInt32(FromHex(c.contents)), c.value);
  }
}

// Longer forms agents send: each reads as the value it holds.
const SignedCase kPaddedSignedCases[] = {
    {1, "00 01"},
    {1, "00 00 00 01"},              // fixed 4-byte field
    {1, "00 00 00 00 00 00 00 01"},  // 8 bytes: the most read
    {0, "00 00 00 00"},
    {127, "00 7F"},
    {-1, "FF FF FF FF FF"},  // 5 bytes, an extra sign byte
    {-128, "FF 80"},         // as pyasn1 0.4 writes the four below
    {-32768, "FF 80 00"},
    {-8388608, "FF 80 00 00"},
    {-2147483648LL, "FF 80 00 00 00"},
    {2147483647, "00 7F FF FF FF"},
    {-128, "FF FF FF FF FF FF FF 80"},
};

TEST(Ber, PaddedSignedIntegers) {
  for (const SignedCase& c : kPaddedSignedCases) {
    SCOPED_TRACE(c.contents);
    EXPECT_EQ(DecodeInt32(FromHex(c.contents)), c.value);
    // Written, the value takes the shortest form again.
    EXPECT_LT(SignedContents(c.value).size(), FromHex(c.contents).size());
  }
}

TEST(Ber, InvalidSignedIntegers) {
  const char* const kInvalid[] = {
      "",                            // no contents
      "00 00 00 00 00 00 00 00 01",  // 9 bytes: more than are read
      "00 80 00 00 00",              // 2147483648: above 32 bits
      "FF 7F FF FF FF",              // -2147483649: below 32 bits
      "01 00 00 00 00",              // 2^32, which must not wrap to 0
      "7F FF FF FF FF FF FF FF",     // the largest 8 bytes hold
      "80 00 00 00 00 00 00 00",     // the smallest
  };
  for (const char* contents : kInvalid) {
    SCOPED_TRACE(contents);
    EXPECT_EQ(DecodeInt32(FromHex(contents)), std::nullopt);
  }
}

// An Int64 reads up to 8 bytes, or 9 whose first is a 00 pad (as net-snmp
// reads it), and refuses whatever lies beyond 64 bits signed.
TEST(Ber, SignedIntegersOf64Bits) {
  const std::pair<const char*, int64_t> kValid[] = {
      {"01", 1},
      {"FF", -1},
      {"7F FF FF FF FF FF FF FF", std::numeric_limits<int64_t>::max()},
      {"80 00 00 00 00 00 00 00", std::numeric_limits<int64_t>::min()},
      {"00 00 00 00 00 00 00 00 01", 1},
      {"00 7F FF FF FF FF FF FF FF", std::numeric_limits<int64_t>::max()},
  };
  for (const auto& [contents, value] : kValid) {
    SCOPED_TRACE(contents);
    EXPECT_EQ(DecodeInt64(FromHex(contents)), value);
  }
  for (const char* contents : {
           "",
           "00 80 00 00 00 00 00 00 00",     // 2^63
           "FF FF FF FF FF FF FF FF FF",     // -1, but 9 bytes without a 00
           "00 00 00 00 00 00 00 00 00 01",  // 10 bytes
       }) {
    SCOPED_TRACE(contents);
    EXPECT_EQ(DecodeInt64(FromHex(contents)), std::nullopt);
  }
}

struct UnsignedCase {
  uint64_t value;
  const char* contents;
};
const UnsignedCase kUnsignedCases[] = {
    {0, "00"},
    {127, "7F"},
    {128, "00 80"},
    {65535, "00 FF FF"},
    {4294967295u, "00 FF FF FF FF"},
    {std::numeric_limits<uint64_t>::max(), "00 FF FF FF FF FF FF FF FF"},
};

TEST(Ber, UnsignedIntegers) {
  for (const UnsignedCase& c : kUnsignedCases) {
    SCOPED_TRACE(c.contents);
    EXPECT_EQ(ToHex(UnsignedContents(c.value)), c.contents);
    EXPECT_EQ(DecodeUnsigned(FromHex(c.contents),
                             std::numeric_limits<uint64_t>::max()),
              c.value);
  }
}

// Longer forms, and numbers whose top bit is set without a 00 before it:
// each reads as the number it is.
const UnsignedCase kPaddedUnsignedCases[] = {
    {5, "00 00 05"},
    {5, "00 00 00 00 00 00 00 00 05"},  // 9 bytes: the most read
    {128, "80"},
    {255, "FF"},
    {2147483648u, "80 00 00 00"},
    {4294967295u, "FF FF FF FF"},
    {std::numeric_limits<uint64_t>::max(), "FF FF FF FF FF FF FF FF"},
};

TEST(Ber, PaddedUnsignedIntegers) {
  for (const UnsignedCase& c : kPaddedUnsignedCases) {
    SCOPED_TRACE(c.contents);
    EXPECT_EQ(DecodeUnsigned(FromHex(c.contents),
                             std::numeric_limits<uint64_t>::max()),
              c.value);
  }
}

TEST(Ber, InvalidUnsignedIntegers) {
  struct Case {
    const char* contents;
    uint64_t max;
  };
  const Case kInvalid[] = {
      {"", 255},
      {"01 00", 255},                   // above the maximum
      {"01 00 00 00 00", 4294967295u},  // 2^32, which must not wrap to 0
      {"FF FF FF FF FF", 4294967295u},  // nor be cut to 32 bits
      {"01 00 00 00 00 00 00 00 00", std::numeric_limits<uint64_t>::max()},
      {"00 00 00 00 00 00 00 00 00 05",  // 10 bytes: more than are read
       std::numeric_limits<uint64_t>::max()},
  };
  for (const Case& c : kInvalid) {
    SCOPED_TRACE(c.contents);
    EXPECT_EQ(DecodeUnsigned(FromHex(c.contents), c.max), std::nullopt);
  }
}

struct OidCase {
  const char* text;
  const char* contents;
};
const OidCase kOidCases[] = {
    {"0.0", "00"},
    {"1.3.6.1.2.1.2.2.1.8.1", "2B 06 01 02 01 02 02 01 08 01"},
    {"1.3.6.1.4.1.2156.1.19.1.2.6.0", "2B 06 01 04 01 90 6C 01 13 01 02 06 00"},
    {"1.39.128", "4F 81 00"},
    {"2.999.3", "88 37 03"},  // first arc 2: 80 + 999 in one sub-identifier
    {"1.2.4294967295", "2A 8F FF FF FF 7F"},
    {"2.4294967215", "8F FF FF FF 7F"},  // largest first sub-identifier
};

TEST(Ber, ObjectIdentifiers) {
  for (const OidCase& c : kOidCases) {
    SCOPED_TRACE(c.text);
    const std::optional<std::vector<uint32_t>> arcs = ParseOidText(c.text);
    ASSERT_TRUE(arcs);
    EXPECT_EQ(OidText(*arcs), c.text);
    const std::optional<std::string> contents = OidContents(*arcs);
    ASSERT_TRUE(contents);
    EXPECT_EQ(ToHex(*contents), c.contents);
    EXPECT_EQ(DecodeOid(FromHex(c.contents)), arcs);
  }
}

// Sub-identifiers padded with leading 80 groups read as the arcs they hold.
const OidCase kPaddedOidCases[] = {
    {"1.3.6.1", "2B 06 80 01"},
    {"1.3.6.1", "80 2B 06 01"},  // the first sub-identifier too
    {"1.3.6.1", "80 80 2B 80 80 06 01"},
    {"1.3.1", "2B 80 80 80 80 80 80 01"},  // more groups than 32 bits need
    {"1.2.4294967295", "2A 80 8F FF FF FF 7F"},
};

TEST(Ber, PaddedObjectIdentifiers) {
  for (const OidCase& c : kPaddedOidCases) {
    SCOPED_TRACE(c.contents);
    const std::optional<std::vector<uint32_t>> arcs =
        DecodeOid(FromHex(c.contents));
    ASSERT_TRUE(arcs);
    EXPECT_EQ(OidText(*arcs), c.text);
  }
}

TEST(Ber, InvalidObjectIdentifierContents) {
  const char* const kInvalid[] = {
      "",       // no sub-identifier
      "2B 86",  // ends inside a sub-identifier
      "2B 80",  // ends inside its padding
      "80",
      "2B 90 80 80 80 00",     // 2^32: above 32 bits
      "2B 80 90 80 80 80 00",  // padding does not hide it
      "90 80 80 80 00",        // the same in the first sub-identifier
  };
  for (const char* contents : kInvalid) {
    SCOPED_TRACE(contents);
    EXPECT_EQ(DecodeOid(FromHex(contents)), std::nullopt);
  }
  EXPECT_TRUE(DecodeOid(std::string(kMaxOidArcs - 1, '\x01')));
  EXPECT_EQ(DecodeOid(std::string(kMaxOidArcs, '\x01')), std::nullopt);
}

TEST(Ber, InvalidObjectIdentifierArcs) {
  const std::vector<std::vector<uint32_t>> kInvalid = {
      {},
      {1},               // one arc
      {3, 1},            // first arc above 2
      {1, 40},           // second arc above 39 under 1
      {2, 4294967216u},  // 80 + second arc above 32 bits
      std::vector<uint32_t>(kMaxOidArcs + 1, 1),
  };
  for (const std::vector<uint32_t>& arcs : kInvalid) {
    SCOPED_TRACE(OidText(arcs));
    EXPECT_EQ(OidContents(arcs), std::nullopt);
  }
}

TEST(Ber, InvalidOidText) {
  const char* const kInvalid[] = {"",    ".1.3",          "1.3.", "1..3",
                                  "1.a", "1.-3",          "1.3 ", " 1.3",
                                  "1,3", "1.3.4294967296"};
  for (const char* text : kInvalid) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ParseOidText(text), std::nullopt);
  }
}

TEST(Ber, Lengths) {
  struct Case {
    size_t length;
    const char* header;  // tag and length bytes
  };
  const Case kCases[] = {
      {0, "04 00"},      {127, "04 7F"},       {128, "04 81 80"},
      {255, "04 81 FF"}, {256, "04 82 01 00"}, {65536, "04 83 01 00 00"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.header);
    const std::string contents(c.length, 'x');
    std::string element;
    AppendElement(&element, kTagOctetString, contents);
    EXPECT_EQ(element, FromHex(c.header) + contents);

    BerReader reader(element);
    uint8_t tag = 0;
    std::string_view read;
    ASSERT_TRUE(reader.ReadElement(&tag, &read));
    EXPECT_EQ(tag, kTagOctetString);
    EXPECT_EQ(read, contents);
    EXPECT_TRUE(reader.empty());
  }
}

TEST(Ber, ReaderAcceptsLongFormThatCouldBeShort) {
  const char* const kHeaders[] = {
      "04 81 02", "04 84 00 00 00 02",
      "04 88 00 00 00 00 00 00 00 02",  // 8 length bytes: the most read
  };
  for (const char* header : kHeaders) {
    SCOPED_TRACE(header);
    const std::string bytes = FromHex(header) + "ab" + FromHex("05 00");
    BerReader reader(bytes);
    std::string_view contents;
    ASSERT_TRUE(reader.ReadTagged(kTagOctetString, &contents));
    EXPECT_EQ(contents, "ab");
    ASSERT_TRUE(reader.ReadTagged(kTagNull, &contents));
    EXPECT_TRUE(reader.empty());
  }
}

TEST(Ber, ReaderRefusesBadHeadersAndStaysPut) {
  const char* const kInvalid[] = {
      "",
      "04",                                   // no length
      "04 03 61 62",                          // shorter than its length
      "04 80 61 00 00",                       // indefinite length
      "04 81",                                // length byte missing
      "04 82 00",                             // length bytes cut
      "04 89 00 00 00 00 00 00 00 00 01 61",  // nine length bytes
      "04 FF",                                // reserved
      "1F 01 01 00",                          // tag of more than one byte
      "30 84 FF FF FF FF 00",                 // 4 GiB announced
      "30 88 FF FF FF FF FF FF FF FF 00",     // 2^64 - 1 announced
      "30 88 00 00 00 00 00 00 00 02 00",     // one byte short
  };
  for (const char* hex : kInvalid) {
    SCOPED_TRACE(hex);
    const std::string bytes = FromHex(hex);
    BerReader reader(bytes);
    uint8_t tag = 0x55;
    std::string_view contents = "untouched";
    EXPECT_FALSE(reader.ReadElement(&tag, &contents));
    EXPECT_EQ(tag, 0x55);
    EXPECT_EQ(contents, "untouched");
    EXPECT_EQ(reader.empty(), bytes.empty());
  }
}

TEST(Ber, ReadTaggedRefusesOtherTagAndStaysPut) {
  const std::string bytes = FromHex("02 01 05");
  BerReader reader(bytes);
  std::string_view contents;
  EXPECT_FALSE(reader.ReadTagged(kTagOctetString, &contents));
  ASSERT_TRUE(reader.ReadTagged(kTagInteger, &contents));
  EXPECT_EQ(DecodeInt32(contents), 5);
}

}  // namespace
