// SPDX-License-Identifier: Apache-2.0
// The Orvane.ini line that defines an SNMPv3 user:
//
//   SnmpV3User.NAME=AUTH AUTHKEY [PRIV PRIVKEY]
//
// NAME is the user (RFC 3414's usmUserName): 1 to 32 printable ASCII
// characters without blanks, quotes or "=". AUTH is MD5, SHA, SHA-224,
// SHA-256, SHA-384 or SHA-512 and PRIV is DES, AES, AES-192 or AES-256, as
// net-snmp's createUser and snmpget -a / -x take them. An empty value is a
// user with neither (noAuthNoPriv), AUTH AUTHKEY alone one without privacy
// (authNoPriv). Each key is written as createUser takes it:
//
//   PASSPHRASE     at least 8 bytes (RFC 3414 11.2); one holding blanks is
//                  written in double quotes ("a b c"), and a passphrase
//                  holds no double quote otherwise;
//   -m 0xHEX       the master key Ku (snmpget -3m / -3M): as long as AUTH's
//                  hash output, for the privacy key too;
//   -l 0xHEX       the key localised to the one engine of the agents
//                  (snmpget -3k / -3K): as long as AUTH's hash output; for
//                  privacy, also as long as PRIV's key material (16 bytes
//                  for DES and AES, 24 for AES-192, 32 for AES-256), which
//                  is then used as it is. A Kul of the hash's length is cut
//                  or extended to the cipher's length as one made from a
//                  passphrase is (usm/keys.h PrivKey).
//
// HEX is an even number of hex digits, "0x" in front optional. The words
// are separated by spaces or TABs.
#ifndef ZORVEL_INPUTS_V3_USER_LINE_H_
#define ZORVEL_INPUTS_V3_USER_LINE_H_

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "usm/user.h"

// The key's prefix; the user's name follows it.
inline constexpr std::string_view kV3UserKeyPrefix = "SnmpV3User.";

// AfterUserKeyPrefix returns what follows the prefix when `text` (a line's
// key, or a line without "=") starts with kV3UserKeyPrefix in any letter
// case, spaces, TABs and UTF-8 byte-order marks left out before and inside
// the prefix, and after it: "\tsnmpv3user. ops" gives "ops". nullopt when
// it does not start so. An editor's indent, a byte-order mark that opens
// the file or a key typed in capitals must not hide a user line: the line
// would then be no user line at all, and the user's name would go out as a
// community, in clear.
std::optional<std::string_view> AfterUserKeyPrefix(std::string_view text);

// TrimBlanksAndMarks is `text` without the spaces, TABs and UTF-8
// byte-order marks at its ends.
std::string_view TrimBlanksAndMarks(std::string_view text);

// The shortest passphrase taken, in bytes.
inline constexpr size_t kMinPassphraseBytes = 8;

// IsUserName is true when `name` is a name a user may have: 1 to
// kMaxUserNameBytes (codec/v3_message.h) bytes from "!" to "~" but the
// quotes and "=". Such a name cannot hold a passphrase's words, so the
// program may write it.
bool IsUserName(std::string_view name);

// ParseV3User returns the user `name` that `value` defines, or the
// description of what is wrong with the line. The description holds no
// text of the name or the value: it names the fault only. The keys go
// straight into the user's Secrets. REQUIRES: IsUserName(name).
std::variant<UsmUser, std::string> ParseV3User(std::string_view name,
                                               std::string_view value);

#endif  // ZORVEL_INPUTS_V3_USER_LINE_H_
