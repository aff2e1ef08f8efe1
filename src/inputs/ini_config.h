// SPDX-License-Identifier: Apache-2.0
// The manager's configuration file: where it is and the settings it gives:
// the UDP port of the manager's own agent, the community of the status
// report, the SNMP version of the link GETs and the SNMPv3 users.
//
// The file is read line by line. A line counts when it is longer than 3
// characters, does not start with ";" or "[", and holds "=": the key is the
// text before the first "=", the value the text after it, each with spaces
// (not TABs) removed at both ends. Keys are compared exactly; sections mean
// nothing; the last occurrence of a key wins. Those are the product's
// rules, kept for its keys. A user line ("SnmpV3User.NAME") is found more
// widely (AfterUserKeyPrefix, v3_user_line.h): with TABs and byte-order
// marks about its key, in any letter case, and even without "=" (a user
// line gone wrong), since a user line that is missed sends the user's name
// as a community.
#ifndef ZORVEL_INPUTS_INI_CONFIG_H_
#define ZORVEL_INPUTS_INI_CONFIG_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "state/run_state.h"
#include "usm/user_registry.h"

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
  UserRegistry v3Users;                     // keys "SnmpV3User.NAME"
  // Key "SnmpAcceptOtherAddress": "1" lets an answer from another address
  // of an agent count (manager/answer_rule.h); "0", or none, does not.
  bool acceptOtherAddress = false;
};

// What reading the file found wrong, in file order: the descriptions of
// the first kListed faults of lines and that of a fault that stopped the
// reading (always listed), and how many more faults there were.
struct IniFaults {
  static constexpr size_t kListed = 8;
  std::vector<std::string> listed;
  size_t unlisted = 0;
  // The number of the line whose fault stopped the reading, 0 when none
  // did, and where in `listed` that fault is.
  size_t stopLine = 0;
  size_t stopListed = 0;
};

// ApplyIni applies the lines of `content` to `settings` in order. A line
// ends at CR LF, at a CR alone or at a LF alone; a last line without an end
// still counts. Lines are numbered from 1.
//
// The product's own keys: "ServerPort" sets serverPort to its value
// converted to a signed 32-bit integer (rounded, halves to even);
// "SnmpAgentSetComm" sets setCommunity to its value, which may be empty. A
// ServerPort value that does not convert ("Type mismatch", "Overflow"), or
// a line holding a NUL byte ("Not a text file: ..."), is a fault that stops
// the reading: the lines before it stay applied, serverPort stays as it
// was, later lines are not applied. Only their user lines are looked at:
// each leaves its user refused ("line N: SNMPv3 user refused: not read,
// as the reading stopped at line M"), the stopping line's own included.
//
// Keys of this program's own, each of which fails alone: a faulty line is
// listed ("line N: ...") and changes nothing, and the reading goes on.
// "SnmpGetVersion" sets getVersion from "1" or "2c"; "SnmpAcceptOtherAddress"
// sets acceptOtherAddress from "1" or "0"; a user line defines the user
// NAME (v3_user_line.h) in place of an earlier line's. A user line that is
// refused (a bad name, a bad value, or no "=" at all) leaves that user
// refused (UserRegistry::Refuse), even when an earlier line defined it; the
// name refused is the line's first word after the prefix, when it is a
// name a user may have. A line without "=" right below a user line, not
// blank, a comment or a section, is listed as a stray line (the user line's
// end, wrapped?) and changes nothing. Other keys are ignored.
//
// At most `listed` faulty lines are listed, besides the one that stops the
// reading: a run logs kListed; zorveltest --check lists them all.
//
// No description holds a word of any value or of a faulty line: only the
// line's number and the fault.
IniFaults ApplyIni(std::string_view content, ManagerSettings& settings,
                   size_t listed = IniFaults::kListed);

#endif  // ZORVEL_INPUTS_INI_CONFIG_H_
