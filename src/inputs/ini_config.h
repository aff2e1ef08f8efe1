// SPDX-License-Identifier: Apache-2.0
// The manager's configuration file: where it is and the settings it gives:
// the UDP port of the manager's own agent, the community of the status
// report, the SNMP version of the link GETs and the SNMPv3 users.
//
// The file is read line by line. A line counts when it is longer than 3
// characters, does not start with ";" or "[", and holds "=": the key is the
// text before the first "=", the value the text after it, each with spaces
// (not TABs) removed at both ends. Keys are compared exactly; sections mean
// nothing; the last occurrence of a key wins.
#ifndef ZORVEL_INPUTS_INI_CONFIG_H_
#define ZORVEL_INPUTS_INI_CONFIG_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "run/run_state.h"

// Length of the tail that is cut off the program directory's path to find the
// directory of the configuration file.
constexpr size_t kConfigDirCut = 8;

// ConfigPath returns the path of the configuration file for the program
// directory `programDir` (no trailing "/"): that path less its last 8 bytes,
// with no search for a separator, followed by "/Orvane.ini". So for
// "/opt/Orvane/Abcdefg" it is "/opt/Orvane/Orvane.ini". Returns nullopt when
// `programDir` is shorter than 8 bytes.
std::optional<std::string> ConfigPath(std::string_view programDir);

// The settings the configuration file can change.
struct ManagerSettings {
  int32_t serverPort = 0;                   // key "ServerPort"
  std::string setCommunity;                 // key "SnmpAgentSetComm"
  GetVersion getVersion = GetVersion::kV1;  // key "SnmpGetVersion"
  std::vector<UsmUser> v3Users;             // keys "SnmpV3User.NAME"
  // Key "SnmpAcceptOtherAddress": "1" lets an answer from another address
  // of an agent count (manager/answer_rule.h); any other value, or none,
  // does not.
  bool acceptOtherAddress = false;
};

// ApplyIni applies the lines of `content` to `settings` in order. A line
// ends at CR LF, at a CR alone or at a LF alone; a last line without an end
// still counts. "ServerPort" sets serverPort to its value converted to a
// signed 32-bit integer (rounded, halves to even); "SnmpAgentSetComm" sets
// setCommunity to its value, which may be empty; "SnmpGetVersion" sets
// getVersion from "1" or "2c"; "SnmpV3User.NAME" defines the user NAME
// (v3_user_line.h), in place of an earlier one of that name;
// "SnmpAcceptOtherAddress" sets acceptOtherAddress; other keys are ignored.
// Returns nullopt when every line was handled. Otherwise stops at the first
// line that fails and returns the failure's description: "Type mismatch" or
// "Overflow" for a ServerPort value that does not convert, a description of
// an SnmpGetVersion other than "1" or "2c" (getVersion is then kV1), of a
// user's line that does not parse (that user is then not defined, even by
// an earlier line), or of a line holding a NUL byte. The lines before it
// stay applied, a failing ServerPort leaves serverPort as it was, and later
// lines are not read. The description holds no text from the file but a
// user's name: never a passphrase.
std::optional<std::string> ApplyIni(std::string_view content,
                                    ManagerSettings& settings);

#endif  // ZORVEL_INPUTS_INI_CONFIG_H_
