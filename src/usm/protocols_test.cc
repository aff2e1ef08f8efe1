// SPDX-License-Identifier: Apache-2.0
#include "usm/protocols.h"

#include <gtest/gtest.h>

namespace {

TEST(UsmProtocols, AuthNamesAndLengths) {
  struct {
    const char* name;
    AuthProtocol protocol;
    size_t key;
    size_t digest;
  } cases[] = {
      {"MD5", AuthProtocol::kMd5, 16, 12},
      {"SHA", AuthProtocol::kSha1, 20, 12},
      {"SHA-224", AuthProtocol::kSha224, 28, 16},
      {"SHA-256", AuthProtocol::kSha256, 32, 24},
      {"SHA-384", AuthProtocol::kSha384, 48, 32},
      {"SHA-512", AuthProtocol::kSha512, 64, 48},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ParseAuthProtocol(c.name), c.protocol);
    EXPECT_EQ(AuthProtocolName(c.protocol), c.name);
    EXPECT_EQ(AuthKeyLength(c.protocol), c.key);
    EXPECT_EQ(AuthDigestLength(c.protocol), c.digest);
  }
  EXPECT_EQ(AuthDigestLength(AuthProtocol::kNone), 0u);
}

TEST(UsmProtocols, PrivNamesAndLengths) {
  struct {
    const char* name;
    PrivProtocol protocol;
    size_t key;
  } cases[] = {
      {"DES", PrivProtocol::kDes, 16},
      {"AES", PrivProtocol::kAes128, 16},
      {"AES-192", PrivProtocol::kAes192, 24},
      {"AES-256", PrivProtocol::kAes256, 32},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ParsePrivProtocol(c.name), c.protocol);
    EXPECT_EQ(PrivProtocolName(c.protocol), c.name);
    EXPECT_EQ(PrivKeyLength(c.protocol), c.key);
  }
  EXPECT_EQ(PrivKeyLength(PrivProtocol::kNone), 0u);
}

TEST(UsmProtocols, OnlyTheExactNamesParse) {
  for (const char* name : {"", "none", "md5", "Sha", "SHA1", "SHA-1", "SHA256",
                           "SHA-256 ", " MD5", "DES", "AES", "aes", "AES128",
                           "AES-128", "AES192", "AES-192-C", "3DES"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(ParseAuthProtocol(name));
  }
  for (const char* name : {"", "none", "des", "AES128", "AES-128", "AES192",
                           "AES-192-C", "AES-256-C", "3DES", "MD5", "AES "}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(ParsePrivProtocol(name));
  }
}

}  // namespace
