// SPDX-License-Identifier: Apache-2.0
// NettleLibrary: the few functions and algorithm descriptions the
// user-based security model takes from Nettle, looked up in its shared
// library when SNMPv3 first needs them.
//
// Nettle is loaded at run time, not linked: a run that asks no agent over
// SNMPv3 with authentication never maps it (each start stays as cheap as
// before), and a security update of libnettle8 reaches the probe without a
// rebuild. Its headers still give the types and the sizes of the contexts;
// each symbol is looked up at the version node NETTLE_8, the interface those
// headers describe, so a library of another interface is refused rather
// than called with the wrong types.
//
// The members carry the names the call sites would use with a linked Nettle
// (its headers #define hmac_set_key as nettle_hmac_set_key and so on, for the
// members as for the functions, so both spellings name the same member).
#ifndef ZORVEL_USM_NETTLE_LIBRARY_H_
#define ZORVEL_USM_NETTLE_LIBRARY_H_

#include <nettle/cbc.h>
#include <nettle/cfb.h>
#include <nettle/des.h>
#include <nettle/hmac.h>
#include <nettle/memops.h>
#include <nettle/nettle-meta.h>

// The soname the probe loads: Nettle's interface 8 (libnettle8).
inline constexpr char kNettleSoname[] = "libnettle.so.8";

struct NettleLibrary {
  const nettle_hash* md5;
  const nettle_hash* sha1;
  const nettle_hash* sha224;
  const nettle_hash* sha256;
  const nettle_hash* sha384;
  const nettle_hash* sha512;
  const nettle_cipher* aes128;
  const nettle_cipher* aes192;
  const nettle_cipher* aes256;
  decltype(&::hmac_set_key) hmac_set_key;
  decltype(&::hmac_update) hmac_update;
  decltype(&::hmac_digest) hmac_digest;
  decltype(&::cbc_encrypt) cbc_encrypt;
  decltype(&::cbc_decrypt) cbc_decrypt;
  decltype(&::cfb_encrypt) cfb_encrypt;
  decltype(&::cfb_decrypt) cfb_decrypt;
  decltype(&::des_set_key) des_set_key;
  decltype(&::des_encrypt) des_encrypt;
  decltype(&::des_decrypt) des_decrypt;
  decltype(&::memeql_sec) memeql_sec;
};

// Nettle returns the table of kNettleSoname, loading the library
// (RTLD_NOW | RTLD_LOCAL) and looking each symbol up on the first call that
// succeeds; later calls return the same table, which lives as long as the
// process. Throws Failure ("cannot load the SNMPv3 crypto library
// libnettle.so.8: " and the loader's reason) when the library cannot be
// loaded or lacks a symbol; nothing is kept then, and the next call tries
// again. Safe to call from several threads.
const NettleLibrary& Nettle();

// NettleLoaded says whether Nettle() has filled its table yet: false until
// a run first needs SNMPv3's crypto.
bool NettleLoaded();

// LoadNettleLibrary loads `soname` and fills a table from it, as Nettle()
// does once with kNettleSoname; it throws the same Failure, naming
// `soname`, and leaves nothing loaded then. On success the library stays
// loaded for the rest of the process.
NettleLibrary LoadNettleLibrary(const char* soname);

#endif  // ZORVEL_USM_NETTLE_LIBRARY_H_
