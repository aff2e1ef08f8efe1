// SPDX-License-Identifier: Apache-2.0
// The hash function behind an authentication protocol (MD5, SHA-1, SHA-224
// to SHA-512), from Nettle: plain hashing for the keys (RFC 3414 A.2) and
// the HMAC over a message (RFC 2104, as RFC 3414 and RFC 7860 use it).
// Nettle is loaded on first use (usm/nettle_library.h): Hasher's constructor
// and Hmac throw Failure when it cannot be.
#ifndef ZORVEL_USM_HASH_H_
#define ZORVEL_USM_HASH_H_

#include <string_view>

#include "base/secret.h"
#include "usm/protocols.h"

struct nettle_hash;

// Hasher hashes what Update is given with the hash of `protocol`;
// REQUIRES: protocol is not kNone. Its state is wiped when it goes away.
class Hasher {
 public:
  explicit Hasher(AuthProtocol protocol);
  ~Hasher();
  Hasher(const Hasher&) = delete;
  Hasher& operator=(const Hasher&) = delete;

  void Update(std::string_view bytes);
  // Finish returns the whole digest (AuthKeyLength bytes) and starts the
  // hasher afresh.
  Secret Finish();

 private:
  const nettle_hash* hash_;
  alignas(16) unsigned char context_[256];
};

// Hmac returns the whole HMAC (AuthKeyLength bytes) of `message` under
// `key` with the hash of `protocol`; REQUIRES: protocol is not kNone.
Secret Hmac(AuthProtocol protocol, std::string_view key,
            std::string_view message);

#endif  // ZORVEL_USM_HASH_H_
