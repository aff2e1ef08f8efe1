// SPDX-License-Identifier: Apache-2.0
#include "usm/privacy.h"

#include <gtest/gtest.h>

#include "testing/hex.h"
#include "usm/privacy.h"

namespace {

// FIPS 81's CBC example: key 0123456789abcdef, IV 1234567890abcdef. With
// boots 0 and a zero counter the salt is zero, so the pre-IV is the IV.
TEST(UsmPrivacy, DesCbcKnownAnswer) {
  const Secret key(FromHex("0123456789abcdef 1234567890abcdef"));
  const std::string plaintext = "Now is the time for all ";
  const auto encrypted = Encrypt(PrivProtocol::kDes, key, 0, 99, 0, plaintext);
  ASSERT_TRUE(encrypted);
  EXPECT_EQ(
      ToHex(encrypted->ciphertext),
      ToHex(FromHex("e5c7cdde872bf27c 43e934008c389c0f 683788499a7c05f6")));
  EXPECT_EQ(ToHex(encrypted->priv_params), ToHex(FromHex("00000000 00000000")));
}

// NIST SP 800-38A F.3.13 (CFB128-AES128): IV 000102...0f is boots
// 0x00010203, time 0x04050607 and salt 0x08090a0b0c0d0e0f.
TEST(UsmPrivacy, AesCfbKnownAnswer) {
  const Secret key(FromHex("2b7e151628aed2a6abf7158809cf4f3c"));
  const auto encrypted =
      Encrypt(PrivProtocol::kAes128, key, 0x00010203, 0x04050607,
              0x08090a0b0c0d0e0f, FromHex("6bc1bee22e409f96e93d7e117393172a"));
  ASSERT_TRUE(encrypted);
  EXPECT_EQ(ToHex(encrypted->ciphertext),
            ToHex(FromHex("3b3fd92eb72dad20333449f8e83cfb4a")));
  EXPECT_EQ(ToHex(encrypted->priv_params), ToHex(FromHex("08090a0b0c0d0e0f")));
}

TEST(UsmPrivacy, DesSaltIsBootsAndTheCounterAndThePlaintextIsPadded) {
  const Secret key(FromHex("0123456789abcdef 1234567890abcdef"));
  const auto encrypted = Encrypt(PrivProtocol::kDes, key, 0x01020304, 0,
                                 0xAAAABBBBCCCCDDDD, "12345678 9");
  ASSERT_TRUE(encrypted);
  EXPECT_EQ(ToHex(encrypted->priv_params), ToHex(FromHex("01020304 CCCCDDDD")));
  EXPECT_EQ(encrypted->ciphertext.size(), 16u);
  EXPECT_EQ(Decrypt(PrivProtocol::kDes, key, 0, 0, encrypted->priv_params,
                    encrypted->ciphertext),
            std::string("12345678 9\0\0\0\0\0\0", 16));
}

TEST(UsmPrivacy, RoundTripsEveryCipherAndLength) {
  const Secret key(std::string(32, '\x5a'));
  for (PrivProtocol protocol : {PrivProtocol::kDes, PrivProtocol::kAes128,
                                PrivProtocol::kAes192, PrivProtocol::kAes256}) {
    for (size_t length : {0, 1, 8, 15, 16, 17, 100}) {
      SCOPED_TRACE(testing::Message()
                   << PrivProtocolName(protocol) << " length " << length);
      const std::string plaintext(length, 'p');
      const auto encrypted = Encrypt(protocol, key, 7, 1234, 42, plaintext);
      ASSERT_TRUE(encrypted);
      if (length > 0) {
        EXPECT_NE(encrypted->ciphertext.substr(0, length), plaintext);
      }
      const auto decrypted =
          Decrypt(protocol, key, 7, 1234, encrypted->priv_params,
                  encrypted->ciphertext);
      ASSERT_TRUE(decrypted);
      EXPECT_EQ(decrypted->substr(0, length), plaintext);
      // AES's IV holds boots and time: others decrypt to something else.
      if (protocol != PrivProtocol::kDes && length > 0) {
        EXPECT_NE(Decrypt(protocol, key, 7, 1235, encrypted->priv_params,
                          encrypted->ciphertext),
                  decrypted);
      }
    }
  }
}

TEST(UsmPrivacy, KeyLengthDecidesTheAesVariant) {
  // Same first 16 bytes, different ciphers: different ciphertexts.
  const Secret key(std::string(32, '\x11'));
  const auto aes128 = Encrypt(PrivProtocol::kAes128, key, 1, 2, 3, "x");
  const auto aes256 = Encrypt(PrivProtocol::kAes256, key, 1, 2, 3, "x");
  ASSERT_TRUE(aes128 && aes256);
  EXPECT_NE(aes128->ciphertext, aes256->ciphertext);
}

TEST(UsmPrivacy, RefusesWhatItCannotUse) {
  const Secret key(std::string(32, 'k'));
  const std::string salt(8, 's');
  EXPECT_FALSE(Encrypt(PrivProtocol::kNone, key, 0, 0, 0, "x"));
  EXPECT_FALSE(Encrypt(PrivProtocol::kAes256, Secret(std::string(24, 'k')), 0,
                       0, 0, "x"));
  EXPECT_FALSE(Decrypt(PrivProtocol::kDes, Secret(std::string(15, 'k')), 0, 0,
                       salt, std::string(8, 'c')));
  EXPECT_FALSE(Decrypt(PrivProtocol::kNone, key, 0, 0, salt, "c"));
  for (PrivProtocol protocol : {PrivProtocol::kDes, PrivProtocol::kAes128}) {
    EXPECT_FALSE(
        Decrypt(protocol, key, 0, 0, salt.substr(0, 7), std::string(16, 'c')));
    EXPECT_FALSE(
        Decrypt(protocol, key, 0, 0, salt + "s", std::string(16, 'c')));
  }
  EXPECT_FALSE(
      Decrypt(PrivProtocol::kDes, key, 0, 0, salt, std::string(9, 'c')));
  EXPECT_TRUE(
      Decrypt(PrivProtocol::kAes128, key, 0, 0, salt, std::string(9, 'c')));
}

TEST(UsmSalt, CountsFromItsStartAndWraps) {
  SaltCounter counter(~uint64_t{0});
  EXPECT_EQ(counter.Next(), ~uint64_t{0});
  EXPECT_EQ(counter.Next(), 0u);
  EXPECT_EQ(counter.Next(), 1u);
  // Two random starts agree with a chance of 2^-64.
  EXPECT_NE(SaltCounter::Random().Next(), SaltCounter::Random().Next());
}

}  // namespace
