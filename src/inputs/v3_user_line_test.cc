// SPDX-License-Identifier: Apache-2.0
#include "inputs/v3_user_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>

#include "usm/keys.h"

namespace {

const std::string kEngine = "\x80\x00\x1f\x88\x04test";

// Plain lower-case hex, as the key words are written.
std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const unsigned char byte : bytes) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return hex;
}

// Ku and Kul of `passphrase` under `auth`, and the localised privacy key of
// `priv`, as the key words would give them.
std::string Ku(AuthProtocol auth, const char* passphrase) {
  return "0x" + Hex(PasswordToKey(auth, passphrase).view());
}
std::string Kul(AuthProtocol auth, const char* passphrase) {
  return "0x" +
         Hex(LocalizeKey(auth, PasswordToKey(auth, passphrase).view(), kEngine)
                 .view());
}
std::string PrivKul(AuthProtocol auth, PrivProtocol priv,
                    const char* passphrase) {
  return Hex(PrivKey(auth, priv,
                     LocalizeKey(auth, PasswordToKey(auth, passphrase).view(),
                                 kEngine))
                 .view());
}

struct GoodCase {
  std::string value;
  AuthProtocol auth;
  const char* auth_pass;  // what the user's keys must be made from
  PrivProtocol priv;
  const char* priv_pass;
};

std::vector<GoodCase> GoodCases() {
  const AuthProtocol kSha = AuthProtocol::kSha1;
  return {
      {"", AuthProtocol::kNone, "", PrivProtocol::kNone, ""},
      {"   ", AuthProtocol::kNone, "", PrivProtocol::kNone, ""},
      {"MD5 maplesyrup", AuthProtocol::kMd5, "maplesyrup", PrivProtocol::kNone,
       ""},
      {"SHA 12345678", kSha, "12345678", PrivProtocol::kNone, ""},
      {"SHA-224 maplesyrup DES syrupmaple", AuthProtocol::kSha224, "maplesyrup",
       PrivProtocol::kDes, "syrupmaple"},
      {"SHA-256\tmaplesyrup \t AES  syrupmaple", AuthProtocol::kSha256,
       "maplesyrup", PrivProtocol::kAes128, "syrupmaple"},
      {"SHA-384 \"maple syrup\" AES-192 \" syrup\tmaple \"",
       AuthProtocol::kSha384, "maple syrup", PrivProtocol::kAes192,
       " syrup\tmaple "},
      {"SHA-512 \"x=y;[z]!\" AES-256 \"12345678\"", AuthProtocol::kSha512,
       "x=y;[z]!", PrivProtocol::kAes256, "12345678"},
      // Keys, as createUser -m / -l takes them, each form on its own.
      {"SHA -m " + Ku(kSha, "maplesyrup"), kSha, "maplesyrup",
       PrivProtocol::kNone, ""},
      {"SHA -l " + Kul(kSha, "maplesyrup"), kSha, "maplesyrup",
       PrivProtocol::kNone, ""},
      {"MD5 -m " + Ku(AuthProtocol::kMd5, "maplesyrup") + " DES -m " +
           Ku(AuthProtocol::kMd5, "syrupmaple"),
       AuthProtocol::kMd5, "maplesyrup", PrivProtocol::kDes, "syrupmaple"},
      {"SHA maplesyrup AES-256 -m " + Ku(kSha, "syrupmaple"), kSha,
       "maplesyrup", PrivProtocol::kAes256, "syrupmaple"},
      {"SHA -m " + Ku(kSha, "maplesyrup") + " AES-256 -l 0X" +
           PrivKul(kSha, PrivProtocol::kAes256, "syrupmaple"),
       kSha, "maplesyrup", PrivProtocol::kAes256, "syrupmaple"},
      {"SHA-512 -l " + Kul(AuthProtocol::kSha512, "maplesyrup") + " DES -l " +
           PrivKul(AuthProtocol::kSha512, PrivProtocol::kDes, "syrupmaple"),
       AuthProtocol::kSha512, "maplesyrup", PrivProtocol::kDes, "syrupmaple"},
      // Kul as snmpget -3K takes it, cut or extended to the cipher's length.
      {"SHA -m " + Ku(kSha, "maplesyrup") + " AES-256 -l " +
           Kul(kSha, "syrupmaple"),
       kSha, "maplesyrup", PrivProtocol::kAes256, "syrupmaple"},
      {"SHA-256 -m " + Ku(AuthProtocol::kSha256, "maplesyrup") + " AES -l " +
           Kul(AuthProtocol::kSha256, "syrupmaple"),
       AuthProtocol::kSha256, "maplesyrup", PrivProtocol::kAes128,
       "syrupmaple"},
      {"MD5 -l " + Kul(AuthProtocol::kMd5, "maplesyrup") + " AES-192 -l " +
           PrivKul(AuthProtocol::kMd5, PrivProtocol::kAes192, "syrupmaple"),
       AuthProtocol::kMd5, "maplesyrup", PrivProtocol::kAes192, "syrupmaple"},
  };
}

