// SPDX-License-Identifier: Apache-2.0
// A USM user's keys (RFC 3414 section 2.6 and appendix A.2, RFC 7860 for
// the SHA-2 hashes): the passphrase becomes the user's key Ku once, and Ku
// becomes a key localised to one agent, Kul, for each engine ID. The
// privacy key is made the same way from the privacy passphrase, with the
// authentication protocol's hash, and cut or extended to the cipher's
// length. Each function that hashes throws Failure when Nettle cannot be
// loaded (usm/hash.h).
#ifndef ZORVEL_USM_KEYS_H_
#define ZORVEL_USM_KEYS_H_

#include <string_view>

#include "base/secret.h"
#include "usm/protocols.h"

// The passphrase is repeated until this many bytes are hashed.
inline constexpr size_t kPassphraseHashedBytes = 1 << 20;

// PasswordToKey returns Ku: the hash of `protocol` over 1 MiB of
// `passphrase` repeated (RFC 3414 A.2.1 and A.2.2; RFC 7860 section 9.3 the
// same with SHA-2), AuthKeyLength(protocol) bytes. Returns an empty Secret
// for kNone or an empty passphrase.
Secret PasswordToKey(AuthProtocol protocol, std::string_view passphrase);

// LocalizeKey returns Kul = H(Ku || engine_id || Ku) with the hash of
// `protocol` (RFC 3414 section 2.6); empty for kNone.
Secret LocalizeKey(AuthProtocol protocol, std::string_view ku,
                   std::string_view engine_id);

// PrivKey returns the key material the cipher of `priv` uses,
// PrivKeyLength(priv) bytes, from the localised privacy key `kul` made
// with `auth`'s hash: the first bytes of `kul` when it is long enough;
// otherwise `kul` extended by repeated hashing, as net-snmp does for
// "-x AES-192" and "-x AES-256" (ExtendKey). Empty when either protocol is
// kNone.
Secret PrivKey(AuthProtocol auth, PrivProtocol priv, const Secret& kul);

// ExtendKey lengthens `kul` to `length` bytes as the AES key-extension
// draft by Blumenthal et al. (draft-blumenthal-aes-usm-04, 3.1.2.1) says:
// while it is too short, the hash of the whole key so far is appended to
// it; then it is cut to `length`. This is the form Debian's net-snmp 5.9
// uses for "AES-192" and "AES-256": its snmpd answers GETs encrypted with
// these keys (usm_agents_test.cc), and snmpget's requests decrypt with them
// and not with the other draft's (Reeder's: the 1 MiB passphrase hashing
// run again over Kul). Empty for kNone.
Secret ExtendKey(AuthProtocol protocol, const Secret& kul, size_t length);

#endif  // ZORVEL_USM_KEYS_H_
