// SPDX-License-Identifier: Apache-2.0
#include "usm/nettle_library.h"

#include <string>

#include "base/failure.h"
#include "gtest/gtest.h"

namespace {

TEST(NettleLibrary, FillsEveryEntry) {
  const NettleLibrary nettle = LoadNettleLibrary(kNettleSoname);
  const void* entries[] = {nettle.md5,
                           nettle.sha1,
                           nettle.sha224,
                           nettle.sha256,
                           nettle.sha384,
                           nettle.sha512,
                           nettle.aes128,
                           nettle.aes192,
                           nettle.aes256,
                           reinterpret_cast<const void*>(nettle.hmac_set_key),
                           reinterpret_cast<const void*>(nettle.hmac_update),
                           reinterpret_cast<const void*>(nettle.hmac_digest),
                           reinterpret_cast<const void*>(nettle.cbc_encrypt),
                           reinterpret_cast<const void*>(nettle.cbc_decrypt),
                           reinterpret_cast<const void*>(nettle.cfb_encrypt),
                           reinterpret_cast<const void*>(nettle.cfb_decrypt),
                           reinterpret_cast<const void*>(nettle.des_set_key),
                           reinterpret_cast<const void*>(nettle.des_encrypt),
                           reinterpret_cast<const void*>(nettle.des_decrypt),
                           reinterpret_cast<const void*>(nettle.memeql_sec)};
  static_assert(sizeof entries == sizeof(NettleLibrary),
                "every entry of the table is checked");
  for (const void* entry : entries) EXPECT_NE(entry, nullptr);
  // The descriptions are Nettle's own.
  EXPECT_EQ(std::string(nettle.sha256->name), "sha256");
  EXPECT_EQ(nettle.sha256->digest_size, 32u);
  EXPECT_EQ(nettle.aes192->key_size, 24u);
}

TEST(NettleLibrary, NettleKeepsOneTable) {
  const NettleLibrary& first = Nettle();
  EXPECT_TRUE(NettleLoaded());
  EXPECT_EQ(&Nettle(), &first);
}

// A library that cannot be loaded, or that lacks a symbol (the C library
// has none of Nettle's), is a Failure naming it and the loader's reason.
TEST(NettleLibrary, RefusesWhatItCannotLoad) {
  struct Case {
    const char* soname;
    std::string reason;
  };
  const Case cases[] = {
      {"libzorvel-none.so.0",
       "libzorvel-none.so.0: cannot open shared object file: No such file or "
       "directory"},
      {"libc.so.6", "undefined symbol: nettle_md5, version NETTLE_8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.soname);
    try {
      LoadNettleLibrary(c.soname);
      ADD_FAILURE() << "loaded";
    } catch (const Failure& failure) {
      const std::string text = failure.description();
      EXPECT_EQ(text.rfind(std::string("cannot load the SNMPv3 crypto "
                                       "library ") +
                               c.soname + ": ",
                           0),
                0u)
          << text;
      EXPECT_NE(text.find(c.reason), std::string::npos) << text;
    }
  }
}

}  // namespace
