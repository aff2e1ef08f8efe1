// SPDX-License-Identifier: Apache-2.0
// RunState: everything one test run knows, shared by every stage and by the
// answer handler. There is one instance per process; it starts all zero.
#ifndef ZORVEL_STATE_RUN_STATE_H_
#define ZORVEL_STATE_RUN_STATE_H_

#include <array>
#include <cstdint>
#include <string>

// Test status codes, as reported to the manager.
constexpr int16_t kStatusUp = 1;
constexpr int16_t kStatusNoResp = 2;
constexpr int16_t kStatusDown = 4;

// The SNMP version of the link GETs, as their version field writes it.
enum class GetVersion : int32_t { kV1 = 0, kV2c = 1 };

struct LinkRecord {
  std::string host;     // agent address: text before the first ":"
  int32_t port = 0;     // agent UDP port: the number after it
  int32_t ifIndex = 0;  // interface whose ifOperStatus is asked
  int16_t status = 0;   // 1 once an answer saying "up" was handled
  // The agent as written when it holds no ":" (no port): SnmpSend refuses
  // the link with a text that says so.
  std::string agentWithoutPort;
};

struct RunState {
  int32_t serverPort = 0;
  std::string setCommunity;
  bool acceptOtherAddress = false;  // answers from another address count
  bool setAnswered = false;
  bool debugOn = false;
  int32_t requestId = 0;
  bool getAnswered = false;
  std::string lastCommand;
  std::string getCommunity;
  int32_t testId = 0;
  int16_t prevStatus = 0;
  std::string testName;
  int16_t currentLink = 0;
  std::array<LinkRecord, 4> links;          // links 1 to 4; use Link()
  GetVersion getVersion = GetVersion::kV1;  // Orvane.ini "SnmpGetVersion"
  // The read community names an SNMPv3 user that cannot be used (its line
  // refused or not read, or the name in another letter case): the GETs are
  // not sent, and the log has said why.
  bool refusedUserLogged = false;
  // The crypto library the SNMPv3 user needs could not be loaded: the GETs
  // are not sent, and stderr (and the log) have said why.
  bool cryptoLibraryFailed = false;

  // Link n (1 to 4), or nullptr for any other n: index 0 (before the poll)
  // and 5 (after it) designate no link.
  LinkRecord* Link(int n) {
    return n >= 1 && n <= 4 ? &links[static_cast<size_t>(n - 1)] : nullptr;
  }
};

// Name of the last command once the status report has been sent.
inline constexpr const char* kSetCommandName = "SnmpSetCmd";

#endif  // ZORVEL_STATE_RUN_STATE_H_