TEST(V3UserLine, DefinesTheUserWithItsKeys) {
  for (const GoodCase& c : GoodCases()) {
    SCOPED_TRACE(c.value);
    std::variant<UsmUser, std::string> parsed = ParseV3User("alice", c.value);
    ASSERT_TRUE(std::holds_alternative<UsmUser>(parsed))
        << std::get<std::string>(parsed);
    UsmUser& user = std::get<UsmUser>(parsed);
    EXPECT_EQ(user.name(), "alice");
    EXPECT_EQ(user.auth(), c.auth);
    EXPECT_EQ(user.priv(), c.priv);
    // The keys show which passphrases, or keys of them, were taken.
    UsmUser expected("alice", c.auth, Secret(c.auth_pass), c.priv,
                     Secret(c.priv_pass));
    EXPECT_EQ(user.KeysFor(kEngine).auth.view(),
              expected.KeysFor(kEngine).auth.view());
    EXPECT_EQ(user.KeysFor(kEngine).priv.view(),
              expected.KeysFor(kEngine).priv.view());
  }
}

TEST(V3UserLine, RefusesWithoutShowingAWordOfTheLine) {
  const std::string kMalformed =
      "SNMPv3 user refused: malformed line (AUTH AUTHKEY [PRIV PRIVKEY])";
  const std::string kSha20 = "0x" + std::string(40, 'a');
  const std::string kSha19 = "0x" + std::string(38, 'a');
  struct {
    std::string value;
    std::string failure;
  } cases[] = {
      {"SHA", kMalformed},
      {"SHA maplesyrup AES", kMalformed},
      {"SHA maplesyrup AES maplesyrup extra", kMalformed},
      {"SHA \"maple syrup", kMalformed},
      {"SHA \"maple syrup\"x", kMalformed},
      {"SHA maple\"syrup\"", kMalformed},
      {"SHA -m", kMalformed},
      {"SHA -m " + kSha20 + " AES -l", kMalformed},
      {"SHA -m -l " + kSha20,
       "SNMPv3 user refused: authentication key is "
       "no even number of hex digits"},
      {"sha maplesyrup",
       "SNMPv3 user refused: unknown authentication protocol"},
      {"maplesyrup SHA",
       "SNMPv3 user refused: unknown authentication protocol"},
      {"SHA maplesyrup AES128 maplesyrup",
       "SNMPv3 user refused: unknown privacy protocol"},
      {"SHA maplesy",
       "SNMPv3 user refused: authentication passphrase "
       "shorter than 8 characters"},
      {"SHA \"\"",
       "SNMPv3 user refused: authentication passphrase shorter "
       "than 8 characters"},
      {"MD5 maplesyrup DES maplesy",
       "SNMPv3 user refused: privacy "
       "passphrase shorter than 8 characters"},
      {"SHA -m 0x" + std::string(39, 'a'),
       "SNMPv3 user refused: "
       "authentication key is no even number of hex digits"},
      {"SHA -m 0x" + std::string(38, 'a') + "ag",
       "SNMPv3 user refused: "
       "authentication key is no even number of hex digits"},
      {"SHA -m 0x",
       "SNMPv3 user refused: authentication key is no even "
       "number of hex digits"},
      {"SHA -m " + kSha19,
       "SNMPv3 user refused: authentication -m key of "
       "the wrong length: 20 bytes (40 hex digits) wanted"},
      {"SHA -l " + kSha20 + "aa",
       "SNMPv3 user refused: authentication -l "
       "key of the wrong length: 20 bytes (40 hex digits) wanted"},
      // A master privacy key is as long as the hash's output; a localised
      // one as the cipher's key material.
      {"SHA -m " + kSha20 + " AES -m 0x" + std::string(32, 'b'),
       "SNMPv3 user refused: privacy -m key of the wrong length: 20 bytes "
       "(40 hex digits) wanted"},
      {"SHA -m " + kSha20 + " AES -l 0x" + std::string(48, 'b'),
       "SNMPv3 user refused: privacy -l key of the wrong length: 16 or 20 "
       "bytes (32 or 40 hex digits) wanted"},
      {"SHA -m " + kSha20 + " AES-256 -l 0x" + std::string(32, 'b'),
       "SNMPv3 user refused: privacy -l key of the wrong length: 20 or 32 "
       "bytes (40 or 64 hex digits) wanted"},
      {"SHA-256 -m 0x" + std::string(64, 'a') + " AES -l 0x" +
           std::string(40, 'b'),
       "SNMPv3 user refused: privacy -l key of the wrong length: 16 or 32 "
       "bytes (32 or 64 hex digits) wanted"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const std::variant<UsmUser, std::string> parsed =
        ParseV3User("bob", c.value);
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed));
    EXPECT_EQ(std::get<std::string>(parsed), c.failure);
  }
}

TEST(V3UserLine, NamesArePrintableWithoutBlanksQuotesOrEquals) {
  const std::pair<std::string, bool> kCases[] = {
      {"a", true},
      {std::string(32, 'n'), true},
      {"ops-1_x.y@z!#$%&()*+,/", true},
      {":;<>?[\\]^`{|}~", true},
      {"", false},
      {std::string(33, 'n'), false},
      {"my user", false},
      {"my\tuser", false},
      {"\"ops\"", false},
      {"o'ps", false},
      {"a=b", false},
      {"m\xC3\xB6n", false},  // not ASCII
      {"mon\x7F", false},
      {std::string("m\0n", 3), false},
  };
  for (const auto& [name, ok] : kCases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(IsUserName(name), ok);
  }
}

}  // namespace
