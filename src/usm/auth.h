// SPDX-License-Identifier: Apache-2.0
// Message authentication (RFC 3414 6.3.1 and 6.3.2 for HMAC-MD5-96 and
// HMAC-SHA-96, 7.3.1 and 7.3.2; RFC 7860 for HMAC-SHA-2): the HMAC of the
// whole serialised message, taken while msgAuthenticationParameters holds
// as many zero bytes as the digest has, and truncated to that length.
//
// Both functions take the message and the offset of the contents of
// msgAuthenticationParameters in it; the codec knows where that is. Both
// throw Failure when Nettle cannot be loaded (usm/hash.h).
#ifndef ZORVEL_USM_AUTH_H_
#define ZORVEL_USM_AUTH_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "usm/protocols.h"

// SignMessage writes the digest of `*message` under the localised key `kul`
// into the AuthDigestLength(protocol) bytes at `params_at`, which must hold
// zeros as the message was built. Returns false, leaving `*message` as it
// was, for kNone or when those bytes do not fit in the message.
bool SignMessage(AuthProtocol protocol, std::string_view kul,
                 std::string* message, size_t params_at);

// VerifyMessage returns true when the `params_length` bytes at `params_at`
// in `message` are the digest of `message` (with them zeroed) under `kul`.
// The digest is compared in constant time. Returns false for kNone, for a
// length other than AuthDigestLength(protocol), or when the bytes do not
// fit in the message.
bool VerifyMessage(AuthProtocol protocol, std::string_view kul,
                   std::string_view message, size_t params_at,
                   size_t params_length);

#endif  // ZORVEL_USM_AUTH_H_
