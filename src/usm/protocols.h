// SPDX-License-Identifier: Apache-2.0
// The SNMPv3 user-based security model's protocols: how an answer is
// authenticated (an HMAC, RFC 3414 and RFC 7860) and how its scoped PDU is
// encrypted (DES-CBC, RFC 3414; AES-CFB128, RFC 3826 and its longer keys).
// Their names are those of net-snmp's createUser and snmpget -a / -x, so an
// Orvane.ini line can be tried by hand with snmpget.
#ifndef ZORVEL_USM_PROTOCOLS_H_
#define ZORVEL_USM_PROTOCOLS_H_

#include <cstddef>
#include <optional>
#include <string_view>

enum class AuthProtocol {
  kNone,
  kMd5,
  kSha1,
  kSha224,
  kSha256,
  kSha384,
  kSha512
};
enum class PrivProtocol { kNone, kDes, kAes128, kAes192, kAes256 };

// ParseAuthProtocol maps "MD5", "SHA", "SHA-224", "SHA-256", "SHA-384" and
// "SHA-512" (exactly, in capitals) to their protocol; nullopt for any other
// text. ParsePrivProtocol does the same for "DES", "AES", "AES-192" and
// "AES-256". Neither ever returns kNone.
std::optional<AuthProtocol> ParseAuthProtocol(std::string_view name);
std::optional<PrivProtocol> ParsePrivProtocol(std::string_view name);

// AuthProtocolName and PrivProtocolName are the names above ("none" for
// kNone).
std::string_view AuthProtocolName(AuthProtocol protocol);
std::string_view PrivProtocolName(PrivProtocol protocol);

// AuthKeyLength is the length of the user's keys (Ku and Kul) under
// `protocol`: the hash's output, 16 (MD5), 20 (SHA-1), 28, 32, 48 or 64
// bytes; 0 for kNone.
size_t AuthKeyLength(AuthProtocol protocol);

// AuthDigestLength is the length of msgAuthenticationParameters on the
// wire, the HMAC truncated: 12 for MD5 and SHA-1 (RFC 3414), 16, 24, 32 and
// 48 for SHA-224 to SHA-512 (RFC 7860); 0 for kNone.
size_t AuthDigestLength(AuthProtocol protocol);

// PrivKeyLength is how many bytes of the localised key the cipher uses: 16
// for DES (the key, then the pre-IV), 16, 24 and 32 for AES-128 to AES-256;
// 0 for kNone.
size_t PrivKeyLength(PrivProtocol protocol);

// The length of msgPrivacyParameters, the salt, for DES and AES alike.
inline constexpr size_t kPrivParamsLength = 8;

#endif  // ZORVEL_USM_PROTOCOLS_H_
