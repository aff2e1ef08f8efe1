// SPDX-License-Identifier: Apache-2.0
// Keys from passphrases: RFC 3414 A.3's known answers for MD5 and SHA-1,
// and the same procedure for the SHA-2 hashes of RFC 7860 (answers worked
// out independently with Python's hashlib).
#include "usm/keys.h"

#include <gtest/gtest.h>

#include "testing/hex.h"

namespace {

const std::string kEngine = FromHex("00 00 00 00 00 00 00 00 00 00 00 02");

struct KeyCase {
  AuthProtocol protocol;
  const char* ku;
  const char* kul;
};

const KeyCase kMapleSyrup[] = {
    // RFC 3414 A.3.1.
    {AuthProtocol::kMd5, "9faf3283884e92834ebc9847d8edd963",
     "526f5eed9fcce26f8964c2930787d82b"},
    // RFC 3414 A.3.2.
    {AuthProtocol::kSha1, "9fb5cc0381497b3793528939ff788d5d79145211",
     "6695febc9288e36282235fc7151f128497b38f3f"},
    {AuthProtocol::kSha224,
     "282a5867ee9aac639ad59df9572c7d3ac0fbc13a905b6df07dbbf00b",
     "0bd8827c6e29f8065e08e09237f177e410f69b90e1782be682075674"},
    {AuthProtocol::kSha256,
     "ab51014d1e077f6017df2b12bee5f5aa72993177e9bb569c4dff5a4ca0b4afac",
     "8982e0e549e866db361a6b625d84cccc11162d453ee8ce3a6445c2d6776f0f8b"},
    {AuthProtocol::kSha384,
     "e06eccdf2c68a06ed034723c9c26e0db3b669e1e2efed49150b55377a2e98f38"
     "3c86fb836857444654b287c93f51ff64",
     "3b298f16164a11184279d5432bf169e2d2a48307de02b3d3f7e2b4f36eb6f045"
     "5a53689a3937eea07319a633d2ccba78"},
    {AuthProtocol::kSha512,
     "7e4396de5aadc77be853819b98c9406265b3a9c37cc3176569847a4e4f6fba63"
     "dd3a73d04924d31a63f95a601f9385af6be4ed1b37f87d040f7c6ed6f8d38a91",
     "22a5a36cedfcc085807a128d7bc6c2382167ad6c0dbc5fdff856740f3d84c099"
     "ad1ea87a8db096714d9788bd544047c9021e4229ce27e4c0a69250adfcffbb0b"},
};

TEST(UsmKeys, MapleSyrupKnownAnswers) {
  for (const KeyCase& c : kMapleSyrup) {
    SCOPED_TRACE(AuthProtocolName(c.protocol));
    const Secret ku = PasswordToKey(c.protocol, "maplesyrup");
    EXPECT_EQ(ToHex(ku.view()), ToHex(FromHex(c.ku)));
    EXPECT_EQ(ku.size(), AuthKeyLength(c.protocol));
    EXPECT_EQ(ToHex(LocalizeKey(c.protocol, ku.view(), kEngine).view()),
              ToHex(FromHex(c.kul)));
  }
}

TEST(UsmKeys, NoKeyWithoutAProtocolOrPassphrase) {
  EXPECT_TRUE(PasswordToKey(AuthProtocol::kNone, "maplesyrup").empty());
  EXPECT_TRUE(PasswordToKey(AuthProtocol::kSha1, "").empty());
  EXPECT_TRUE(LocalizeKey(AuthProtocol::kNone, "key", kEngine).empty());
  EXPECT_TRUE(PrivKey(AuthProtocol::kNone, PrivProtocol::kAes128,
                      Secret("0123456789abcdef"))
                  .empty());
  EXPECT_TRUE(PrivKey(AuthProtocol::kSha1, PrivProtocol::kNone,
                      Secret("0123456789abcdef0123"))
                  .empty());
}

// A passphrase whose length does not divide 64 wraps inside each chunk.
TEST(UsmKeys, PassphraseWrapsAcrossChunks) {
  EXPECT_EQ(ToHex(PasswordToKey(AuthProtocol::kMd5, "abcdefghi").view()),
            ToHex(FromHex("4dd14ef4448271e6986f5b02e4dc114b")));
}

// Short keys are cut; longer ones are extended by hashing the whole key so
// far and appending the hash, as many times as needed.
TEST(UsmKeys, PrivKeyCutsOrExtends) {
  const Secret md5_kul(FromHex("526f5eed9fcce26f8964c2930787d82b"));
  const Secret sha1_kul(FromHex("6695febc9288e36282235fc7151f128497b38f3f"));
  struct {
    AuthProtocol auth;
    PrivProtocol priv;
    const Secret& kul;
    const char* key;
  } cases[] = {
      {AuthProtocol::kMd5, PrivProtocol::kDes, md5_kul,
       "526f5eed9fcce26f8964c2930787d82b"},
      {AuthProtocol::kSha1, PrivProtocol::kAes128, sha1_kul,
       "6695febc9288e36282235fc7151f1284"},
      {AuthProtocol::kMd5, PrivProtocol::kAes192, md5_kul,
       "526f5eed9fcce26f8964c2930787d82b"
       "fa24a92467426c2f"},
      {AuthProtocol::kMd5, PrivProtocol::kAes256, md5_kul,
       "526f5eed9fcce26f8964c2930787d82b"
       "fa24a92467426c2f4b09192be10dfaec"},
      {AuthProtocol::kSha1, PrivProtocol::kAes256, sha1_kul,
       "6695febc9288e36282235fc7151f128497b38f3f"
       "505e07eb9af25568fa1f5dbe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(AuthProtocolName(c.auth)) + " " +
                 std::string(PrivProtocolName(c.priv)));
    const Secret key = PrivKey(c.auth, c.priv, c.kul);
    EXPECT_EQ(key.size(), PrivKeyLength(c.priv));
    EXPECT_EQ(ToHex(key.view()), ToHex(FromHex(c.key)));
  }
}

}  // namespace
