// SPDX-License-Identifier: Apache-2.0
#include "usm/auth.h"

#include <gtest/gtest.h>

#include "testing/hex.h"
#include "usm/hash.h"

namespace {

constexpr AuthProtocol kAll[] = {AuthProtocol::kMd5,    AuthProtocol::kSha1,
                                 AuthProtocol::kSha224, AuthProtocol::kSha256,
                                 AuthProtocol::kSha384, AuthProtocol::kSha512};

// RFC 2104 (MD5), RFC 2202 (SHA-1) and RFC 4231 test case 2: key "Jefe".
TEST(UsmHmac, KnownAnswers) {
  const char* kDigests[] = {
      "750c783e6ab0b503eaa86e310a5db738",
      "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79",
      "a30e01098bc6dbbf45690f3a7e9e6d0f8bbea2a39e6148008fd05e44",
      "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843",
      "af45d2e376484031617f78d2b58a6b1b9c7ef464f5a01b47e42ec3736322445e"
      "8e2240ca5e69e2c78b3239ecfab21649",
      "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea250554"
      "9758bf75c05a994a6d034f65f8f0e6fdcaeab1a34d4a6b4b636e070a38bce737",
  };
  for (size_t i = 0; i < std::size(kAll); ++i) {
    SCOPED_TRACE(AuthProtocolName(kAll[i]));
    EXPECT_EQ(
        ToHex(Hmac(kAll[i], "Jefe", "what do ya want for nothing?").view()),
        ToHex(FromHex(kDigests[i])));
  }
}

// A message with a zeroed digest field at offset 5, as the codec builds it.
std::string Unsigned(AuthProtocol protocol) {
  return "head:" + std::string(AuthDigestLength(protocol), '\0') + ":tail";
}

TEST(UsmAuth, SignedMessageVerifiesAndAnyChangeBreaksIt) {
  const std::string key = "0123456789abcdef0123";
  for (AuthProtocol protocol : kAll) {
    SCOPED_TRACE(AuthProtocolName(protocol));
    const size_t length = AuthDigestLength(protocol);
    std::string message = Unsigned(protocol);
    ASSERT_TRUE(SignMessage(protocol, key, &message, 5));
    // The digest is the HMAC of the zeroed message, cut to the wire length.
    EXPECT_EQ(message.substr(5, length),
              Hmac(protocol, key, Unsigned(protocol)).view().substr(0, length));
    EXPECT_TRUE(VerifyMessage(protocol, key, message, 5, length));

    for (size_t at = 0; at < message.size(); ++at) {
      std::string damaged = message;
      damaged[at] ^= 0x01;
      EXPECT_FALSE(VerifyMessage(protocol, key, damaged, 5, length)) << at;
    }
    EXPECT_FALSE(VerifyMessage(protocol, "another key", message, 5, length));
    EXPECT_FALSE(VerifyMessage(protocol, key, message, 5, length - 1));
    EXPECT_FALSE(VerifyMessage(protocol, key, message, 6, length));
    EXPECT_FALSE(VerifyMessage(protocol, key, message.substr(0, 5 + length - 1),
                               5, length));
  }
}

TEST(UsmAuth, RefusesNoProtocolAndAFieldPastTheEnd) {
  std::string message = Unsigned(AuthProtocol::kMd5);
  const std::string before = message;
  EXPECT_FALSE(SignMessage(AuthProtocol::kNone, "key", &message, 5));
  EXPECT_FALSE(SignMessage(AuthProtocol::kMd5, "key", &message, 12));
  EXPECT_FALSE(
      SignMessage(AuthProtocol::kMd5, "key", &message, std::string::npos));
  EXPECT_EQ(message, before);
  EXPECT_FALSE(VerifyMessage(AuthProtocol::kNone, "key", message, 5, 0));
  EXPECT_FALSE(
      VerifyMessage(AuthProtocol::kMd5, "key", message, std::string::npos, 12));
}

}  // namespace
