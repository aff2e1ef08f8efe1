// SPDX-License-Identifier: Apache-2.0
#include "usm/nettle_library.h"

#include <dlfcn.h>

#include <atomic>
#include <string>

#include "base/failure.h"

namespace {

// The version node of every symbol below in libnettle.so.8.
constexpr char kNettleVersion[] = "NETTLE_8";

Failure LoadFailure(const char* soname) {
  const char* reason = dlerror();
  return Failure(std::string("cannot load the SNMPv3 crypto library ") +
                 soname + ": " + (reason ? reason : "unknown reason"));
}

// Looks up the symbol `name` of `library` and stores it in `out`, typed as
// the header declares it. Throws Failure, unloading the library, when the
// symbol is missing.
template <typename T>
void Find(void* library, const char* soname, const char* name, T& out) {
  void* symbol = dlvsym(library, name, kNettleVersion);
  if (symbol == nullptr) {
    Failure failure = LoadFailure(soname);
    dlclose(library);
    throw failure;
  }
  out = reinterpret_cast<T>(symbol);
}

std::atomic<bool> loaded{false};

}  // namespace

NettleLibrary LoadNettleLibrary(const char* soname) {
  dlerror();  // forget an earlier error
  void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) throw LoadFailure(soname);
  NettleLibrary nettle;
  Find(library, soname, "nettle_md5", nettle.md5);
  Find(library, soname, "nettle_sha1", nettle.sha1);
  Find(library, soname, "nettle_sha224", nettle.sha224);
  Find(library, soname, "nettle_sha256", nettle.sha256);
  Find(library, soname, "nettle_sha384", nettle.sha384);
  Find(library, soname, "nettle_sha512", nettle.sha512);
  Find(library, soname, "nettle_aes128", nettle.aes128);
  Find(library, soname, "nettle_aes192", nettle.aes192);
  Find(library, soname, "nettle_aes256", nettle.aes256);
  Find(library, soname, "nettle_hmac_set_key", nettle.hmac_set_key);
  Find(library, soname, "nettle_hmac_update", nettle.hmac_update);
  Find(library, soname, "nettle_hmac_digest", nettle.hmac_digest);
  Find(library, soname, "nettle_cbc_encrypt", nettle.cbc_encrypt);
  Find(library, soname, "nettle_cbc_decrypt", nettle.cbc_decrypt);
  Find(library, soname, "nettle_cfb_encrypt", nettle.cfb_encrypt);
  Find(library, soname, "nettle_cfb_decrypt", nettle.cfb_decrypt);
  Find(library, soname, "nettle_des_set_key", nettle.des_set_key);
  Find(library, soname, "nettle_des_encrypt", nettle.des_encrypt);
  Find(library, soname, "nettle_des_decrypt", nettle.des_decrypt);
  Find(library, soname, "nettle_memeql_sec", nettle.memeql_sec);
  return nettle;
}

const NettleLibrary& Nettle() {
  // Made once, by the first call that succeeds: a Failure leaves it unmade.
  static const NettleLibrary nettle = LoadNettleLibrary(kNettleSoname);
  loaded.store(true, std::memory_order_relaxed);
  return nettle;
}

bool NettleLoaded() { return loaded.load(std::memory_order_relaxed); }
