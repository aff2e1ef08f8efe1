// SPDX-License-Identifier: Apache-2.0
// Privacy: the scoped PDU encrypted under the user's localised privacy key
// (the PrivKey bytes of usm/keys.h).
//
//   DES-CBC (RFC 3414 8.1.1): key = key[0..7], pre-IV = key[8..15];
//     salt = engineBoots (4 bytes, big-endian) || the low 32 bits of the
//     local counter; IV = pre-IV XOR salt. The plaintext is padded with
//     zeros to a multiple of 8 bytes.
//   AES-CFB128 (RFC 3826 3.1.2): key = key[0..15], [0..23] or [0..31];
//     salt = the 64-bit local counter (big-endian);
//     IV = engineBoots (4) || engineTime (4) || salt. No padding.
//
// msgPrivacyParameters is the 8-byte salt in both. engineBoots and
// engineTime are those of the authoritative engine (the agent) written in
// the same message. Encrypt and Decrypt throw Failure when Nettle cannot be
// loaded (usm/nettle_library.h).
#ifndef ZORVEL_USM_PRIVACY_H_
#define ZORVEL_USM_PRIVACY_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/secret.h"
#include "usm/protocols.h"

// SaltCounter: the local part of msgPrivacyParameters, which must differ
// for every message encrypted under one key (RFC 3414 8.1.1.1, RFC 3826
// 3.1.2.1). It starts at a random value and counts up by one per message.
class SaltCounter {
 public:
  explicit SaltCounter(uint64_t start) : next_(start) {}
  // Random starts at 64 bits from getrandom(2); where the kernel cannot
  // give them at once, at a value taken from the clocks and the process id,
  // which still differs from run to run.
  static SaltCounter Random();

  // Next returns the next value (wrapping at 2^64).
  uint64_t Next() { return next_++; }

 private:
  uint64_t next_;
};

struct Encrypted {
  std::string ciphertext;
  std::string priv_params;  // msgPrivacyParameters: the salt
};

// Encrypt encrypts `plaintext` with `protocol` under `key` with the local
// salt value `salt` (SaltCounter::Next). Returns nullopt for kNone or a key
// shorter than PrivKeyLength(protocol).
std::optional<Encrypted> Encrypt(PrivProtocol protocol, const Secret& key,
                                 uint32_t boots, uint32_t time, uint64_t salt,
                                 std::string_view plaintext);

// Decrypt returns the plaintext of `ciphertext`, for DES with the padding
// still at its end (the scoped PDU's own length says where it stops).
// Returns nullopt for kNone, a key shorter than PrivKeyLength(protocol),
// `priv_params` of a length other than 8, or for DES a ciphertext whose
// length is not a multiple of 8. Nothing tells a wrong key: the plaintext
// is then garbage that the decoder refuses.
std::optional<std::string> Decrypt(PrivProtocol protocol, const Secret& key,
                                   uint32_t boots, uint32_t time,
                                   std::string_view priv_params,
                                   std::string_view ciphertext);

#endif  // ZORVEL_USM_PRIVACY_H_
