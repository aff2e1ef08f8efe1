// SPDX-License-Identifier: Apache-2.0
// What a check (check.h) says of the files every run reads or writes:
// Orvane.ini, as a run reads it, and the trigger file and the folder of the
// debug logs. One fact a line; no line holds a community, a passphrase or
// a key, nor a word of one.
#ifndef ZORVEL_RUN_CHECK_CONFIG_H_
#define ZORVEL_RUN_CHECK_CONFIG_H_

#include <string>
#include <vector>

class Host;
class LogText;
class UsmUser;

struct ConfigCheck {
  std::vector<std::string> lines;
  // A line was refused, or the file is missing or cannot be read: a run
  // would not have what Orvane.ini was meant to give it.
  bool faulty = false;
};

// CheckConfig reads Orvane.ini with the run's code (ConfigFilePath,
// ApplyConfigFile, from the defaults a run starts from), listing every
// faulty line, and says: the file's path and whether it was found or read;
// ServerPort and where the report goes; whether the report community is
// the built-in one, another, or empty; SnmpGetVersion;
// SnmpAcceptOtherAddress; each SNMPv3 user with its level, protocols and
// the form of its keys, or that it is refused; each refused line by its
// number with the reason a run logs. Texts from outside are shown through
// `text`. The users' secrets are wiped before it returns.
ConfigCheck CheckConfig(Host& host, const LogText& text);

// CheckDebugLog says whether the trigger file is there (so runs write
// debug logs) and whether this user may write it and the folder the logs
// are made in.
std::vector<std::string> CheckDebugLog(Host& host, const LogText& text);

// UserWords is a user's level, then its protocols with the form each key
// is given in: "authPriv: SHA-256 by a passphrase, AES by a master key
// (-m)".
std::string UserWords(const UsmUser& user);

#endif  // ZORVEL_RUN_CHECK_CONFIG_H_
