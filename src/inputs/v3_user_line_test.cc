// SPDX-License-Identifier: Apache-2.0
#include "inputs/v3_user_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>

namespace {

const std::string kEngine = "\x80\x00\x1f\x88\x04test";

struct GoodCase {
  const char* value;
  AuthProtocol auth;
  const char* auth_pass;  // what the user's keys must be made from
  PrivProtocol priv;
  const char* priv_pass;
};

const GoodCase kGood[] = {
    {"", AuthProtocol::kNone, "", PrivProtocol::kNone, ""},
    {"   ", AuthProtocol::kNone, "", PrivProtocol::kNone, ""},
    {"MD5 maplesyrup", AuthProtocol::kMd5, "maplesyrup", PrivProtocol::kNone,
     ""},
    {"SHA 12345678", AuthProtocol::kSha1, "12345678", PrivProtocol::kNone, ""},
    {"SHA-224 maplesyrup DES syrupmaple", AuthProtocol::kSha224, "maplesyrup",
     PrivProtocol::kDes, "syrupmaple"},
    {"SHA-256\tmaplesyrup \t AES  syrupmaple", AuthProtocol::kSha256,
     "maplesyrup", PrivProtocol::kAes128, "syrupmaple"},
    {"SHA-384 \"maple syrup\" AES-192 \" syrup\tmaple \"",
     AuthProtocol::kSha384, "maple syrup", PrivProtocol::kAes192,
     " syrup\tmaple "},
    {"SHA-512 \"x=y;[z]!\" AES-256 \"12345678\"", AuthProtocol::kSha512,
     "x=y;[z]!", PrivProtocol::kAes256, "12345678"},
};

TEST(V3UserLine, DefinesTheUserWithItsPassphrases) {
  for (const GoodCase& c : kGood) {
    SCOPED_TRACE(c.value);
    std::variant<UsmUser, std::string> parsed = ParseV3User("alice", c.value);
    ASSERT_TRUE(std::holds_alternative<UsmUser>(parsed))
        << std::get<std::string>(parsed);
    UsmUser& user = std::get<UsmUser>(parsed);
    EXPECT_EQ(user.name(), "alice");
    EXPECT_EQ(user.auth(), c.auth);
    EXPECT_EQ(user.priv(), c.priv);
    // The keys show which passphrases were taken.
    UsmUser expected("alice", c.auth, Secret(c.auth_pass), c.priv,
                     Secret(c.priv_pass));
    EXPECT_EQ(user.KeysFor(kEngine).auth, expected.KeysFor(kEngine).auth);
    EXPECT_EQ(user.KeysFor(kEngine).priv, expected.KeysFor(kEngine).priv);
  }
}

TEST(V3UserLine, RefusesWithoutShowingAPassphrase) {
  const char* const kMalformed =
      "SNMPv3 user bob: malformed line (AUTH AUTHPASS [PRIV PRIVPASS])";
  struct {
    const char* value;
    const char* failure;
  } cases[] = {
      {"SHA", kMalformed},
      {"SHA maplesyrup AES", kMalformed},
      {"SHA maplesyrup AES maplesyrup extra", kMalformed},
      {"SHA \"maple syrup", kMalformed},
      {"SHA \"maple syrup\"x", kMalformed},
      {"SHA maple\"syrup\"", kMalformed},
      {"sha maplesyrup", "SNMPv3 user bob: unknown authentication protocol"},
      {"maplesyrup SHA", "SNMPv3 user bob: unknown authentication protocol"},
      {"SHA maplesyrup AES128 maplesyrup",
       "SNMPv3 user bob: unknown privacy protocol"},
      {"SHA maplesy",
       "SNMPv3 user bob: authentication passphrase shorter than 8 characters"},
      {"SHA \"\"",
       "SNMPv3 user bob: authentication passphrase shorter than 8 characters"},
      {"MD5 maplesyrup DES maplesy",
       "SNMPv3 user bob: privacy passphrase shorter than 8 characters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const std::variant<UsmUser, std::string> parsed =
        ParseV3User("bob", c.value);
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed));
    EXPECT_EQ(std::get<std::string>(parsed), c.failure);
  }
}

TEST(V3UserLine, NameHasOneTo32Bytes) {
  EXPECT_EQ(std::get<std::string>(ParseV3User("", "")),
            "SNMPv3 user without a name");
  EXPECT_EQ(std::get<std::string>(ParseV3User(std::string(33, 'n'), "")),
            "SNMPv3 user name longer than 32 bytes");
  EXPECT_TRUE(
      std::holds_alternative<UsmUser>(ParseV3User(std::string(32, 'n'), "")));
}

}  // namespace
