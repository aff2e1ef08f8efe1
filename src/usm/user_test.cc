// SPDX-License-Identifier: Apache-2.0
#include "usm/user.h"

#include <gtest/gtest.h>

#include "testing/hex.h"
#include "usm/keys.h"

namespace {

const std::string kEngine = FromHex("00 00 00 00 00 00 00 00 00 00 00 02");
const std::string kOtherEngine = FromHex("80 00 1f 88 04 74 65 73 74");

TEST(UsmUser, LevelsFollowTheProtocols) {
  EXPECT_EQ(UsmUser("n").level(), SecurityLevel::kNoAuthNoPriv);
  EXPECT_EQ(UsmUser("a", AuthProtocol::kMd5, Secret("maplesyrup")).level(),
            SecurityLevel::kAuthNoPriv);
  EXPECT_EQ(UsmUser("p", AuthProtocol::kSha1, Secret("maplesyrup"),
                    PrivProtocol::kDes, Secret("maplesyrup"))
                .level(),
            SecurityLevel::kAuthPriv);
}

TEST(UsmUser, KeysAreMadeOnFirstUseAndKeptPerEngine) {
  UsmUser user("u", AuthProtocol::kSha1, Secret("maplesyrup"),
               PrivProtocol::kAes256, Secret("another passphrase"));
  const LocalizedKeys& keys = user.KeysFor(kEngine);
  // RFC 3414 A.3.2.
  EXPECT_EQ(ToHex(keys.auth.view()),
            ToHex(FromHex("6695febc9288e36282235fc7151f128497b38f3f")));
  const Secret priv_ku =
      PasswordToKey(AuthProtocol::kSha1, "another passphrase");
  EXPECT_EQ(
      ToHex(keys.priv.view()),
      ToHex(PrivKey(AuthProtocol::kSha1, PrivProtocol::kAes256,
                    LocalizeKey(AuthProtocol::kSha1, priv_ku.view(), kEngine))
                .view()));
  EXPECT_EQ(keys.priv.size(), 32u);

  EXPECT_EQ(&user.KeysFor(kEngine), &keys);  // cached, not made again
  const LocalizedKeys& other = user.KeysFor(kOtherEngine);
  EXPECT_NE(ToHex(other.auth.view()), ToHex(keys.auth.view()));
  EXPECT_NE(ToHex(other.priv.view()), ToHex(keys.priv.view()));
  EXPECT_EQ(&user.KeysFor(kEngine), &keys);
}

TEST(UsmUser, SamePassphraseForBothGivesTheSameKul) {
  UsmUser user("u", AuthProtocol::kMd5, Secret("maplesyrup"),
               PrivProtocol::kDes, Secret("maplesyrup"));
  const LocalizedKeys& keys = user.KeysFor(kEngine);
  EXPECT_EQ(ToHex(keys.priv.view()),
            ToHex(keys.auth.view()));  // DES takes all 16 bytes of MD5's Kul
}

TEST(UsmUser, NoAuthNoPrivHasNoKeys) {
  UsmUser user("public-ish");
  const LocalizedKeys& keys = user.KeysFor(kEngine);
  EXPECT_TRUE(keys.auth.empty());
  EXPECT_TRUE(keys.priv.empty());
}

TEST(UsmUser, PrivWithoutAuthIsDropped) {
  UsmUser user("u", AuthProtocol::kNone, Secret(), PrivProtocol::kAes128,
               Secret("maplesyrup"));
  EXPECT_EQ(user.priv(), PrivProtocol::kNone);
  EXPECT_EQ(user.level(), SecurityLevel::kNoAuthNoPriv);
}

}  // namespace
