// SPDX-License-Identifier: Apache-2.0
// The Orvane.ini line that defines an SNMPv3 user:
//
//   SnmpV3User.NAME=AUTH AUTHPASS [PRIV PRIVPASS]
//
// NAME is the user (1 to 32 bytes, RFC 3414's usmUserName); AUTH is MD5,
// SHA, SHA-224, SHA-256, SHA-384 or SHA-512 and PRIV is DES, AES, AES-192
// or AES-256, as net-snmp's createUser and snmpget -a / -x take them. An
// empty value is a user with neither (noAuthNoPriv), AUTH AUTHPASS alone
// one without privacy (authNoPriv). The words are separated by spaces or
// TABs; a passphrase holding them is written in double quotes ("a b c"),
// and a passphrase holds no double quote otherwise. Each passphrase has at
// least 8 bytes, as RFC 3414 (11.2) and net-snmp ask.
#ifndef ZORVEL_INPUTS_V3_USER_LINE_H_
#define ZORVEL_INPUTS_V3_USER_LINE_H_

#include <string>
#include <string_view>
#include <variant>

#include "usm/user.h"

// The key's prefix; the user's name follows it.
inline constexpr std::string_view kV3UserKeyPrefix = "SnmpV3User.";

// The shortest passphrase taken, in bytes.
inline constexpr size_t kMinPassphraseBytes = 8;
// The longest user name, in bytes.
inline constexpr size_t kMaxUserNameBytes = 32;

// ParseV3User returns the user `name` that `value` defines, or the
// description of what is wrong with the line: it names the user (when the
// name itself is acceptable) and the fault, and never holds a passphrase or
// any other word of the value. The passphrases go straight into the user's
// Secrets.
std::variant<UsmUser, std::string> ParseV3User(std::string_view name,
                                               std::string_view value);

#endif  // ZORVEL_INPUTS_V3_USER_LINE_H_
